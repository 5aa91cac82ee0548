// The confirmation sheet of the settings pages: "Alarm", a question that
// ends in "Continue?", and the buttons "OK" and "Cancel", modal to the
// page's window. Nothing waits for it: the answer comes back through done,
// true for "OK" only (closing the sheet any other way is "Cancel").
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace PageConfirmation {

// The sheet's object name, for tests that answer it.
inline constexpr const char* kObjectName = "pageConfirmation";

void ask(QWidget* page, const QString& question, std::function<void(bool ok)> done);

}  // namespace PageConfirmation
