// alsa_sink.cpp — the audio renderer's PCM on ALSA's default device, for machines with a sound
// card and no sound server.
//
// The device is opened non-blocking; Write waits for room with snd_pcm_wait in short steps so
// that an Interrupt or Flush from another thread is seen. m_mutex guards the device handle
// calls other than that wait and the counts below.
// Our header first: ALSA's pulls in <sys/file.h>, whose LOCK_ macros clash with OLE names.
#include "audio/audio_sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zel_platform {

namespace {

constexpr unsigned kBufferUs = 100000;
constexpr int kWaitStepMs = 20;  // how soon a blocked Write sees an Interrupt

// By SampleKind.
constexpr snd_pcm_format_t kFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
                                         SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE};

class AlsaSink : public AudioSink {
 public:
  ~AlsaSink() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  bool Open(const WAVEFORMATEX& f, bool isFloat) {
    SampleKind kind;
    if (!SampleKindOf(f, isFloat, &kind) || f.nChannels == 0 || f.nBlockAlign == 0) return false;
    const snd_pcm_format_t format = kFormats[static_cast<int>(kind)];
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return false;
    }
    if (snd_pcm_set_params(pcm_, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels, f.nSamplesPerSec, 1,
                           kBufferUs) < 0) {
      return false;
    }
    frameBytes_ = f.nBlockAlign;
    rate_ = f.nSamplesPerSec;
    return true;
  }

  bool Write(const uint8_t* data, size_t bytes, bool* lost) override {
    *lost = false;
    const uint64_t generation = generation_.load();
    size_t frames = bytes / frameBytes_;
    while (frames > 0) {
      if (generation != generation_.load() || interrupted_.load()) return false;
      snd_pcm_sframes_t n;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (paused_) {
          n = -EAGAIN;
        } else {
          n = snd_pcm_writei(pcm_, data, frames);
          if (n == -EPIPE || n == -ESTRPIPE) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0 ? 0 : n;
          if (n > 0) written_ += n;
        }
      }
      if (n == -EAGAIN || n == 0) {
        snd_pcm_wait(pcm_, kWaitStepMs);
        continue;
      }
      if (n < 0) {
        *lost = true;
        return false;
      }
      data += static_cast<size_t>(n) * frameBytes_;
      frames -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Played(int64_t* heard100ns) override {
    std::lock_guard<std::mutex> lock(mutex_);
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
    const int64_t heard = std::max<int64_t>(0, written_ - delay);
    *heard100ns = heard * 10000000 / rate_;
    return true;
  }

  void Pause(bool hold) override {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = hold;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING || snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) {
      snd_pcm_pause(pcm_, hold ? 1 : 0);
    }
  }

  void Flush() override {
    ++generation_;
    std::lock_guard<std::mutex> lock(mutex_);
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    written_ = 0;
  }

  void Interrupt() override { interrupted_ = true; }

  void Finish() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  }

  std::string Name() const override { return "alsa"; }

 private:
  snd_pcm_t* pcm_ = nullptr;
  size_t frameBytes_ = 1;
  unsigned rate_ = 1;
  std::atomic<uint64_t> generation_{0};  // bumped by Flush: a blocked Write gives up
  std::atomic<bool> interrupted_{false};  // the filter is stopping: no Write waits any more
  std::mutex mutex_;
  int64_t written_ = 0;  // frames since the last Flush (mutex_)
  bool paused_ = false;  // (mutex_)
};

}  // namespace

std::unique_ptr<AudioSink> OpenAlsaSink(const WAVEFORMATEX& format, bool isFloat) {
  auto sink = std::make_unique<AlsaSink>();
  if (!sink->Open(format, isFloat)) return nullptr;
  return sink;
}

}  // namespace zel_platform
