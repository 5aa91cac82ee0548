// A settings page whose settings can be copied to other channels, alarm
// inputs or alarm outputs of the device. The configuration window is the
// delegate that shows the copy-to sheet and hands back the chosen targets.
//
// A copy: prepareCopy(), then the page builds its copy record from the
// controls (kept apart from the shown item's record), then
// startCopyWrites(); each copy write's did-hook calls finishWrite(). While
// copyToCount() is above 0 every write of the page is a copy write.
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "RemoteConfigItemViewController.h"

class ConfigViewWithCopyToController;

class ConfigViewWithCopyToControllerDelegate {
 public:
  virtual ~ConfigViewWithCopyToControllerDelegate() = default;
  // Shows the copy-to sheet; on OK calls the page's copyToChannnels.
  virtual void configViewCopyToClick(ConfigViewWithCopyToController* page) = 0;
};

class ConfigViewWithCopyToController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  using RemoteConfigItemViewController::RemoteConfigItemViewController;

  // The action of copyToButton: asks the delegate, if any.
  void copyToButtonClicked();
  // Writes the page's current settings to each target index; empty here.
  virtual void copyToChannnels(const std::vector<int>& indexes);

  ConfigViewWithCopyToControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(ConfigViewWithCopyToControllerDelegate* delegate) { delegate_ = delegate; }
  int64_t copyToCount() const { return copyToCount_; }
  const QString& copyToFailedString() const { return copyToFailedString_; }
  QPushButton* copyToButton() const { return copyToButton_; }

  // Did-write convention of save and copy: "Save failed." for a failed save,
  // "Copy to channel:" + "%02d " per failed target + "failed." for a copy;
  // ends the save, or one copy write, re-enabling the page after the last.
  // With no copy running it is finishSave.
  void finishWrite(int index, int status);

 protected:
  // Copy steps before the page builds its copy record: resets the count and
  // the failure list (head: its first words), hides the message, sets
  // isSaving, disables the page.
  void prepareCopy(const QString& head = QStringLiteral("Copy to channel:"));
  // Starts one write per index inside [0, targetCount); none started
  // re-enables the page at once.
  void startCopyWrites(const std::vector<int>& indexes, int targetCount, int seconds, int writeCmd);
  void setCopyToButton(QPushButton* button);

 private:
  int64_t copyToCount_ = 0;
  QString copyToFailedString_;
  ConfigViewWithCopyToControllerDelegate* delegate_ = nullptr;  // not owned
  QPushButton* copyToButton_ = nullptr;
};
