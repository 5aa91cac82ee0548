// What the application delegate's launch and quit sequences ask of the
// device model and the desktop, behind one interface so that a test can
// watch the sequence step by step.
//
// Local recording: the record schedule and the storage monitor of the
// local record manager, and the filing of the recordings a killed process
// left in the temporary folder.
//
// Thread use: GUI thread.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

class QXModelServices;

class AppLaunchServices {
 public:
  virtual ~AppLaunchServices() = default;

  // Installs the model's services, loads the device list and starts the
  // connection helper's observers. The LAN search first takes its addresses
  // from the environment (lanSearchFromEnvironment).
  virtual void startModel(std::shared_ptr<QXModelServices> services);

  // Where the LAN search sends its probes and takes the replies, as
  // "address:port" in TESSARIN_LAN_SEARCH_PROBE and TESSARIN_LAN_SEARCH_BIND
  // (the broadcast address and 0.0.0.0:3000 unless set; port 0 binds any
  // free port). False, with a log line, when a value is not such a text;
  // the search then keeps its defaults.
  static bool lanSearchFromEnvironment();
  static bool parseHostPort(const QString& text, QString* host, uint16_t* port);
  // The connection helper's timer (fires at once).
  virtual void startConnectionTimer(double seconds, bool repeats);
  virtual bool hasDevices() const;
  // What the user must hear of the device list's load: the devices that
  // could not be read and where the list as it was is kept, or why it could
  // not be read at all. Empty when it loaded whole.
  virtual QString deviceListProblem() const;

  // Files the recordings in the temporary folder (each cut after its last
  // complete fragment) into the record folder before the folder is wiped.
  virtual void fileLeftoverRecordings(const QString& tempFolder);
  virtual void startRecordSchedule();
  virtual void startStorageMonitor();
  // At quit, and from Preferences with local recording off: the schedule
  // ends and every local recording is filed. The storage monitor runs on.
  virtual void stopRecordSchedule();
  // At quit: the monitor's timer ends and a check still running is waited
  // for, so none walks the record folder while the program ends.
  virtual void stopStorageMonitor();
  // At quit, after the recordings are filed: every device is closed and its
  // threads joined (qxModelCloseDevices), so none runs while the program ends.
  virtual void stopModel();

  virtual bool openUrl(const QUrl& url);
};
