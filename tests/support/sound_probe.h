// sound_probe.h — the desktop suites' ear on the PulseAudio server the audio renderer plays
// to: a null sink of the test's own (made with pactl, so that suites running at the same time
// never hear each other), which the renderer is pointed at through PULSE_SINK, and a recording
// of its monitor made with parec, as 16-bit mono samples at 48 kHz.
//
// Owned by one test; Start and Stop on its thread, the recording is appended by a reader
// thread of its own under mutex_.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zel_test {

constexpr int kProbeRate = 48000;

// Empty when PULSE_SERVER (or the user's default) names a server that answers; otherwise what
// the developer should do.
inline std::string SoundServerProblem() {
  if (std::system("pactl info >/dev/null 2>&1") == 0) return std::string();
  return "no PulseAudio server answers: start one with a null sink for this suite (e.g. "
         "`pulseaudio -n -F <file loading module-native-protocol-unix and module-null-sink> &` "
         "with PULSE_SERVER=unix:<its socket>), or run scripts/test, which starts one itself";
}

// Runs a program with arguments; its standard output goes to `out` when given. The pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int out = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int RunAndWait(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Level of samples in decibels of full scale (a full-scale sine is -3 dB).
inline double LevelDb(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  const double n = static_cast<double>(std::min(to, s.size()) - std::min(from, s.size()));
  if (n <= 0 || sum <= 0) return -200;
  return 10 * std::log10(sum / n / (32768.0 * 32768.0));
}

// The frequency of a tone by its zero crossings.
inline double FrequencyHz(const std::vector<int16_t>& s, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  const double seconds = static_cast<double>(std::min(to, s.size()) - from) / kProbeRate;
  return seconds > 0 ? crossings / 2.0 / seconds : 0;
}

// The frequency of a tone recorded at `rate` Hz, by its zero crossings over half a second from
// a tenth of a second after it is first heard (a sample of 4000 or more); -1 when it is not
// heard a second before the recording ends.
inline double ToneFrequencyAfterOnset(const std::vector<int16_t>& s, int rate) {
  size_t onset = 0;
  while (onset < s.size() && std::abs(s[onset]) < 4000) ++onset;
  if (onset + static_cast<size_t>(rate) >= s.size()) return -1;
  int crossings = 0;
  const size_t from = onset + rate / 10, to = from + rate / 2;
  for (size_t i = from + 1; i < to; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return crossings / 2.0 / 0.5;
}

class SoundProbe {
 public:
  SoundProbe() {
    sink_ = "zel_probe_" + std::to_string(getpid()) + "_" + std::to_string(++Counter());
    FILE* p = popen(("pactl load-module module-null-sink sink_name=" + sink_ + " rate=48000 2>/dev/null").c_str(), "r");
    if (p != nullptr) {
      char line[64] = {};
      if (fgets(line, sizeof line, p) != nullptr) module_ = std::atoi(line);
      pclose(p);
    }
    // The renderer's stream goes to this sink rather than the server's default.
    setenv("PULSE_SINK", sink_.c_str(), 1);
  }
  ~SoundProbe() {
    Stop();
    unsetenv("PULSE_SINK");
    if (module_ > 0) RunAndWait({"pactl", "unload-module", std::to_string(module_)});
  }
  SoundProbe(const SoundProbe&) = delete;
  SoundProbe& operator=(const SoundProbe&) = delete;

  bool ready() const { return module_ > 0; }

  // Starts a new recording of the sink's monitor; true once parec runs.
  bool Start() {
    Stop();
    samples_.clear();
    arrivals_.clear();
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = Spawn({"parec", "--device=" + sink_ + ".monitor", "--raw", "--format=s16le", "--rate=48000",
                  "--channels=1", "--latency-msec=10"},
                 fds[1]);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    reader_ = std::thread([this, fd = fds[0]] {
      int16_t buffer[4096];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), buffer, buffer + n / 2);
        arrivals_.emplace_back(samples_.size(), now);
      }
      close(fd);
    });
    return true;
  }

  // What is recorded so far; the recording goes on.
  std::vector<int16_t> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }

  // When sample `index` of the recording was heard: the arrival of the chunk that held it, less
  // the samples after it in that chunk. Steady-clock time; the epoch when none holds it yet.
  std::chrono::steady_clock::time_point HeardAt(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [end, at] : arrivals_) {
      if (end > index) return at - std::chrono::microseconds((end - index) * 1000000 / kProbeRate);
    }
    return {};
  }

  // Ends the recording and gives what it holds.
  std::vector<int16_t> Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string sink_;
  int module_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  // (samples recorded once a chunk came, when it came), in order.
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals_;
};

}  // namespace zel_test
