// qxsim: the device simulator as a program, for trying the client by hand.
// It logs in any user (or only --user/--password when given) as a device of
// the first generation, or with --gen2 of the XML generation, and answers
// the image, display, encoding, recording, alarm, IO and PTZ settings and PTZ
// commands, the system settings, disks, users and abilities, and the network,
// mail, FTP and Wi-Fi settings as a device does, and every other request with
// status 200 and an empty body. The legacy channel record (message 54) is the
// alarm side's. With --live-h264 it streams that clip, looped, on every
// channel asked for live view. With --recordings YYYY-MM-DD it also keeps
// recordings on that day (a clip made with ffmpeg, schedule, manual and alarm
// kinds on every channel), with --recording-days N on each of the last N days,
// and serves their days, search, playback and download.
// With --pplb-uid it is also a device reached by library B under that UID:
// logged in to the master servers of --pplb-masters (else on the LAN only),
// answering LAN searches on --pplb-lan-port (0: any), each session bridged
// to its own TCP port.
#include <pthread.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "PplbDeviceBridge.h"
#include "PplbLibrary.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/ChannelSettingsDeviceSide.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/EncodingDeviceSide.h"
#include "simulator/ImageDeviceSide.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/RecordDeviceSide.h"
#include "simulator/StreamClip.h"
#include "simulator/SystemDeviceSide.h"

