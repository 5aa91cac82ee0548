#pragma once
// The list of devices the LAN search finds, inside the add-device dialog.
// It stays registered with the search helper for its whole life, so it also
// lists the replies to searches that others started; the list is cleared
// only when a search starts here. One row per IP address, and per UID for
// devices that have one. Clicking a row hands its result to the delegate.
//
// Thread use: GUI thread, except that replies arrive on the search thread;
// the found list is shared behind its own lock and the table follows it
// through posts to the main queue.
#include <QWidget>
#include <memory>
#include <vector>

#include "SearchResult.h"

class QLabel;
class QProgressBar;
class QTableView;
class SearchController;
class SearchListModel;
class TimerHandle;

class SearchControllerDelegate {
 public:
  virtual ~SearchControllerDelegate() = default;
  virtual void searchControllerDidSelectedDevice(SearchController* controller, const SearchResult& result) = 0;
};

class SearchController : public QWidget {
  Q_OBJECT
 public:
  explicit SearchController(QWidget* parent = nullptr);
  ~SearchController() override;

  void setDelegate(SearchControllerDelegate* delegate) { delegate_ = delegate; }
  SearchControllerDelegate* delegate() const { return delegate_; }

  // Clears the list, shows "Searching device ..." with the busy indicator and
  // starts a search. The indicator stops at the first result, or after 5 s
  // with "Search devices failed." when nothing came (a timer of TimerSource).
  void devicesSearchStart();
  void devicesSearchStop();

  // The results in the order found (a copy taken under the lock).
  std::vector<SearchResult> searchedDevices() const;
  // The rows the table shows now.
  std::vector<SearchResult> shownDevices() const;

  QTableView* devicesTableView() const { return table_; }
  QProgressBar* searchIndicator() const { return indicator_; }
  QLabel* searchTextField() const { return status_; }

  static constexpr double kFirstResultWaitSeconds = 5.0;
  // Rows kept per search at most: replies are unauthenticated, and a flood
  // of them from many addresses would otherwise grow the list without end.
  static constexpr size_t kMaxResults = 256;

 private:
  class Sink;
  void reloadTable(uint64_t generation);
  void firstResultWaitEnded(uint64_t generation);
  void tableViewSelectionDidChange();

  std::shared_ptr<Sink> sink_;
  SearchControllerDelegate* delegate_ = nullptr;
  QTableView* table_ = nullptr;
  SearchListModel* model_ = nullptr;
  QProgressBar* indicator_ = nullptr;
  QLabel* status_ = nullptr;
  std::unique_ptr<TimerHandle> waitTimer_;
  bool waiting_ = false;  // for the first result of the search `generation`
};
