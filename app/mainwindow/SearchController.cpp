#include "SearchController.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <mutex>

#include "DeviceSearchHelper.h"
#include "MainQueue.h"
#include "SearchTableCellView.h"
#include "TimerSource.h"

// The found list, shared with the search thread. Each start clears it and
// begins a new generation; a post made for an older generation changes no
// status of a newer search.
class SearchController::Sink : public DeviceSearchDelegate, public std::enable_shared_from_this<Sink> {
 public:
  void deviceSearchHelperDidFoundDevice(DeviceSearchHelper*, const DEVICE_LOCATION_DESC* found) override {
    if (found == nullptr) return;
    std::optional<SearchResult> r = searchResultFromLocation(*found);
    if (!r) return;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (devices_.size() >= kMaxResults) return;
      for (const SearchResult& d : devices_)
        if (d.ip == r->ip || (!r->uid.isEmpty() && d.uid == r->uid)) return;
      devices_.push_back(std::move(*r));
      generation = generation_;
    }
    MainQueue::post([self = shared_from_this(), generation] {
      if (self->owner) self->owner->reloadTable(generation);
    });
  }

  uint64_t clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.clear();
    return ++generation_;
  }
  uint64_t generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }
  std::vector<SearchResult> devices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
  }

  // Read and cleared on the GUI thread only.
  SearchController* owner = nullptr;

 private:
  mutable std::mutex mutex_;
  std::vector<SearchResult> devices_;
  uint64_t generation_ = 0;
};

// The table's rows: the found list as of the last reload. The list only
// grows between starts, so a reload appends rows and leaves the selection.
class SearchListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  // Returns the first row that is new.
  int sync(std::vector<SearchResult> devices) {
    bool grows = devices.size() >= rows_.size();
    for (size_t i = 0; grows && i < rows_.size(); ++i) grows = rows_[i].ip == devices[i].ip;
    if (!grows) {
      beginResetModel();
      rows_ = std::move(devices);
      endResetModel();
      return 0;
    }
    const int first = int(rows_.size());
    if (devices.size() == rows_.size()) return first;
    beginInsertRows({}, first, int(devices.size()) - 1);
    rows_ = std::move(devices);
    endInsertRows();
    return first;
  }
  const std::vector<SearchResult>& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return rows_[size_t(index.row())].name;
    return {};
  }

 private:
  std::vector<SearchResult> rows_;
};

namespace {
// Rows are widgets; the delegate draws only the row's ground and selection.
class RowGroundDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = opt.widget;
    (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
  }
};
}  // namespace

SearchController::SearchController(QWidget* parent) : QWidget(parent), sink_(std::make_shared<Sink>()) {
  setObjectName(QStringLiteral("searchController"));
  sink_->owner = this;
  model_ = new SearchListModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("devicesTableView"));
  table_->setModel(model_);
  table_->setItemDelegate(new RowGroundDelegate(table_));
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(SearchTableCellView::kRowHeight);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPalette pal = table_->palette();
  pal.setColor(QPalette::Base, QColor(46, 50, 56));
  pal.setColor(QPalette::Highlight, QColor(52, 112, 196));
  table_->setPalette(pal);
  indicator_ = new QProgressBar(this);
  indicator_->setObjectName(QStringLiteral("searchIndicator"));
  indicator_->setRange(0, 0);
  indicator_->setTextVisible(false);
  indicator_->setMaximumHeight(6);
  indicator_->hide();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("searchTextField"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_, 1);
  layout->addWidget(indicator_);
  layout->addWidget(status_);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SearchController::tableViewSelectionDidChange);
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(sink_);
}

SearchController::~SearchController() {
  DeviceSearchHelper::sharedInstance().removeDeviceSearchHandler(sink_.get());
  sink_->owner = nullptr;  // posts still queued find no one
  waitTimer_.reset();
}

void SearchController::devicesSearchStart() {
  status_->setText(QStringLiteral("Searching device ..."));
  status_->show();
  indicator_->setRange(0, 0);
  indicator_->show();
  const uint64_t generation = sink_->clear();
  reloadTable(generation);
  DeviceSearchHelper::sharedInstance().startDeviceSearch();
  // The wait of an earlier start ends here: its timer goes with its handle.
  waiting_ = true;
  waitTimer_ = TimerSource::current().start(kFirstResultWaitSeconds, false,
                                            [this, generation] { firstResultWaitEnded(generation); });
}

void SearchController::devicesSearchStop() { DeviceSearchHelper::sharedInstance().stopDeviceSearch(); }

std::vector<SearchResult> SearchController::searchedDevices() const { return sink_->devices(); }

std::vector<SearchResult> SearchController::shownDevices() const { return model_->rows(); }

void SearchController::reloadTable(uint64_t generation) {
  // A reply of an older search may land after a newer start cleared the
  // list: the snapshot is what counts, and only a current post ends a wait.
  const int first = model_->sync(sink_->devices());
  const auto& rows = model_->rows();
  for (int i = first; i < int(rows.size()); ++i) {
    auto* cell = new SearchTableCellView;
    cell->setRow(searchRowTexts(rows[size_t(i)]));
    table_->setIndexWidget(model_->index(i), cell);
  }
  if (waiting_ && generation == sink_->generation() && !rows.empty()) {
    waitTimer_.reset();
    firstResultWaitEnded(generation);
  }
}

void SearchController::firstResultWaitEnded(uint64_t generation) {
  if (!waiting_ || generation != sink_->generation()) return;
  waiting_ = false;
  indicator_->hide();
  status_->clear();
  if (!model_->rows().empty() || !sink_->devices().empty()) return;
  // A search that could not even listen says why, under the failure.
  const QString why = DeviceSearchHelper::sharedInstance().openFailure();
  status_->setText(why.isEmpty() ? QStringLiteral("Search devices failed.")
                                 : QStringLiteral("Search devices failed.\n%1").arg(why));
}

void SearchController::tableViewSelectionDidChange() {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  if (selected.isEmpty() || delegate_ == nullptr) return;
  const int row = selected.first().row();
  const auto& rows = model_->rows();
  if (row < 0 || size_t(row) >= rows.size()) return;
  const SearchResult result = rows[size_t(row)];  // the delegate may start a search that clears the rows
  delegate_->searchControllerDidSelectedDevice(this, result);
}
