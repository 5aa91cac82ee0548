/*
 * Makes the configuration window's page controllers and pairs each with the title by which it is
 * found later. The window calls makeConfigurePages from its own constructor, before it has a
 * device, so the set is the same for whatever device is opened; configRootItemsForInfo decides
 * afterwards which titles the outline lists. The titles are lookup keys as well as labels:
 * pageForTitle compares them exactly, so a title spelled differently here and in the outline gives
 * a row that shows nothing when selected.
 */
#include "ConfigurePages.h"

#include "AbnormalViewController.h"
#include "AlarmInViewController.h"
#include "AlarmOutViewController.h"
#include "DDNSViewController.h"
#include "DSTViewController.h"
#include "EmailConfigViewController.h"
#include "EncodeConfigViewController.h"
#include "FtpViewController.h"
#include "HDDConfigViewController.h"
#include "LogSearchViewController.h"
#include "MDViewController.h"
#include "MaintainViewController.h"
#include "NTPViewController.h"
#include "NetOthersViewController.h"
#include "NetworkSettingViewController.h"
#include "NetworkStatusViewController.h"
#include "OsdConfigViewController.h"
#include "OutputConfigViewController.h"
#include "WifiViewController.h"
#include "PtzConfigViewController.h"
#include "RecordConfigViewController.h"
#include "RecordPlanViewController.h"
#include "ShelterViewController.h"
#include "SystemGeneralConfigViewController.h"
#include "SystemInfoViewController.h"
#include "SystemRebootViewController.h"
#include "UserManageViewController.h"
#include "VideoLossViewController.h"

// One line per page; "SD Card" is shown by the "HDD" page.
std::vector<ConfigurePage> makeConfigurePages(ConfigureWindowController* window) {
  // The window copies the rows into pages_ in this order, and its destructor and windowWillClose
  // walk the pages in the same order.
  std::vector<ConfigurePage> rows;
  rows.push_back({QStringLiteral("OSD"), new OsdConfigViewController(window)});
  rows.push_back({QStringLiteral("Mask"), new ShelterViewController(window)});
  rows.push_back({QStringLiteral("Output"), new OutputConfigViewController(window)});
  rows.push_back({QStringLiteral("Recording"), new RecordConfigViewController(window)});
  rows.push_back({QStringLiteral("Record Schedule"), new RecordPlanViewController(window)});
  rows.push_back({QStringLiteral("Encode"), new EncodeConfigViewController(window)});
  rows.push_back({QStringLiteral("Network Status"), new NetworkStatusViewController(window)});
  rows.push_back({QStringLiteral("Network Setting"), new NetworkSettingViewController(window)});
  rows.push_back({QStringLiteral("Email"), new EmailConfigViewController(window)});
  rows.push_back({QStringLiteral("DDNS"), new DDNSViewController(window)});
  rows.push_back({QStringLiteral("NTP"), new NTPViewController(window)});
  rows.push_back({QStringLiteral("FTP"), new FtpViewController(window)});
  // Made for every device, though the outline lists it just for types 4 and 7.
  rows.push_back({QStringLiteral("Wi-Fi"), new WifiViewController(window)});
  rows.push_back({QStringLiteral("Others Setting"), new NetOthersViewController(window)});
  rows.push_back({QStringLiteral("Motion"), new MDViewController(window)});
  rows.push_back({QStringLiteral("Video Loss"), new VideoLossViewController(window)});
  rows.push_back({QStringLiteral("Exception"), new AbnormalViewController(window)});
  rows.push_back({QStringLiteral("Alarm Input"), new AlarmInViewController(window)});
  rows.push_back({QStringLiteral("Alarm Output"), new AlarmOutViewController(window)});
  // pageForTitle turns "SD Card" into "HDD" before it searches, so a row titled "SD Card" here
  // would never be found.
  rows.push_back({QStringLiteral("HDD"), new HDDConfigViewController(window)});
  rows.push_back({QStringLiteral("PTZ Config"), new PtzConfigViewController(window)});
  rows.push_back({QStringLiteral("System Information"), new SystemInfoViewController(window)});
  rows.push_back({QStringLiteral("General"), new SystemGeneralConfigViewController(window)});
  rows.push_back({QStringLiteral("DST"), new DSTViewController(window)});
  rows.push_back({QStringLiteral("Maintenance"), new MaintainViewController(window)});
  // Selecting this title asks the user first; the page is shown only after the answer "OK".
  rows.push_back({QStringLiteral("Reboot"), new SystemRebootViewController(window)});
  rows.push_back({QStringLiteral("Log Search"), new LogSearchViewController(window)});
  rows.push_back({QStringLiteral("User Manage"), new UserManageViewController(window)});
  return rows;
}
