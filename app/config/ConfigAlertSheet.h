// The confirmation "sheet" of the configuration window and its pages: a
// message box modal to its window only, message "Alarm", the question as
// informative text, "OK" and "Cancel". It answers asynchronously, with
// kAlertFirstButton for "OK" and kAlertSecondButton for anything else
// (Cancel, Escape, the box closed).
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

inline constexpr int kAlertFirstButton = 1000;
inline constexpr int kAlertSecondButton = 1001;

// Opens the box over window and returns it (object name "alertSheet"); it
// deletes itself after calling done.
QMessageBox* showAlertSheet(QWidget* window, const QString& informativeText, std::function<void(int)> done);
