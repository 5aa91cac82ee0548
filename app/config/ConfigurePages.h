// The 28 page controllers of the configuration window, made once with it.
// One row per page title in outline order; "HDD" and "SD Card" share one
// controller.
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <vector>

class ConfigureWindowController;
class RemoteConfigItemViewController;

struct ConfigurePage {
  QString title;
  RemoteConfigItemViewController* page;  // a child of the window
};

std::vector<ConfigurePage> makeConfigurePages(ConfigureWindowController* window);
