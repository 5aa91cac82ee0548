/*
 * Loads a null sink through pactl, records a source through a parec child process and measures the
 * samples heard. Recorded bytes go from parec's stdout through a pipe to a reader thread, which
 * joins them into 16-bit samples under the mutex and wakes waitFor. The measuring functions work
 * on plain sample arrays and share no state with the recorder.
 */
#include "PulseCapture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace qxtest {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

PulseNullSink::~PulseNullSink() {
  // Negative means open loaded nothing, so neither PULSE_SINK nor the server is touched.
  if (module_ < 0) return;
  unsetenv("PULSE_SINK");
  const std::string unload = "pactl unload-module " + std::to_string(module_);
  if (std::system(unload.c_str()) != 0) std::fprintf(stderr, "pactl could not unload module %d\n", module_);
}

bool PulseNullSink::open(const std::string& tag, std::string* error) {
  const char* base = std::getenv("TESSARIN_NULL_SINK");
  if (base == nullptr || *base == 0)
    return fail(error, "TESSARIN_NULL_SINK is not set; run the tests under scripts/with-services.sh");
  // The process id keeps apart two processes that use the same tag.
  name_ = std::string(base) + "_" + tag + "_" + std::to_string(getpid());
  const std::string load = "pactl load-module module-null-sink sink_name=" + name_ + " 2>/dev/null";
  FILE* p = popen(load.c_str(), "r");
  if (p == nullptr) return fail(error, "pactl could not be started");
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int rc = pclose(p);
  // pactl prints the new module's index, which the destructor needs for unloading; its exit status
  // is known only after pclose.
  if (!got || rc != 0) return fail(error, "pactl could not load a null sink");
  module_ = std::atoi(line);
  // libpulse takes the default sink of new streams from here.
  setenv("PULSE_SINK", name_.c_str(), 1);
  return true;
}

bool PulseRecorder::start(const std::string& source, int rate, std::string* error) {
  rate_ = rate;
  int fds[2];
  if (pipe(fds) != 0) return fail(error, "pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Must precede the closes: the child keeps the pipe's write end only as its stdout.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> args = {"parec", "-d", source, "--raw", "--format=s16le",
                                   "--rate=" + std::to_string(rate), "--channels=1", "--latency-msec=20"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, the reader would never see end of file after parec exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    pid_ = -1;
    return fail(error, "parec could not be started");
  }
  fd_ = fds[0];
  reader_ = std::thread([this] { read(); });
  return true;
}

void PulseRecorder::stop() {
  // Ending parec closes the pipe's last write end, which lets the reader drain it and return; only
  // then is fd_ closed, as the reader uses it until the join. A second call finds nothing left to
  // do.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PulseRecorder::waitFor(const std::function<bool(const std::vector<int16_t>&)>& pred,
                            std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(m_);
  // pred runs with m_ held, so it must not call samples() or size(). It is asked again after the
  // wait, so a recording that ended without a match gives false.
  return cv_.wait_for(l, limit, [&] { return pred(samples_) || ended_; }) && pred(samples_);
}

std::vector<int16_t> PulseRecorder::samples() {
  std::lock_guard<std::mutex> l(m_);
  return samples_;
}

size_t PulseRecorder::size() {
  std::lock_guard<std::mutex> l(m_);
  return samples_.size();
}

void PulseRecorder::read() {
  uint8_t buf[4096];
  // A read may end in the middle of a sample, so the low byte is kept for the next one.
  uint8_t odd = 0;
  bool haveOdd = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard<std::mutex> l(m_);
    for (ssize_t i = 0; i < n; ++i) {
      if (!haveOdd) {
        odd = buf[i];
        haveOdd = true;
      } else {
        // Low byte first: 0x34 then 0x12 gives 0x1234, and 0xff twice gives -1.
        samples_.push_back(static_cast<int16_t>(static_cast<uint16_t>(odd | (buf[i] << 8))));
        haveOdd = false;
      }
    }
    cv_.notify_all();
  }
  std::lock_guard<std::mutex> l(m_);
  ended_ = true;
  cv_.notify_all();
}

double toneAmplitude(const int16_t* x, size_t n, double hz, int rate) {
  if (n == 0) return 0;
  const double w = 2 * kPi * hz / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  // A sine of amplitude A over whole periods gives a root of A*n/2, so 2/n restores A: 2400000
  // over 4800 samples is 1000. Rounding can push the power just below zero, hence the max.
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

size_t loudSamples(const std::vector<int16_t>& s, int threshold) {
  size_t n = 0;
  for (int16_t v : s)
    if (std::abs(v) > threshold) ++n;
  return n;
}

DominantTone dominantTone(const int16_t* x, size_t n, int rate, double from, double to, double step) {
  DominantTone d;
  // step must be positive, or the loop does not end.
  for (double f = from; f <= to; f += step) {
    const double a = toneAmplitude(x, n, f, rate);
    if (a > d.amplitude) {
      d.amplitude = a;
      d.hz = f;
    }
  }
  // A second pass, because the 50 Hz gap is measured from the final peak, unknown until the first
  // pass is done.
  for (double f = from; f <= to; f += step)
    if (std::abs(f - d.hz) > 50) d.nextBest = std::max(d.nextBest, toneAmplitude(x, n, f, rate));
  return d;
}

double rms(const int16_t* x, size_t n) {
  if (n == 0) return 0;
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / double(n));
}

}  // namespace qxtest
