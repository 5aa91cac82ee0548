/*
 * Keeps one factory for the whole program in a function-local static; it is empty until installed,
 * so callers must test it.
 */
#include "ConfigureWindowHost.h"

namespace {

ConfigureWindowHost::Factory& installedFactory() {
  static ConfigureWindowHost::Factory factory;
  return factory;
}

}  // namespace

void ConfigureWindowHost::installFactory(Factory factory) { installedFactory() = std::move(factory); }

const ConfigureWindowHost::Factory& ConfigureWindowHost::factory() { return installedFactory(); }
