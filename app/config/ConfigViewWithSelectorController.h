// A copy-to page that shows one item of several at a time (a channel, an
// alarm input or an alarm output), picked in its selector. Every read and
// write of the page names the selected item's index.
//
// What such pages share: on appear the selector's items are loaded again
// (the selection kept while it is still an item); a camera hides it; a read
// disables the page but leaves the selector usable, so the user can move on
// from a silent item; a read completion counts only for the item still
// selected; a selection change ends the running reads' polling before the
// new read; at window close the first item is selected for the next open.
// The page makes its own selector widgets and hands them over.
//
// Thread use: GUI thread.
#pragma once

#include <QString>

#include "ConfigViewWithCopyToController.h"

class QComboBox;
class QHBoxLayout;
class QLabel;

class ConfigViewWithSelectorController : public ConfigViewWithCopyToController {
  Q_OBJECT
 public:
  using ConfigViewWithCopyToController::ConfigViewWithCopyToController;

  // The selected item, -1 with none.
  int currentIndex() const;
  QComboBox* selector() const { return selector_; }
  QLabel* selectorText() const { return selectorText_; }

  // Disables the page but the selector, hides the message.
  void willRemoteReadWithCmd(int cmd, int index) override;
  // Selects the first item.
  void handleWindowWillClose() override;
  // A save's will-write step; a copy's writes find the page already set up.
  void willRemoteWriteWithCmd(int cmd, int index) override;

 protected:
  using ItemLabel = QString (*)(int index);
  void setSelector(QComboBox* selector, QLabel* text = nullptr);
  // One item per index named by label (channels by default); keeps the
  // selection while it is still an item, else item 0 (none without items).
  void reloadSelector(int count, ItemLabel label = nullptr);
  void setSelectorShown(bool shown);
  // The row over an alarm or mask page: the selector, then its switch.
  QHBoxLayout* makeSelectorRow(QWidget* enableSwitch) const;
  // The page's will-read step without the message.
  void disableAllButSelector();
  // A completion the base does not ignore, for an index below count that
  // is still the selected one.
  bool readApplies(int index, int count) const;
  // A selection change: end the running reads' polling, read the new item.
  void readSelectedAfterChange(int seconds, int cmd);
  // Save: write the selected item.
  void saveSelected(int seconds, int cmd);

 private:
  QComboBox* selector_ = nullptr;  // owned by the page's widgets
  QLabel* selectorText_ = nullptr;
};
