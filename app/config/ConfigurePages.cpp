#include "ConfigurePages.h"

#include "PlaceholderConfigPage.h"

namespace {

RemoteConfigItemViewController* placeholder(ConfigureWindowController* window, const char* title) {
  return new PlaceholderConfigPage(window, QString::fromLatin1(title));
}

}  // namespace

// One line per page; "SD Card" is shown by the "HDD" page.
std::vector<ConfigurePage> makeConfigurePages(ConfigureWindowController* window) {
  std::vector<ConfigurePage> rows;
  rows.push_back({QStringLiteral("OSD"), placeholder(window, "OSD")});
  rows.push_back({QStringLiteral("Mask"), placeholder(window, "Mask")});
  rows.push_back({QStringLiteral("Output"), placeholder(window, "Output")});
  rows.push_back({QStringLiteral("Recording"), placeholder(window, "Recording")});
  rows.push_back({QStringLiteral("Record Schedule"), placeholder(window, "Record Schedule")});
  rows.push_back({QStringLiteral("Encode"), placeholder(window, "Encode")});
  rows.push_back({QStringLiteral("Network Status"), placeholder(window, "Network Status")});
  rows.push_back({QStringLiteral("Network Setting"), placeholder(window, "Network Setting")});
  rows.push_back({QStringLiteral("Email"), placeholder(window, "Email")});
  rows.push_back({QStringLiteral("DDNS"), placeholder(window, "DDNS")});
  rows.push_back({QStringLiteral("NTP"), placeholder(window, "NTP")});
  rows.push_back({QStringLiteral("FTP"), placeholder(window, "FTP")});
  rows.push_back({QStringLiteral("Wi-Fi"), placeholder(window, "Wi-Fi")});
  rows.push_back({QStringLiteral("Others Setting"), placeholder(window, "Others Setting")});
  rows.push_back({QStringLiteral("Motion"), placeholder(window, "Motion")});
  rows.push_back({QStringLiteral("Video Loss"), placeholder(window, "Video Loss")});
  rows.push_back({QStringLiteral("Exception"), placeholder(window, "Exception")});
  rows.push_back({QStringLiteral("Alarm Input"), placeholder(window, "Alarm Input")});
  rows.push_back({QStringLiteral("Alarm Output"), placeholder(window, "Alarm Output")});
  rows.push_back({QStringLiteral("HDD"), placeholder(window, "HDD")});
  rows.push_back({QStringLiteral("PTZ Config"), placeholder(window, "PTZ Config")});
  rows.push_back({QStringLiteral("System Information"), placeholder(window, "System Information")});
  rows.push_back({QStringLiteral("General"), placeholder(window, "General")});
  rows.push_back({QStringLiteral("DST"), placeholder(window, "DST")});
  rows.push_back({QStringLiteral("Maintenance"), placeholder(window, "Maintenance")});
  rows.push_back({QStringLiteral("Reboot"), placeholder(window, "Reboot")});
  rows.push_back({QStringLiteral("Log Search"), placeholder(window, "Log Search")});
  rows.push_back({QStringLiteral("User Manage"), placeholder(window, "User Manage")});
  return rows;
}
