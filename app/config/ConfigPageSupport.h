// Small pieces the settings pages share: the camera types, the channel of a
// hook's index, whole-record comparison and copies (records carry padding,
// so they are compared and copied as bytes, never field by field), the
// channel selector's items, a form row, the status text field and the
// buttons row under a page.
//
// Thread use: any, except the widget helpers (GUI thread).
#pragma once

#include <QLabel>
#include <QString>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "QXDevice.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

namespace configpage {

// Device types 2, 4, 6 and 7 are cameras.
inline bool isCameraType(int eType) { return eType == 2 || eType == 4 || eType == 6 || eType == 7; }

// Element index of the device's channels, or null (no device, bad index).
inline QXChannelPtr channelOf(const QXDevicePtr& device, int index) {
  return device ? device->channelAt(index) : nullptr;
}

template <class T>
bool sameRecord(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void copyRecord(T* to, const T& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(static_cast<void*>(to), &from, sizeof(T));
}

template <class T>
void zeroRecord(T* r) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(static_cast<void*>(r), 0, sizeof(T));
}

// A one-byte boolean of a device record, read as its byte: a device may
// send any value there, and any non-zero is on.
inline bool byteOn(const bool& field) { return *reinterpret_cast<const unsigned char*>(&field) != 0; }
inline uint8_t* flagBytes(bool* flags) { return reinterpret_cast<uint8_t*>(flags); }
inline uint8_t* flagBytes(int8_t* flags) { return reinterpret_cast<uint8_t*>(flags); }

// The status line under a page's controls; hidden until a message comes.
inline QLabel* makeAlertMessage(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("alertMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: #c0392b;"));
  label->hide();
  return label;
}

// "Channel%02ld" with index + 1.
QString channelLabel(int index);

// One item per index, named by label; keeps the selection when it is still
// an item, else selects item 0 (none without items). Sends no signal.
void reloadCombo(QComboBox* combo, int count, QString (*label)(int));

// A label + control row of a page's form.
QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* control);

// The message field of the form pages: red, hidden until a message comes.
QLabel* makeFormAlertMessage();
QPushButton* makeButton(const QString& title, const QString& objectName, QWidget* parent = nullptr);
// The row under a page's controls: the message at the left, the buttons at
// the right in the order given.
QHBoxLayout* makeBottomRow(QLabel* message, std::initializer_list<QWidget*> buttons);
// A form page: the form at the top, the bottom row at the bottom.
void layOutFormPage(QWidget* page, QGridLayout* form, QHBoxLayout* bottom);

}  // namespace configpage
