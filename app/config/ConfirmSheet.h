// The confirmation question of a settings page: a sheet modal to the page's
// window with the message "Alarm", an informative text ending in
// "Continue?", and "OK" and "Cancel". The answer comes back later, on the
// main thread, as 1000 for "OK" and 1001 for "Cancel" (or the sheet closed).
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ConfirmSheet {

inline constexpr int kOK = 1000;
inline constexpr int kCancel = 1001;
// The object name of the open sheet, for tests that answer it.
inline constexpr const char* kObjectName = "configConfirmSheet";

void ask(QWidget* page, const QString& informative, std::function<void(int)> done);

}  // namespace ConfirmSheet
