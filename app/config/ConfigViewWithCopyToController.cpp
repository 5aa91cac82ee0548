/*
 * Tracks a copy as one write per target and ends it when the last has reported. startCopyWrites
 * raises copyToCount_, finishWrite lowers it, and at zero finishWrite treats a completion as a
 * plain save.
 */
#include "ConfigViewWithCopyToController.h"

#include <QLabel>
#include <QPushButton>

void ConfigViewWithCopyToController::copyToButtonClicked() {
  if (delegate_) delegate_->configViewCopyToClick(this);
}

void ConfigViewWithCopyToController::copyToChannnels(const std::vector<int>&) {}

void ConfigViewWithCopyToController::setCopyToButton(QPushButton* button) {
  copyToButton_ = button;
  if (button) connect(button, &QPushButton::clicked, this, [this] { copyToButtonClicked(); });
}

void ConfigViewWithCopyToController::prepareCopy(const QString& head) {
  copyToCount_ = 0;
  copyToFailedString_ = head;
  if (QLabel* message = alertMessage()) message->setText(QString());
  hideAlertMessage();
  setIsSaving(true);
  setEnableView(false);
}

void ConfigViewWithCopyToController::startCopyWrites(const std::vector<int>& indexes, int targetCount, int seconds,
                                                     int writeCmd) {
  for (int n : indexes) {
    if (n < 0 || n >= targetCount) continue;
    // Counted before the write starts, so a completion arriving during the call is already taken
    // as a copy write.
    ++copyToCount_;
    remoteWriteWithWaitTimeout(seconds, writeCmd, n);
  }
  if (copyToCount_ == 0) {
    setIsSaving(false);
    enableAfterRequest();
  }
}

void ConfigViewWithCopyToController::finishWrite(int index, int status) {
  if (copyToCount_ <= 0) {
    finishSave(status);
    return;
  }
  // Only status 6 counts as success. If targets 0 and 2 fail, the message grows to "Copy to
  // channel:01 03 failed."
  if (status != 6) {
    copyToFailedString_ += QString::asprintf("%02d ", index + 1);
    showAlertMessage(copyToFailedString_ + QStringLiteral("failed."));
  }
  if (--copyToCount_ == 0) {
    setIsSaving(false);
    enableAfterRequest();
  }
}
