// The configuration file window: exports the device's configuration into a
// file on the computer (2099) and imports such a file into the device
// (2100), after which the device restarts. An import is complete only when
// the device has answered it, not when its last byte went out. Paths go
// into the requests whole or not at all (at most 255 UTF-8 bytes).
//
// Thread use: GUI thread. The progress objects report on SDK threads; their
// signals reach the window through queued connections.
#pragma once

#include <QMetaObject>
#include <QWidget>
#include <functional>

#include "QXDevice.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class ConfigFileWindowController : public QWidget {
  Q_OBJECT
 public:
  explicit ConfigFileWindowController(QWidget* parent = nullptr);
  ~ConfigFileWindowController() override;

  void setDevice(const QXDevicePtr& device);
  void setEnableView(bool enabled);

  void exportBrowseButtonClicked();
  void importBrowseButtonClicked();
  void exportButtonClicked();
  void importButtonClicked();
  void cancelButtonClicked();

  // The export path of a choice: the folder the chooser showed, or a folder
  // chosen as such, gives "<folder>/config.tgz"; a file is taken as it is.
  static QString exportPathForChoice(const QString& chosen, const QString& shownFolder);

  QLineEdit* exportPathField() const { return exportPathTextField_; }
  QLineEdit* importPathField() const { return importPathTextField_; }
  QPushButton* exportButton() const { return exportButton_; }
  QPushButton* importButton() const { return importButton_; }
  QProgressBar* indicator() const { return indicator_; }
  QLabel* rateOfProgress() const { return rateOfProgress_; }
  QLabel* stateText() const { return stateTextField_; }

  // Tests answer the chooser: (parent, export?) -> the chosen path and the
  // folder it showed. Null restores the dialog.
  struct Choice {
    QString path, shownFolder;
  };
  using FileChooser = std::function<Choice(QWidget* parent, bool exportChoice)>;
  static void setFileChooserForTesting(FileChooser chooser);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void exportProgressChanged();
  void importProgressChanged();
  void importResultArrived(int result);
  void startShowing(const QString& state);
  void endExportObservation();
  void endImportObservation();

  QXDevicePtr device_;
  QXDevicePtr exporting_, importing_;
  QMetaObject::Connection exportConnection_, importConnection_, importResultConnection_;

  QLineEdit* exportPathTextField_ = nullptr;
  QPushButton* exportBrowseBtn_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QLineEdit* importPathTextField_ = nullptr;
  QPushButton* importBrowseBtn_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QProgressBar* indicator_ = nullptr;
  QLabel* rateOfProgress_ = nullptr;
  QLabel* stateTextField_ = nullptr;
};
