// audio_sink.h — where the audio renderer's PCM goes when the machine can play it: a stream on
// a PulseAudio (or PipeWire-pulse) server, or ALSA's default device. Without either the
// renderer stays the clock-paced sink it always was, and no AudioSink is made.
//
// Owned by the one audio renderer that opened it. Write is called on the renderer's streaming
// thread and blocks while the device's buffer is full; Pause, Flush, Interrupt and Finish come
// from the filter's state changes on application threads and wake a blocked Write. Each sink
// keeps its own lock (the PulseAudio main loop's, or a mutex for ALSA) around its device.
//
// Settings: ZEL_AUDIO=pulse, alsa or clock forces one back end (clock: no device at all);
// unset, PulseAudio is tried first, then ALSA.
#pragma once

#include <mmreg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zel_platform {

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Queues PCM for playing, blocking until the device has taken all of it. False when the
  // device is lost (the server went away) or an Interrupt/Flush cut the write short; `lost`
  // says which.
  virtual bool Write(const uint8_t* data, size_t bytes, bool* lost) = 0;
  // How much of what was written since the last Flush has been heard, in 100 ns units: the
  // device's latency is taken off, so this is the sound leaving the speaker now. False when
  // the device cannot say.
  virtual bool Played(int64_t* heard100ns) = 0;
  // Holds (true) or resumes (false) playing; what is queued stays.
  virtual void Pause(bool hold) = 0;
  // Drops what is queued and not yet played, and starts counting Played from zero again.
  virtual void Flush() = 0;
  // Makes a blocked Write return at once, and every later one (the filter is stopping).
  virtual void Interrupt() = 0;
  // The stream ends here: plays what is queued even if it is less than the device waits for.
  virtual void Finish() = 0;

  virtual std::string Name() const = 0;
};

// The sample formats a device is asked for, in the order the back ends' tables list them.
enum class SampleKind { kUnsigned8, kSigned16, kSigned24, kSigned32, kFloat32 };
// False for a format no device takes (float other than 32-bit, sizes other than 8 to 32 bits).
bool SampleKindOf(const WAVEFORMATEX& format, bool isFloat, SampleKind* out);

// A sink for the format on the first back end that answers (see the settings above); null when
// none does or the format is not one the device takes.
std::unique_ptr<AudioSink> OpenAudioSink(const WAVEFORMATEX& format, bool isFloat);

std::unique_ptr<AudioSink> OpenPulseSink(const WAVEFORMATEX& format, bool isFloat);
std::unique_ptr<AudioSink> OpenAlsaSink(const WAVEFORMATEX& format, bool isFloat);

// Scales PCM in place by a volume (hundredths of a decibel, -10000 silent, 0 unchanged) and a
// balance (-10000 left only to 10000 right only: the other side is lowered by that much).
// Integer samples are clamped; 8-bit samples are unsigned around 128.
void ApplyVolume(uint8_t* data, size_t bytes, const WAVEFORMATEX& format, bool isFloat, long volume, long balance);

}  // namespace zel_platform
