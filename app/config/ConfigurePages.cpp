#include "ConfigurePages.h"

#include "DDNSViewController.h"
#include "DSTViewController.h"
#include "EmailConfigViewController.h"
#include "FtpViewController.h"
#include "HDDConfigViewController.h"
#include "NTPViewController.h"
#include "NetOthersViewController.h"
#include "NetworkSettingViewController.h"
#include "NetworkStatusViewController.h"
#include "WifiViewController.h"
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
  rows.push_back({QStringLiteral("Network Status"), new NetworkStatusViewController(window)});
  rows.push_back({QStringLiteral("Network Setting"), new NetworkSettingViewController(window)});
  rows.push_back({QStringLiteral("Email"), new EmailConfigViewController(window)});
  rows.push_back({QStringLiteral("DDNS"), new DDNSViewController(window)});
  rows.push_back({QStringLiteral("NTP"), new NTPViewController(window)});
  rows.push_back({QStringLiteral("FTP"), new FtpViewController(window)});
  rows.push_back({QStringLiteral("Wi-Fi"), new WifiViewController(window)});
  rows.push_back({QStringLiteral("Others Setting"), new NetOthersViewController(window)});
  rows.push_back({QStringLiteral("Motion"), placeholder(window, "Motion")});
  rows.push_back({QStringLiteral("Video Loss"), placeholder(window, "Video Loss")});
  rows.push_back({QStringLiteral("Exception"), placeholder(window, "Exception")});
  rows.push_back({QStringLiteral("Alarm Input"), placeholder(window, "Alarm Input")});
  rows.push_back({QStringLiteral("Alarm Output"), placeholder(window, "Alarm Output")});
  rows.push_back({QStringLiteral("HDD"), new HDDConfigViewController(window)});
  rows.push_back({QStringLiteral("PTZ Config"), placeholder(window, "PTZ Config")});
  rows.push_back({QStringLiteral("System Information"), placeholder(window, "System Information")});
  rows.push_back({QStringLiteral("General"), placeholder(window, "General")});
  rows.push_back({QStringLiteral("DST"), new DSTViewController(window)});
  rows.push_back({QStringLiteral("Maintenance"), placeholder(window, "Maintenance")});
  rows.push_back({QStringLiteral("Reboot"), placeholder(window, "Reboot")});
  rows.push_back({QStringLiteral("Log Search"), placeholder(window, "Log Search")});
  rows.push_back({QStringLiteral("User Manage"), placeholder(window, "User Manage")});
  return rows;
}
