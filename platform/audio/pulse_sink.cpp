// pulse_sink.cpp — the audio renderer's PCM as a playback stream on a PulseAudio server.
//
// A threaded main loop of its own runs the connection; every call into the stream is made with
// the loop's lock held, and a blocked Write sleeps on the loop's condition, which the stream's
// write, state and underflow callbacks signal. The server is asked for about 100 ms of buffer,
// so the sound heard lags what was written by little more than that, and Played reports the
// stream's interpolated playing time (latency included).
//
// Nothing here spawns a server: a machine without one answers "no sink" at once.
#include <pulse/pulseaudio.h>

#include <windows.h>

#include <cstring>

#include "audio/audio_sink.h"

namespace zel_platform {

namespace {

constexpr int64_t kBufferMs = 100;

// By SampleKind.
constexpr pa_sample_format_t kFormats[] = {PA_SAMPLE_U8, PA_SAMPLE_S16LE, PA_SAMPLE_S24LE, PA_SAMPLE_S32LE,
                                           PA_SAMPLE_FLOAT32LE};

class PulseSink : public AudioSink {
 public:
  ~PulseSink() override { Close(); }

  bool Open(const WAVEFORMATEX& format, bool isFloat) {
    pa_sample_spec spec{};
    SampleKind kind;
    if (!SampleKindOf(format, isFloat, &kind) || format.nChannels == 0 || format.nChannels > 8) return false;
    spec.format = kFormats[static_cast<int>(kind)];
    spec.rate = format.nSamplesPerSec;
    spec.channels = static_cast<uint8_t>(format.nChannels);
    if (!pa_sample_spec_valid(&spec)) return false;

    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zel");
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(context_, &PulseSink::Signal, this);
    // The server named by PULSE_SERVER or the user's default; never one started for us.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    bool ok = WaitContextReady() && OpenStream(spec);
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  bool Write(const uint8_t* data, size_t bytes, bool* lost) override {
    *lost = false;
    pa_threaded_mainloop_lock(loop_);
    const uint64_t generation = generation_;
    bool ok = true;
    while (bytes > 0) {
      if (!StreamGood()) {
        *lost = true;
        ok = false;
        break;
      }
      if (generation != generation_ || interrupted_) {
        ok = false;
        break;
      }
      size_t room = pa_stream_writable_size(stream_);
      if (room == static_cast<size_t>(-1)) {
        *lost = true;
        ok = false;
        break;
      }
      if (room == 0) {
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      const size_t n = std::min(room, bytes);
      if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        *lost = true;
        ok = false;
        break;
      }
      data += n;
      bytes -= n;
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  bool Played(int64_t* heard100ns) override {
    pa_threaded_mainloop_lock(loop_);
    pa_usec_t usec = 0;
    const bool ok = StreamGood() && pa_stream_get_time(stream_, &usec) == 0;
    const int64_t t = static_cast<int64_t>(usec) * 10;
    if (ok) *heard100ns = t > flushedAt_ ? t - flushedAt_ : 0;
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  void Pause(bool hold) override { Operate([&] { return pa_stream_cork(stream_, hold ? 1 : 0, &PulseSink::Done, this); }); }

  void Flush() override {
    pa_threaded_mainloop_lock(loop_);
    ++generation_;
    pa_threaded_mainloop_signal(loop_, 0);
    if (StreamGood()) {
      WaitFor(pa_stream_flush(stream_, &PulseSink::Done, this));
      // Counting starts again from what is playing now.
      pa_usec_t usec = 0;
      if (pa_stream_get_time(stream_, &usec) == 0) flushedAt_ = static_cast<int64_t>(usec) * 10;
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  void Interrupt() override {
    pa_threaded_mainloop_lock(loop_);
    interrupted_ = true;
    pa_threaded_mainloop_signal(loop_, 0);
    pa_threaded_mainloop_unlock(loop_);
  }

  void Finish() override { Operate([&] { return pa_stream_trigger(stream_, &PulseSink::Done, this); }); }

  std::string Name() const override { return "pulse"; }

 private:
  static void Signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseSink*>(self)->loop_, 0); }
  static void StreamSignal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseSink*>(self)->loop_, 0);
  }
  static void WriteSignal(pa_stream*, size_t, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseSink*>(self)->loop_, 0);
  }
  static void Done(pa_stream*, int, void* self) { pa_threaded_mainloop_signal(static_cast<PulseSink*>(self)->loop_, 0); }

  // Under the loop lock.
  bool WaitContextReady() {
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(s)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool OpenStream(const pa_sample_spec& spec) {
    pa_channel_map map;
    if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
      pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    stream_ = pa_stream_new(context_, "Default DirectSound Device", &spec, &map);
    if (stream_ == nullptr) return false;
    pa_stream_set_state_callback(stream_, &PulseSink::StreamSignal, this);
    pa_stream_set_write_callback(stream_, &PulseSink::WriteSignal, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(s)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool StreamGood() const {
    return stream_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY &&
           pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  // Waits for an operation to finish or the stream to fail. Under the loop lock.
  void WaitFor(pa_operation* op) {
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood()) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

  template <typename F>
  void Operate(F start) {
    pa_threaded_mainloop_lock(loop_);
    if (StreamGood()) WaitFor(start());
    pa_threaded_mainloop_unlock(loop_);
  }

  void Close() {
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Under the loop lock.
  uint64_t generation_ = 0;   // bumped by Flush and Interrupt: a blocked Write gives up
  int64_t flushedAt_ = 0;     // the stream's time at the last Flush
  bool interrupted_ = false;  // the filter is stopping: no Write waits any more
};

}  // namespace

std::unique_ptr<AudioSink> OpenPulseSink(const WAVEFORMATEX& format, bool isFloat) {
  auto sink = std::make_unique<PulseSink>();
  if (!sink->Open(format, isFloat)) return nullptr;
  return sink;
}

}  // namespace zel_platform
