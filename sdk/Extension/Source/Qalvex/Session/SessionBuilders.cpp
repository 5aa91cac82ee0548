#include "Session/SessionBuilders.h"

#include <array>
#include <atomic>

namespace {

// One entry per builder id. Each command's file adds its functions here as it
// is written; an unbound id fails its request when it runs.
std::array<std::atomic<SessionBuilderFn>, size_t(QxBuilder::Count)>& builders() {
  static std::array<std::atomic<SessionBuilderFn>, size_t(QxBuilder::Count)> table{};
  return table;
}

}  // namespace

namespace qx {

SessionBuilderFn sessionBuilder(QxBuilder id) {
  size_t i = size_t(id);
  return i < builders().size() ? builders()[i].load() : nullptr;
}

SessionBuilderFn bindSessionBuilder(QxBuilder id, SessionBuilderFn fn) {
  size_t i = size_t(id);
  return i < builders().size() ? builders()[i].exchange(fn) : nullptr;
}

}  // namespace qx