namespace {

const char kUsage[] =
    "usage: qxsim [--port N] [--gen2] [--user U --password P] [--channels N] [--recordings YYYY-MM-DD]\n"
    "             [--recording-days N]\n"
    "             [--live-h264 FILE --live-size WxH [--live-aac FILE] [--fps N] [--sample-rate N]]\n"
    "             [--pplb-uid UID [--pplb-masters host:port,...] [--pplb-lan-port N] [--pplb-name NAME]]\n";

const char kOptions[] =
    "\n"
    "A simulated camera or recorder on 127.0.0.1, for trying the client without a device.\n"
    "\n"
    "  --port N              TCP port to listen on (0, the default: any free one; printed at start)\n"
    "  --gen2                speak the XML generation of the protocol (default: the first generation)\n"
    "  --user U --password P accept only this login (default: any user and password)\n"
    "  --channels N          number of channels, 1 to 32 (default 4)\n"
    "  --recordings DATE     keep recordings on DATE (YYYY-MM-DD) on every channel: schedule, manual\n"
    "                        and alarm kinds of a clip made with ffmpeg, with record days, search,\n"
    "                        playback and download\n"
    "  --recording-days N    the same on each of the last N days, today included (1 to 31)\n"
    "  --live-h264 FILE      stream this H.264 (Annex B) clip, looped, on every channel asked for live view\n"
    "  --live-size WxH       the clip's picture size (needed with --live-h264)\n"
    "  --live-aac FILE       sound for live view: an AAC (ADTS) clip, looped with the video\n"
    "  --fps N               the clip's frame rate, 1 to 60 (default 25)\n"
    "  --sample-rate N       the sound's sample rate in Hz (default 16000)\n"
    "  --pplb-uid UID        also be reached by this long device UID through P2P library B\n"
    "  --pplb-masters LIST   library B master servers, host:port separated by commas (default: LAN only)\n"
    "  --pplb-lan-port N     UDP port answering library B LAN searches (default 32761; 0: any)\n"
    "  --pplb-name NAME      the device name library B LAN searches report\n"
    "  --help                show this help and exit\n"
    "\n"
    "SIGINT or SIGTERM stops it.\n";

void usage() { std::fputs(kUsage, stderr); }

struct Day {
  int year, month, day;
};

// Six recordings a channel on each day, 10 s of one clip each: schedule at
// 01:00 and 13:00, manual at 05:00 and 17:00, alarm at 09:00 and 21:00.
bool makeCatalogue(const std::vector<Day>& recordDays, int channels, std::vector<qxsim::SimRecording>* out) {
  char dir[] = "/tmp/qxsimrecXXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string v = std::string(dir) + "/v.h264", a = std::string(dir) + "/a.aac";
  const bool made = qxsim::makeH264Clip(v, 320, 240, 25, 10.0, 25) && qxsim::makeAacClip(a, 8000, 1, 10.0);
  qxsim::LiveClip clip;
  if (made) clip = qxsim::makeLiveClip(qxsim::readFileBytes(v), qxsim::readFileBytes(a), 320, 240, 25, 8000);
  std::remove(v.c_str());
  std::remove(a.c_str());
  rmdir(dir);
  if (!made) return false;
  const uint32_t kinds[] = {2, 1, 8};  // device kinds: schedule, manual, alarm input
  for (const Day& when : recordDays) {
    for (int ch = 0; ch < channels; ++ch) {
      for (int i = 0; i < 6; ++i) {
        qxsim::SimRecording r;
        r.channel = uint32_t(ch);
        const int hour = 1 + 4 * i;
        char name[32];
        std::snprintf(name, sizeof name, "ch%02d_%04d%02d%02d_%02d0000", ch, when.year, when.month, when.day, hour);
        r.name = name;
        r.start = {when.year, when.month, when.day, hour, 0, 0};
        r.end = {when.year, when.month, when.day, hour, 0, 10};
        r.deviceType = kinds[i % 3];
        r.clip = clip;
        out->push_back(std::move(r));
      }
    }
  }
  return true;
}

// Today and the days before it, in local time, newest first.
std::vector<Day> lastDays(int count) {
  std::vector<Day> out;
  const time_t now = time(nullptr);
  for (int i = 0; i < count; ++i) {
    const time_t t = now - time_t(i) * 86400;
    struct tm local {};
    localtime_r(&t, &local);
    out.push_back({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
  }
  return out;
}

// The library B device side: the library and its streams in this process,
// the UID logged in, each session served by the simulator's own port.
class LibraryBDevice {
 public:
  struct Options {
    std::string uid, masters, name;
    unsigned lanPort = 32761;
    bool lanPortGiven = false;
  };
  ~LibraryBDevice() { stop(); }
  // Null, or what failed.
  const char* start(const Options& o, uint16_t simPort) {
    if (PPLB_Initialize2(0) != 0 || RLS_Initialize() < 0) return "cannot initialise library B";
    initialised_ = true;
    if (PPLB_Set_Servers(o.masters.c_str(), "") != 0) return "bad master server list";
    PPLB_Set_LAN_Search_Port(uint16_t(o.lanPort));
    if (!o.name.empty()) PPLB_Set_Device_Name(o.name.c_str());
    if (bridge_.start(o.uid, simPort) != 0) return "library B device login failed";
    return nullptr;
  }
  void stop() {
    bridge_.stop();
    if (!initialised_) return;
    initialised_ = false;
    RLS_DeInitialize();
    PPLB_DeInitialize();
  }

 private:
  pplbdevice::PplbDeviceBridge bridge_;
  bool initialised_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by sigwait below; blocked before any thread
  // starts, so every thread inherits the mask and none is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  unsigned port = 0;
  bool gen2 = false;
  std::string liveH264, liveAac;
  unsigned width = 0, height = 0, fps = 25, sampleRate = 16000;
  int recYear = 0, recMonth = 0, recDay = 0;
  int recordingDays = 0;
  qxsim::SimLoginDevice device;
  device.anyCredentials = true;
  LibraryBDevice::Options pplbOptions;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      device.user = argv[++i];
      device.anyCredentials = false;
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      device.password = argv[++i];
      device.anyCredentials = false;
    } else if (std::strcmp(argv[i], "--recordings") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d-%d-%d", &recYear, &recMonth, &recDay) != 3 || recMonth < 1 || recMonth > 12 ||
          recDay < 1 || recDay > 31) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--recording-days") == 0 && i + 1 < argc) {
      char* end = nullptr;
      recordingDays = int(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || recordingDays < 1 || recordingDays > 31) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--gen2") == 0) {
      gen2 = true;
    } else if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
      device.channels = int(std::strtol(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--live-h264") == 0 && i + 1 < argc) {
      liveH264 = argv[++i];
    } else if (std::strcmp(argv[i], "--live-aac") == 0 && i + 1 < argc) {
      liveAac = argv[++i];
    } else if (std::strcmp(argv[i], "--live-size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2) width = height = 0;
    } else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) {
      fps = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--sample-rate") == 0 && i + 1 < argc) {
      sampleRate = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--pplb-uid") == 0 && i + 1 < argc) {
      pplbOptions.uid = argv[++i];
    } else if (std::strcmp(argv[i], "--pplb-masters") == 0 && i + 1 < argc) {
      pplbOptions.masters = argv[++i];
    } else if (std::strcmp(argv[i], "--pplb-name") == 0 && i + 1 < argc) {
      pplbOptions.name = argv[++i];
    } else if (std::strcmp(argv[i], "--pplb-lan-port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      pplbOptions.lanPort = unsigned(std::strtoul(argv[++i], &end, 10));
      if (*end != '\0') pplbOptions.lanPort = 65536;
      pplbOptions.lanPortGiven = true;
    } else {
      usage();
      return 2;
    }
  }
  const bool pplbOptionsWithoutUid =
      pplbOptions.uid.empty() && (!pplbOptions.masters.empty() || !pplbOptions.name.empty() || pplbOptions.lanPortGiven);
  if (port > 65535 || pplbOptions.lanPort > 65535 || pplbOptionsWithoutUid || device.channels < 1 ||
      device.channels > 32 ||
      (!liveH264.empty() && (width == 0 || height == 0 || fps == 0 || fps > 60 || sampleRate == 0))) {
    usage();
    return 2;
  }

  qxsim::DeviceSimulator sim;
  sim.onUnhandled([](qxsim::SimConnection& conn, const qxsim::SimMessage& msg) {
    std::printf("conn %llu gen %d msgId %u bodyLen %u handle 0x%08x class 0x%08x\n",
                static_cast<unsigned long long>(msg.connection), msg.generation, msg.header.msgId,
                msg.header.bodyLen, msg.header.msgHandle, msg.header.rspCode);
    std::fflush(stdout);
    conn.reply(msg, QX_STATUS_DONE);
  });
  device.behaviour = gen2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
  qxsim::serveLogin(sim, device);
  qxsim::ChannelSettingsDeviceSide encoding(sim, qxsim::encodingSettings());
  qxsim::ChannelSettingsDeviceSide image(sim, qxsim::imageSettings());
  qxsim::AlarmPtzDeviceSide alarmPtz(sim);
  qxsim::SystemDeviceSide system(sim);
  qxsim::NetworkDeviceSide network(sim);
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  if (!liveH264.empty()) {
    const qxsim::ClipBytes h264 = qxsim::readFileBytes(liveH264);
    const qxsim::ClipBytes aac = liveAac.empty() ? qxsim::ClipBytes{} : qxsim::readFileBytes(liveAac);
    if (h264.empty()) {
      std::fprintf(stderr, "qxsim: cannot read %s\n", liveH264.c_str());
      return 1;
    }
    qxsim::SimLiveOptions options;
    options.loop = true;
    qxsim::LiveClip clip = qxsim::makeLiveClip(h264, aac, width, height, fps, sampleRate);
    live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, std::move(clip), options);
  }
  std::unique_ptr<qxsim::RecordDeviceSide> records;
  std::vector<Day> recordDays = lastDays(recordingDays);
  if (recYear != 0) recordDays.push_back({recYear, recMonth, recDay});
  if (!recordDays.empty()) {
    std::vector<qxsim::SimRecording> catalogue;
    if (!makeCatalogue(recordDays, device.channels, &catalogue)) {
      std::fprintf(stderr, "qxsim: cannot make the recordings (is ffmpeg on PATH?)\n");
      return 1;
    }
    records = std::make_unique<qxsim::RecordDeviceSide>(sim, std::move(catalogue));
    // The record days answer names days of a month, whichever month is asked.
    std::array<int, 31> days{};
    for (const Day& d : recordDays) days[size_t(d.day - 1)] = 1;
    for (int ch = 0; ch < device.channels; ++ch) records->setDays(uint32_t(ch), days);
  }
  if (sim.start(uint16_t(port)) != 0) {
    std::fprintf(stderr, "qxsim: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("qxsim listening on 127.0.0.1:%u\n", unsigned(sim.port()));
  LibraryBDevice pplb;
  if (!pplbOptions.uid.empty()) {
    if (const char* failed = pplb.start(pplbOptions, sim.port())) {
      std::fprintf(stderr, "qxsim: %s\n", failed);
      pplb.stop();
      sim.stop();
      return 1;
    }
    std::printf("pplb udp %u lan %u\n", unsigned(PPLB_Test_Local_Port()), unsigned(PPLB_Get_LAN_Socket_Port()));
  }
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  pplb.stop();  // its sessions end before the simulator they are bridged to
  if (live) live->stopAll();
  if (records) records->stopAll();
  sim.stop();
  return 0;
}
