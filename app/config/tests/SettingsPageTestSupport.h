// Pieces the settings page tests share: little-endian words of the device's
// records, answering the page's alert sheet, choosing an item of a combo box
// with the keyboard as a user does, and a copy through the copy-to sheet.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "ConfigureWindowController.h"
#include "CopyToWindow.h"
#include "DeviceWindowsTestSupport.h"
#include "simulator/DeviceSimulator.h"

namespace pagetest {

using qxsim::Bytes;

inline uint32_t le32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b.at(at + size_t(i))) << (8 * i);
  return v;
}

inline void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// The open alert sheet of the window, or null.
inline QMessageBox* openSheet(QWidget* window) {
  for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("alertSheet"))) {
    if (box->isVisible()) return box;
  }
  return nullptr;
}

// Waits for the sheet and presses one of its buttons; returns its question.
inline QString answerSheet(QWidget* window, const QString& button) {
  QMessageBox* box = nullptr;
  if (!windowtest::pumpUntil([&] { return (box = openSheet(window)) != nullptr; })) return QString();
  const QString question = box->informativeText();
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == button) {
      QTest::mouseClick(b, Qt::LeftButton);
      break;
    }
  }
  windowtest::pumpEvents();
  return question;
}

// Moves a combo box's selection to item with the keyboard (the user's way,
// which sends the combo's action).
inline void chooseItem(QComboBox* combo, int item) {
  combo->setFocus();
  int guard = 64;
  while (combo->currentIndex() != item && guard-- > 0) {
    QTest::keyClick(combo, combo->currentIndex() < item ? Qt::Key_Down : Qt::Key_Up);
  }
  windowtest::pumpEvents();
}

// A click on the box's indicator (a wide box's centre may be past its text).
inline void setChecked(QCheckBox* box, bool on) {
  if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The copy-to button, the sheet's rows for the targets, "OK".
inline bool copyThroughSheet(ConfigureWindowController& window, QPushButton* copyToButton,
                             const std::vector<int>& targets) {
  QTest::mouseClick(copyToButton, Qt::LeftButton);
  CopyToWindow* sheet = window.copyToWindow();
  if (!windowtest::pumpUntil([&] { return sheet->isVisible(); })) return false;
  for (int t : targets) sheet->triggerCheckBox(t, true);
  QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
  windowtest::pumpEvents();
  return true;
}

}  // namespace pagetest
