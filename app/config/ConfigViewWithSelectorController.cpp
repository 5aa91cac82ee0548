/*
 * Ties a settings page to a selector whose current index names the item to read or save. Reads and
 * saves go out for that index, the will-hooks disable the controls, and readApplies decides
 * whether an arriving read still belongs to the page.
 */
#include "ConfigViewWithSelectorController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "ConfigPageSupport.h"

int ConfigViewWithSelectorController::currentIndex() const { return selector_ ? selector_->currentIndex() : -1; }

void ConfigViewWithSelectorController::willRemoteReadWithCmd(int, int) {
  // The selector stays usable so the user can move on while a read is pending.
  disableAllButSelector();
  hideAlertMessage();
}

void ConfigViewWithSelectorController::handleWindowWillClose() {
  if (selector_ && selector_->count() > 0) selector_->setCurrentIndex(0);
}

void ConfigViewWithSelectorController::willRemoteWriteWithCmd(int, int) {
  // prepareCopy has already set the saving state for the whole copy.
  if (copyToCount() > 0) return;
  setIsSaving(true);
  setEnableView(false);
}

void ConfigViewWithSelectorController::setSelector(QComboBox* selector, QLabel* text) {
  selector_ = selector;
  selectorText_ = text;
}

void ConfigViewWithSelectorController::reloadSelector(int count, ItemLabel label) {
  if (!selector_) return;
  configpage::reloadCombo(selector_, count, label ? label : configpage::channelLabel);
}

void ConfigViewWithSelectorController::setSelectorShown(bool shown) {
  if (selectorText_) selectorText_->setVisible(shown);
  if (selector_) selector_->setVisible(shown);
}

QHBoxLayout* ConfigViewWithSelectorController::makeSelectorRow(QWidget* enableSwitch) const {
  auto* row = new QHBoxLayout;
  row->addWidget(selectorText_);
  row->addWidget(selector_);
  row->addSpacing(16);
  row->addWidget(enableSwitch);
  row->addStretch();
  return row;
}

void ConfigViewWithSelectorController::disableAllButSelector() {
  setEnableView(false);
  if (selector_) selector_->setEnabled(true);
}

// If item 2 was requested and the user has moved to item 3, the late answer for 2 is refused.
// Without a selector currentIndex() is -1, so nothing applies.
bool ConfigViewWithSelectorController::readApplies(int index, int count) const {
  if (readCompletionIgnored()) return false;
  return index >= 0 && index < count && index == currentIndex();
}

void ConfigViewWithSelectorController::readSelectedAfterChange(int seconds, int cmd) {
  pulseReadCancel();
  remoteReadWithWaitTimeout(seconds, cmd, currentIndex());
}

void ConfigViewWithSelectorController::saveSelected(int seconds, int cmd) {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(seconds, cmd, currentIndex());
}
