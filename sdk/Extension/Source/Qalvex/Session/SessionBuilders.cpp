/*
 * Keeps the table that turns a builder id into the function that sends that command's messages.
 * The first lookup or replacement fills the table with the default functions, and later calls only
 * read or exchange single entries. Entries are atomic, so a replacement can happen while other
 * threads look builders up. A function fetched before a replacement stays in use by whoever
 * fetched it.
 */
#include "Session/SessionBuilders.h"

#include <array>
#include <atomic>

#include "Session/ConfigBuilders.h"
#include "Session/FileTransferCommands.h"
#include "Session/LoginSession.h"
#include "Session/PreviewBuilders.h"
#include "Session/RecordFileCommands.h"
#include "Session/TransferCommands.h"
#include "Session/StorageUserCommands.h"

namespace {

// One entry per builder id. Each command's file adds its functions here as it
// is written; an unbound id fails its request when it runs.
std::array<std::atomic<SessionBuilderFn>, size_t(QxBuilder::Count)>& builders() {
  // The table is value-initialised, so an id without a line below holds null, which sessionBuilder
  // hands to its caller.
  static std::array<std::atomic<SessionBuilderFn>, size_t(QxBuilder::Count)> table{};
  // The initialiser of a local static runs once, and threads arriving meanwhile wait for it, so
  // nobody gets a half-filled table from here. Binding on first use also avoids depending on the
  // initialisation order of other source files.
  static const bool bound = [] {
    table[size_t(QxBuilder::GetConfigContinueV10)] = &_QX_GetConfigContinueV10;
    table[size_t(QxBuilder::SetConfigContinueV10)] = &_QX_SetConfigContinueV10;
    table[size_t(QxBuilder::SetConfigMultiContinueV10)] = &_QX_SetConfigMultiContinueV10;
    table[size_t(QxBuilder::GetConfigContinueV20)] = &_QX_GetConfigContinueV20;
    table[size_t(QxBuilder::SetConfigContinueV20)] = &_QX_SetConfigContinueV20;
    table[size_t(QxBuilder::LoginContinueV10)].store(&_QX_LoginContinueV10);
    table[size_t(QxBuilder::LogoutContinueV10)].store(&_QX_LogoutContinueV10);
    table[size_t(QxBuilder::LogoutContinueV20)].store(&_QX_LogoutContinueV20);
    table[size_t(QxBuilder::PreviewContinueV10)].store(&_QX_PreviewContinueV10);
    table[size_t(QxBuilder::PreviewContinueV20)].store(&_QX_PreviewContinueV20);
    table[size_t(QxBuilder::PlayBackContinueV10)].store(&_QX_PlayBackContinueV10);
    table[size_t(QxBuilder::PlayBackContinueV20)].store(&_QX_PlayBackContinueV20);
    table[size_t(QxBuilder::DownloadContinueV10)].store(&_QX_DownloadContinueV10);
    table[size_t(QxBuilder::DownloadContinueV20)].store(&_QX_DownloadContinueV20);
    table[size_t(QxBuilder::DownloadStopContinueV10)].store(&_QX_DownloadStopContinueV10);
    table[size_t(QxBuilder::DownloadStopContinueV20)].store(&_QX_DownloadStopContinueV20);
    table[size_t(QxBuilder::GetRecFileDateV10)].store(&_QX_GetRecFileDateV10);
    table[size_t(QxBuilder::GetRecFileDateV20)].store(&_QX_GetRecFileDateV20);
    table[size_t(QxBuilder::GetSearchRecFilesContinueV10)].store(&_QX_GetSearchRecFilesContinueV10);
    table[size_t(QxBuilder::GetSearchRecFilesContinueV20)].store(&_QX_GetSearchRecFilesContinueV20);
    table[size_t(QxBuilder::GetAbilityContinueV20)].store(&_QX_GetAbilityContinueV20);
    table[size_t(QxBuilder::UpgradeContinueV10)].store(&_QX_UpgradeContinueV10);
    table[size_t(QxBuilder::UpgradeContinueV20)].store(&_QX_UpgradeContinueV20);
    table[size_t(QxBuilder::ImportContinueV10)].store(&_QX_ImportContinueV10);
    table[size_t(QxBuilder::ImportContinueV20)].store(&_QX_ImportContinueV20);
    table[size_t(QxBuilder::ExportConfigFileContinueV10)].store(&_QX_ExportConfigFileContinueV10);
    table[size_t(QxBuilder::ExportConfigFileContinueV20)].store(&_QX_ExportConfigFileContinueV20);
    table[size_t(QxBuilder::GetLogContinueV10)].store(&_QX_GetLogContinueV10);
    table[size_t(QxBuilder::GetLogContinueV20)].store(&_QX_GetLogContinueV20);
    table[size_t(QxBuilder::StartAlarmReportContinueV20)].store(&_QX_StartAlarmReportContinueV20);
    return true;
  }();
  (void)bound;
  // The reference stays valid after return because the table is static.
  return table;
}

}  // namespace

namespace qx {

SessionBuilderFn sessionBuilder(QxBuilder id) {
  size_t i = size_t(id);
  // The bound keeps Count and larger values from indexing past the array; they yield null, just
  // like an unbound id.
  return i < builders().size() ? builders()[i].load() : nullptr;
}

SessionBuilderFn bindSessionBuilder(QxBuilder id, SessionBuilderFn fn) {
  size_t i = size_t(id);
  // Calling builders() first means the defaults are already in place, so they cannot later
  // overwrite the replacement. The exchange returns the old function in one step, and passing that
  // back restores the entry. Null for fn unbinds the id.
  return i < builders().size() ? builders()[i].exchange(fn) : nullptr;
}

}  // namespace qx
