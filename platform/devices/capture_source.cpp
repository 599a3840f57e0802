// capture_source.cpp — the capture source filter over libavdevice (see capture_source.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "devices/capture_source.h"

#include <algorithm>
#include <deque>

#include "devices/tv_vbi.h"
#include "kernel/clock.h"

namespace zel_platform {

namespace {

// Implements a capture source filter whose pins deliver frames read through libavdevice. Pause
// opens the readers, and each connected pin's worker then loops through FillBuffer into
// DeviceReader::Next. One primary picture pin reads, converts, waits until the frame is due and
// publishes it; the other picture pins wait for that and take copies, while the sound pin has a
// reader of its own. The reader's mutex guards the input and the published frame, and WaitLock()
// guards the pacing state, the script's flags and the sequence number the copying pins wait on.
// Stop must wake the workers before it waits for them, and closes the readers only after they have
// ended.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// FillBuffer's answer when the filter stops under it: the sample is dropped silently.
constexpr HRESULT kStopping = VFW_E_WRONG_STATE;

// Rows of a 24-bit DIB are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
LONG RgbStride(int width) { return (width * 3 + 3) & ~3; }


// Only the fields of the given kind count; the others may differ between equal formats.
bool SameFormat(const CaptureFormat& a, const CaptureFormat& b, bool video) {
  return video ? a.width == b.width && a.height == b.height && a.fps == b.fps
               : a.sampleRate == b.sampleRate && a.channels == b.channels && a.bitsPerSample == b.bitsPerSample;
}

// The format a media type describes; false when it is none of ours.
bool FormatOfType(const AM_MEDIA_TYPE& mt, bool video, CaptureFormat* f) {
  if (video) {
    // The block's size and pointer are tested before the cast below, so a short or absent format
    // block is refused rather than read.
    if (!IsEqualGUID(mt.majortype, MEDIATYPE_Video) || !IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24) ||
        !IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || mt.cbFormat < sizeof(VIDEOINFOHEADER) || mt.pbFormat == nullptr) {
      return false;
    }
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    // A zero interval would divide by zero below.
    if (vih->AvgTimePerFrame <= 0) return false;
    f->width = vih->bmiHeader.biWidth;
    // A negative, top-down height is kept as it is and so matches none of a device's positive
    // heights.
    f->height = vih->bmiHeader.biHeight;
    // Rounds to the nearest rate: an interval of 333334 gives 30, where plain division would give
    // 29.
    f->fps = static_cast<int>((kUnitsPerSecond + vih->AvgTimePerFrame / 2) / vih->AvgTimePerFrame);
    return true;
  }
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Audio) || !IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM) ||
      !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) {
    return false;
  }
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  f->sampleRate = static_cast<int>(wfx->nSamplesPerSec);
  f->channels = wfx->nChannels;
  f->bitsPerSample = wfx->wBitsPerSample;
  return true;
}

}  // namespace

// The array comes from CoTaskMemAlloc because the caller frees it with CoTaskMemFree. The output
// is cleared first, so a failed allocation leaves an empty list; an empty input is a success with
// a null pointer.
HRESULT HandOutPages(const std::vector<CLSID>& pages, CAUUID* out) {
  if (out == nullptr) return E_POINTER;
  out->cElems = 0;
  out->pElems = nullptr;
  if (pages.empty()) return S_OK;
  out->pElems = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
  if (out->pElems == nullptr) return E_OUTOFMEMORY;
  std::copy(pages.begin(), pages.end(), out->pElems);
  out->cElems = static_cast<ULONG>(pages.size());
  return S_OK;
}

// ---- The device reader ---------------------------------------------------------------------

class DeviceReader {
 public:
  ~DeviceReader() { Close(); }

  // Starts a new run: times and numbers begin at zero. With lastNumber_ at -1, a reopen before any
  // frame was handed on still numbers from 0.
  HRESULT Open(const CaptureDeviceSpec& spec, const CaptureFormat& format) {
    std::lock_guard<std::mutex> hold(lock_);
    offset_ = 0;
    numberBase_ = 0;
    lastStop_ = 0;
    lastNumber_ = -1;
    return OpenLocked(spec, format, true);
  }

  // The device's picture changed at its source (a card tuned or switched): the input opens
  // anew where it is, and its frames go on from the last one's time and number.
  HRESULT Reopen(const CaptureDeviceSpec& spec) {
    std::lock_guard<std::mutex> hold(lock_);
    // Without an open input there is nothing to go on from, so the answer is the same as for a
    // stop.
    if (fmt_ == nullptr) return kStopping;
    // If the last frame was number 9 and ended at 3333330, the new input's first frame, 0 at time
    // 0, goes out as number 10 starting at 3333330.
    offset_ = lastStop_;
    numberBase_ = lastNumber_ + 1;
    return OpenLocked(spec, format_, false);
  }

  bool PictureChanged(const CaptureDeviceSpec& spec) {
    // A device that has no picture generation is never reopened in mid-run.
    if (!spec.pictureGeneration) return false;
    std::lock_guard<std::mutex> hold(lock_);
    return spec.pictureGeneration() != openedGeneration_;
  }

 private:
  HRESULT OpenLocked(const CaptureDeviceSpec& spec, const CaptureFormat& format, bool fresh) {
    CloseLocked();
    // CloseLocked dropped the previous encoder, so every opening, a reopen included, starts with a
    // new one.
    if (spec.makeEncoder) {
      encoder_ = spec.makeEncoder(format);
      if (encoder_ == nullptr) return E_FAIL;
    }
    // Read before the input is opened: a change during the opening then still differs from the
    // stored value, and the next PictureChanged asks for another reopen.
    openedGeneration_ = spec.pictureGeneration ? spec.pictureGeneration() : 0;
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    video_ = spec.video;
    format_ = format;
    const AVInputFormat* input = av_find_input_format(spec.inputFormat.c_str());
    if (input == nullptr) return E_FAIL;
    AVDictionary* opts = nullptr;
    // Only real devices take their format as options; a lavfi input has it written into its graph
    // string.
    if (spec.inputFormat == "v4l2") {
      av_dict_set(&opts, "video_size", (std::to_string(format.width) + "x" + std::to_string(format.height)).c_str(), 0);
      av_dict_set(&opts, "framerate", std::to_string(format.fps).c_str(), 0);
    } else if (spec.inputFormat == "pulse" || spec.inputFormat == "alsa") {
      av_dict_set(&opts, "sample_rate", std::to_string(format.sampleRate).c_str(), 0);
      av_dict_set(&opts, "channels", std::to_string(format.channels).c_str(), 0);
    }
    // A live URL wins over the spec's URL function, and the plain device name is used when neither
    // is set.
    const std::string url = spec.liveUrl  ? spec.liveUrl(format)
                            : spec.url != nullptr ? spec.url(spec, format)
                                                  : spec.device;
    // On failure avformat_open_input frees the context and nulls fmt_ itself. Options the input
    // did not take are left in the dictionary, which is why it is freed either way.
    int r = avformat_open_input(&fmt_, url.c_str(), input, &opts);
    av_dict_free(&opts);
    if (r < 0) return E_FAIL;
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return Fail();
    stream_ = av_find_best_stream(fmt_, video_ ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return Fail();
    AVStream* st = fmt_->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) return Fail();
    dec_ = avcodec_alloc_context3(codec);
    if (dec_ == nullptr || avcodec_parameters_to_context(dec_, st->codecpar) < 0 || avcodec_open2(dec_, codec, nullptr) < 0) {
      return Fail();
    }
    timeBase_ = st->time_base;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) return Fail();
    // Only a new run restarts the sequence, in step with the pins' lastSeq_ going back to 0. Were
    // it reset on a reopen, a copying pin would wait until the count passed its old value again.
    if (fresh) {
      seq_ = 0;
      latest_ = CapturedFrame{};
      // WaitLock() is taken inside lock_ here, so no path may take lock_ while holding WaitLock().
      std::lock_guard<std::mutex> w(WaitLock());
      latestSeq_ = 0;
    }
    pending_.clear();
    // The first time stamp seen after an opening becomes that input's zero.
    firstPts_ = AV_NOPTS_VALUE;
    samples_ = 0;
    read_ = 0;
    return S_OK;
  }

 public:

  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    CloseLocked();
  }

  // The next frame. The primary pin reads it from the device and waits (without the reader's
  // mutex) until it is due; the secondary pin waits for the primary's next frame and takes a
  // copy. S_OK; kStopping when the filter stops first; a failure when the device fails.
  HRESULT Next(CaptureSource* source, const CaptureDeviceSpec& spec, CapturePin* counter, bool primary, long long lastSeq,
               CapturedFrame* out) {
    if (!primary) {
      // The secondary pin takes what the primary read, so the primary misses no frame.
      std::unique_lock<std::mutex> w(WaitLock());
      // Only the newest frame is kept, so a copying pin that falls behind skips frames and does
      // not slow the primary down.
      WaitUntil(w, kNoDeadline, [&] { return source->pacing_.stopping || latestSeq_ > lastSeq; });
      if (source->pacing_.stopping) return kStopping;
    }
    if (!primary) {
      // WaitLock() has been released by now, so the copy may already be a newer frame than the one
      // that ended the wait. The copied seq tells the pin which one it got.
      std::lock_guard<std::mutex> hold(lock_);
      if (fmt_ == nullptr) return kStopping;
      *out = latest_;
      return S_OK;
    }
    // Each turn handles one frame; a frame the script discards or the encoder holds back starts
    // another turn.
    for (;;) {
      // A lost device is not read at all: the worker stays here until it is back or the filter
      // stops.
      if (!source->WaitWhileLost()) return kStopping;
      if (PictureChanged(spec)) {
        HRESULT hr = Reopen(spec);
        if (hr == kStopping) return hr;
        if (FAILED(hr)) return hr;
      }
      CapturedFrame f;
      HRESULT hr;
      {
        // The mutex covers only the reading, so other pins can copy the last frame while this one
        // waits for its due time.
        std::lock_guard<std::mutex> hold(lock_);
        if (fmt_ == nullptr) return kStopping;
        hr = ReadOne(&f);
        // Audio blocks queued in pending_ keep the device's numbers and get the base added here,
        // once, as they leave.
        f.number += numberBase_;
      }
      if (FAILED(hr)) return hr;
      // Video is due when it was taken, audio once the block has been heard in full.
      REFERENCE_TIME now = 0;
      // The wait is on the stream clock, so it also lasts through a pause; now returns the stream
      // time at which it ended.
      if (!source->WaitForStreamTime((video_ ? f.start : f.stop) + offset_, &now)) return kStopping;
      // The script acts on each frame as it comes due, so a drop asked for now takes the
      // frames from the next one on.
      bool gap = false, drop = false;
      {
        std::lock_guard<std::mutex> w(WaitLock());
        DeviceScript& s = *spec.script;
        // Each turn uses up one request, gaps before drops. A gap loses the frame without a trace
        // in the counters, while a drop is counted and its number kept for GetDroppedInfo.
        if (s.gapNext > 0) {
          --s.gapNext;
          gap = true;
        } else if (s.dropNext > 0) {
          --s.dropNext;
          drop = true;
        }
      }
      if (gap) continue;
      if (drop) {
        counter->CountDropped(f.number);
        continue;
      }
      // A device that was read late (a real one whose frames queued while the graph was
      // paused) is stamped from now on, so time stamps stay near the stream clock.
      const REFERENCE_TIME span = f.stop - f.start;
      REFERENCE_TIME start = f.start + offset_;
      // The tolerance is two frame lengths. At 30 frames a second that is 666666, so a frame
      // stamped 0 but due at 10000000 moves the offset by 10000000, and later frames keep the
      // shift. Generated inputs are exempt and keep their exact times.
      if (!spec.generated && now - (video_ ? start : start + span) > 2 * std::max<REFERENCE_TIME>(span, 1)) {
        offset_ += now - (video_ ? start : start + span);
        start = f.start + offset_;
      }
      f.start = start;
      f.stop = start + span;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Encoding comes after the script's choice and the final time stamps, so a discarded
        // picture never enters the coded stream.
        if (encoder_ != nullptr) {
          std::vector<BYTE> coded;
          HRESULT encoded = encoder_->Encode(f, &coded);
          if (FAILED(encoded)) return encoded;
          f.bytes.swap(coded);
          if (f.bytes.empty()) continue;  // held in the encoder until the next picture
        }
        // The frame is stored before latestSeq_ is raised below; in the other order a woken pin
        // could copy the previous frame.
        f.seq = ++seq_;
        latest_ = f;
        // These let a reopened input carry on. They hold the adjusted time and number, not the
        // device's own.
        lastStop_ = f.stop;
        lastNumber_ = f.number;
      }
      {
        std::lock_guard<std::mutex> w(WaitLock());
        latestSeq_ = f.seq;
      }
      // Sent with both locks released, so woken pins can go straight on to copy the frame.
      NotifyWaiters();
      *out = std::move(f);
      return S_OK;
    }
  }

 private:
  HRESULT Fail() {
    CloseLocked();
    return E_FAIL;
  }

  // Works on a half-opened input, as each part is tested on its own; Fail relies on this from any
  // step of OpenLocked. sws_freeContext takes the pointer by value, so sws_ is nulled by hand,
  // while the other calls null theirs.
  void CloseLocked() {
    encoder_.reset();
    if (sws_ != nullptr) sws_freeContext(sws_);
    sws_ = nullptr;
    if (swr_ != nullptr) swr_free(&swr_);
    if (dec_ != nullptr) avcodec_free_context(&dec_);
    if (fmt_ != nullptr) avformat_close_input(&fmt_);
    if (frame_ != nullptr) av_frame_free(&frame_);
    if (packet_ != nullptr) av_packet_free(&packet_);
  }

  // The next decoded frame of our stream into frame_.
  HRESULT Decode() {
    for (;;) {
      // One packet may hold several frames, so the decoder is drained first, and a packet is read
      // only when it asks for more.
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) return S_OK;
      if (r != AVERROR(EAGAIN)) return E_FAIL;
      r = av_read_frame(fmt_, packet_);
      if (r < 0) return E_FAIL;  // a device does not end; a read error is a failing device
      // Packets of other streams are skipped; r then still holds the successful read and the loop
      // goes on.
      if (packet_->stream_index == stream_) r = avcodec_send_packet(dec_, packet_);
      // Every packet read is released, whether or not it was sent, since av_read_frame hands over
      // a new reference each time.
      av_packet_unref(packet_);
      if (r < 0 && r != AVERROR(EAGAIN)) return E_FAIL;
    }
  }

  HRESULT ReadOne(CapturedFrame* f) {
    // Blocks left over from the last audio frame go out before anything new is decoded, which
    // keeps the sound in order.
    if (!pending_.empty()) {
      *f = std::move(pending_.front());
      pending_.pop_front();
      return S_OK;
    }
    HRESULT hr = Decode();
    if (FAILED(hr)) return hr;
    hr = video_ ? ConvertVideo(f) : ConvertAudio(f);
    // Released only after the conversion, which reads straight from the decoded frame's buffers.
    av_frame_unref(frame_);
    return hr;
  }

  HRESULT ConvertVideo(CapturedFrame* f) {
    const int w = format_.width, h = format_.height;
    // The context is reused while size and pixel format stay the same and is rebuilt when the
    // decoded frames change, so the output keeps the chosen size.
    sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), w, h,
                                AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return E_FAIL;
    const LONG stride = RgbStride(w);
    f->bytes.assign(static_cast<size_t>(stride) * h, 0);
    // A DIB is bottom-up: start at the last row and step backwards.
    uint8_t* dst[4] = {f->bytes.data() + static_cast<size_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
    // At 640x480 the stride is 1920: the first source row lands at byte 919680 and each following
    // one 1920 bytes earlier.
    int dstStride[4] = {-stride, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
    const int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    const REFERENCE_TIME interval = kUnitsPerSecond / std::max(format_.fps, 1);
    if (pts == AV_NOPTS_VALUE) {
      // Without a time stamp, the count of frames read stands in for the time.
      f->start = read_ * interval;
    } else {
      // Device clocks may start anywhere; subtracting the first stamp makes the input begin at 0.
      if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = pts;
      // Converts to units of 100 ns: in a time base of microseconds, 33333 past the first stamp
      // becomes 333330.
      f->start = av_rescale_q(pts - firstPts_, timeBase_, AVRational{1, static_cast<int>(kUnitsPerSecond)});
    }
    ++read_;
    // The number follows from the time, not from a count, so frames the device itself skipped
    // leave a hole. Half an interval is added to round: 333330 at 30 frames a second is frame 1,
    // where truncation would give 0.
    f->number = (f->start + interval / 2) / interval;
    f->stop = f->start + interval;
    return S_OK;
  }

  HRESULT ConvertAudio(CapturedFrame* f) {
    // The resampler is set up from the first decoded frame and kept until the input closes, since
    // it may hold samples over from one call to the next.
    if (swr_ == nullptr) {
      AVChannelLayout outLayout;
      av_channel_layout_default(&outLayout, format_.channels);
      int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, format_.sampleRate, &frame_->ch_layout,
                                  static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&outLayout);
      if (r < 0 || swr_init(swr_) < 0) return E_FAIL;
    }
    // This is an upper bound that includes samples the resampler still holds; the buffer is cut to
    // what was really written further down.
    const int room = swr_get_out_samples(swr_, frame_->nb_samples);
    if (room < 0) return E_FAIL;
    std::vector<BYTE> pcm(static_cast<size_t>(room) * format_.channels * 2);
    uint8_t* out[1] = {pcm.data()};
    const int got = swr_convert(swr_, out, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (got < 0) return E_FAIL;
    pcm.resize(static_cast<size_t>(got) * format_.channels * 2);
    // Blocks are handed on at most a tenth of a second at a time.
    const size_t blockBytes = static_cast<size_t>(std::max(format_.sampleRate / 10, 1)) * format_.channels * 2;
    const size_t frameBytes = static_cast<size_t>(format_.channels) * 2;
    bool first = true;
    // Testing first makes the loop run once even when the resampler gave nothing, so the caller
    // still gets a block, an empty one.
    for (size_t at = 0; at < pcm.size() || first; at += blockBytes) {
      const size_t n = std::min(blockBytes, pcm.size() - std::min(at, pcm.size()));
      CapturedFrame b;
      b.number = samples_;
      // Both times are worked out from the running total of samples, so rounding errors do not add
      // up: sample 4410 at 44100 Hz always falls at 1000000.
      b.start = samples_ * kUnitsPerSecond / format_.sampleRate;
      samples_ += static_cast<long long>(n / frameBytes);
      b.stop = samples_ * kUnitsPerSecond / format_.sampleRate;
      b.bytes.assign(pcm.begin() + static_cast<long>(std::min(at, pcm.size())),
                     pcm.begin() + static_cast<long>(std::min(at, pcm.size()) + n));
      // The first block answers this call and the rest wait: 10000 sample frames at 44100 Hz
      // become blocks of 4410, 4410 and 1180.
      if (first) {
        *f = std::move(b);
        first = false;
      } else {
        pending_.push_back(std::move(b));
      }
      if (n == 0) break;
    }
    return S_OK;
  }

  std::mutex lock_;  // guards the input and latest_ (pacing and offset_: the primary pin's worker only)
  bool video_ = true;
  CaptureFormat format_;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  SwrContext* swr_ = nullptr;
  int stream_ = -1;
  AVRational timeBase_{1, 1};
  // Stays unset until a frame with a time stamp arrives.
  int64_t firstPts_ = AV_NOPTS_VALUE;
  // Sample frames converted since the input was opened; it serves as the number of the next audio
  // block.
  long long samples_ = 0;
  long long read_ = 0;  // video frames read
  REFERENCE_TIME offset_ = 0;  // added to device times once the device was read late or reopened
  long long numberBase_ = 0;   // added to device frame numbers after a reopen
  REFERENCE_TIME lastStop_ = 0;  // the last frame handed on: where a reopened input goes on
  long long lastNumber_ = -1;
  unsigned openedGeneration_ = 0;  // the picture the input was opened for
  long long seq_ = 0;
  std::unique_ptr<FrameEncoder> encoder_;  // a stream device's, from the opening on
  CapturedFrame latest_;
  long long latestSeq_ = 0;  // latest_.seq, under WaitLock() for the secondary pin's wait
  // Audio blocks beyond the first of a decoded frame, still with the device's own times and
  // numbers.
  std::deque<CapturedFrame> pending_;
};

// ---- The pins ----------------------------------------------------------------------------

CapturePin::CapturePin(CaptureSource* filter, HRESULT* phr, LPCWSTR name, bool preview, bool sound, DataLine line)
    : CSourceStream(NAME("Capture Pin"), phr, filter, name), source_(filter), preview_(preview), sound_(sound),
      line_(line) {}

// The sound pin works from its own spec, format index and reader; all other pins share the
// picture's, so a format chosen on one picture pin holds for the others too.
const CaptureDeviceSpec& CapturePin::Spec() const { return sound_ ? source_->soundSpec_ : source_->spec_; }
size_t& CapturePin::FormatIndex() { return sound_ ? source_->soundFormatIndex_ : source_->formatIndex_; }
DeviceReader& CapturePin::Reader() { return sound_ ? *source_->soundReader_ : *source_->reader_; }

// For callers outside the worker: the lock keeps SetFormat from changing the index during the
// read. The worker uses StreamingFormat.
CaptureFormat CapturePin::CurrentFormat() {
  CAutoLock hold(source_->pStateLock());
  return StreamingFormat();
}

// The worker must not take the filter lock: Stop holds it while it waits for the worker to end.
// Nor does it need it, as the format changes only while the filter is stopped, when no worker
// runs.
CaptureFormat CapturePin::StreamingFormat() {
  return Spec().formats.empty() ? CaptureFormat{} : Spec().formats[FormatIndex()];
}

STDMETHODIMP CapturePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  // The VBI and caption pins have one fixed format.
  const bool data = line_ != DataLine::kNone;
  // What a pin offers depends on its role and on the device, so a caller must be ready for any of
  // these interfaces to be refused.
  if (riid == IID_IAMStreamConfig && !data) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (!preview_ && !data && riid == IID_IAMStreamControl && source_->Spec().streamControl) {
    return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
  }
  // A preview pin keeps no delivery counts (see FillBuffer), so it does not offer them.
  if (!preview_ && !data && riid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
  if (!preview_ && !data && riid == IID_ISpecifyPropertyPages && Spec().video && Spec().vfwDialogs == 0) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_PROP_ID_UNSUPPORTED; }

STDMETHODIMP CapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                             DWORD* pcbReturned) {
  // The data line is tested first, because VBI and caption pins are not preview pins and would
  // otherwise report the capture category.
  const GUID category = line_ == DataLine::kVbi       ? PIN_CATEGORY_VBI
                        : line_ == DataLine::kCaptions ? PIN_CATEGORY_CC
                        : preview_                     ? PIN_CATEGORY_PREVIEW
                                                       : PIN_CATEGORY_CAPTURE;
  return GetPinProperty(guidPropSet, dwPropID, AMPROPERTY_PIN_CATEGORY, &category, sizeof category, pPropData,
                        cbPropData, pcbReturned);
}

STDMETHODIMP CapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinProperty(guidPropSet, dwPropID, AMPROPERTY_PIN_CATEGORY, pTypeSupport);
}

HRESULT CapturePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (line_ != DataLine::kNone) {
    // This is a success code, so a caller has to compare with S_OK and not just test for failure.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (line_ == DataLine::kVbi) {
      VbiMediaType(pMediaType);
    } else {
      CaptionMediaType(pMediaType);
    }
    return S_OK;
  }
  // Keeps the format index steady while the order below is worked out from it.
  CAutoLock hold(source_->pStateLock());
  const auto& formats = Spec().formats;
  if (static_cast<size_t>(iPosition) >= formats.size()) return VFW_S_NO_MORE_ITEMS;
  // A stream has one type whatever its pictures.
  if (DeliversStream(Spec()) && iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  // The chosen format first, then the others in the device's order.
  size_t index = static_cast<size_t>(iPosition);
  // With format 2 of four chosen, positions 0, 1, 2, 3 give formats 2, 0, 1, 3: those before the
  // chosen one move back by one place.
  if (index == 0) {
    index = FormatIndex();
  } else if (index <= FormatIndex()) {
    index -= 1;
  }
  return source_->TypeOf(Spec(), formats[index], pMediaType) ? S_OK : E_FAIL;
}

HRESULT CapturePin::CheckMediaType(const CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (line_ != DataLine::kNone) {
    // A data pin has a single type, so the offer is compared with what GetMediaType itself hands
    // out, by major type and subtype only.
    CMediaType mine;
    GetMediaType(0, &mine);
    return IsEqualGUID(pMediaType->majortype, mine.majortype) && IsEqualGUID(pMediaType->subtype, mine.subtype)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (DeliversStream(Spec())) {
    return IsEqualGUID(pMediaType->majortype, MEDIATYPE_Stream) &&
                   IsEqualGUID(pMediaType->subtype, Spec().streamSubtype)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  CaptureFormat f;
  if (!FormatOfType(*pMediaType, Spec().video, &f)) return VFW_E_TYPE_NOT_ACCEPTED;
  for (const auto& g : Spec().formats) {
    if (SameFormat(f, g, Spec().video)) return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CapturePin::SetMediaType(const CMediaType* pMediaType) {
  HRESULT hr = CSourceStream::SetMediaType(pMediaType);
  if (FAILED(hr)) return hr;
  CaptureFormat f;
  // Connecting with a type also selects that format, so Pause opens the device with what was
  // agreed. Stream types describe no picture size, fail the test and leave the choice alone.
  if (FormatOfType(*pMediaType, Spec().video, &f)) {
    for (size_t i = 0; i < Spec().formats.size(); ++i) {
      if (SameFormat(f, Spec().formats[i], Spec().video)) FormatIndex() = i;
    }
  }
  return S_OK;
}

HRESULT CapturePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  LONG bytes = 0;
  if (line_ != DataLine::kNone) {
    bytes = line_ == DataLine::kVbi ? static_cast<LONG>(kVbiBufferSize) : 2;
  } else {
    CaptureFormat f;
    if (DeliversStream(Spec())) {
      // A stream type carries no dimensions, so they come from the selected format instead of
      // m_mt.
      f = CurrentFormat();  // a coded picture never outgrows two raw ones
    } else if (!FormatOfType(m_mt, Spec().video, &f)) {
      return E_FAIL;
    }
    // Raw 640x480 needs 1920 * 480 = 921600 bytes and a coded stream twice that, 1843200; 44100 Hz
    // stereo needs 4410 * 2 * 2 = 17640.
    bytes = Spec().video ? RgbStride(f.width) * f.height * (DeliversStream(Spec()) ? 2 : 1)
                         : std::max(f.sampleRate / 10, 1) * f.channels * (f.bitsPerSample / 8);
  }
  // A larger wish from the downstream pin is kept; these values are only a floor.
  pProps->cbBuffer = std::max(pProps->cbBuffer, bytes);
  pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 4);
  if (pProps->cbAlign <= 0) pProps->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProps, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for, and FillBuffer needs room for a whole
  // frame.
  return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

STDMETHODIMP CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CaptureFormat f;
  if (!FormatOfType(*pmt, Spec().video, &f)) return VFW_E_INVALIDMEDIATYPE;
  // The list's size stands for "not found", as no valid index reaches it.
  size_t index = Spec().formats.size();
  for (size_t i = 0; i < Spec().formats.size(); ++i) {
    if (SameFormat(f, Spec().formats[i], Spec().video)) index = i;
  }
  if (index == Spec().formats.size()) return VFW_E_INVALIDMEDIATYPE;
  CMediaType mt;
  source_->TypeOf(Spec(), Spec().formats[index], &mt);
  // The peers and the graph are asked without the filter lock: the graph calls into filters
  // with its own lock held, so holding ours while calling it would invert the order.
  std::vector<ATL::CComPtr<IPin>> connected;
  // The smart pointers hold a reference on every pin, so both lists stay valid after the lock is
  // dropped.
  std::vector<ATL::CComPtr<IPin>> peers;
  {
    CAutoLock hold(source_->pStateLock());
    if (!source_->IsStopped()) return VFW_E_NOT_STOPPED;
    for (CapturePin* pin : source_->PinsSharing(this)) {
      if (pin == nullptr || !pin->IsConnected()) continue;
      connected.push_back(static_cast<IPin*>(pin));
      peers.push_back(pin->GetConnected());
    }
  }
  // Connected pins change format only when what they feed takes the new one.
  for (const auto& peer : peers) {
    // QueryAccept refuses with S_FALSE, which is a success code, so anything but S_OK counts as a
    // refusal. Nothing has been changed at this point.
    if (peer->QueryAccept(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  }
  IFilterGraph* graph = nullptr;
  {
    CAutoLock hold(source_->pStateLock());
    // Tested again because the filter may have been started while the peers were being asked
    // without the lock.
    if (!source_->IsStopped()) return VFW_E_NOT_STOPPED;
    // Set before the reconnects, as GetMediaType offers the chosen format first and the new
    // connection should settle on it.
    FormatIndex() = index;
    graph = source_->GetFilterGraph();
  }
  for (const auto& pin : connected) {
    // A filter outside a graph keeps the new index, but there is nobody to carry out a reconnect.
    if (graph == nullptr) break;
    HRESULT hr = graph->Reconnect(pin);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

STDMETHODIMP CapturePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) return E_POINTER;
  CMediaType mt;
  // A connected pin answers with the agreed type, an unconnected one with the selected format.
  if (IsConnected()) {
    mt = m_mt;
  } else if (!source_->TypeOf(Spec(), CurrentFormat(), &mt)) {
    return E_FAIL;
  }
  *ppmt = CreateMediaType(&mt);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  *piCount = static_cast<int>(Spec().formats.size()) + (Spec().oddCaps ? 2 : 0);
  *piSize = Spec().video ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  *ppmt = nullptr;
  const auto& formats = Spec().formats;
  // Indexes past the formats map to the odd ones: with two formats, 2 and 3 become 0 and 1.
  // GetNumberOfCapabilities adds the same two, so both must change together.
  if (Spec().oddCaps && iIndex >= 0 && static_cast<size_t>(iIndex) < formats.size() + 2) {
    if (static_cast<size_t>(iIndex) >= formats.size()) return OddCaps(static_cast<size_t>(iIndex) - formats.size(), ppmt, pSCC);
  }
  // S_FALSE is a success code and comes with a null type, so callers must test for S_OK before
  // using it.
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= formats.size()) return S_FALSE;
  const CaptureFormat& f = formats[static_cast<size_t>(iIndex)];
  CMediaType mt;
  if (!source_->TypeOf(Spec(), f, &mt)) return E_FAIL;
  if (Spec().video) {
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    // Minimum and maximum are equal because each entry stands for one fixed size and rate.
    caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = caps.MinOutputSize = caps.MaxOutputSize =
        SIZE{f.width, f.height};
    caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
    caps.OutputGranularityX = caps.OutputGranularityY = 1;
    caps.MinFrameInterval = caps.MaxFrameInterval = kUnitsPerSecond / std::max(f.fps, 1);
    caps.MinBitsPerSecond = caps.MaxBitsPerSecond = RgbStride(f.width) * f.height * 8 * f.fps;
    // pSCC is a plain byte buffer; the caller must have made it as large as
    // GetNumberOfCapabilities reported.
    memcpy(pSCC, &caps, sizeof caps);
  } else {
    AUDIO_STREAM_CONFIG_CAPS caps{};
    caps.guid = MEDIATYPE_Audio;
    caps.MinimumChannels = caps.MaximumChannels = static_cast<ULONG>(f.channels);
    caps.ChannelsGranularity = 1;
    caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = static_cast<ULONG>(f.bitsPerSample);
    caps.BitsPerSampleGranularity = 8;
    caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = static_cast<ULONG>(f.sampleRate);
    caps.SampleFrequencyGranularity = 1;
    memcpy(pSCC, &caps, sizeof caps);
  }
  *ppmt = CreateMediaType(&mt);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The capabilities past the formats: 0 a type whose format is not a WAVEFORMATEX (a bare
// format block of another type), 1 a PCM type with no format block at all.
HRESULT CapturePin::OddCaps(size_t which, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(Spec().video ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
  mt.SetSubtype(Spec().video ? &MEDIASUBTYPE_RGB24 : &MEDIASUBTYPE_PCM);
  if (which == 0) {
    mt.SetFormatType(&FORMAT_None);
    BYTE* block = mt.AllocFormatBuffer(16);
    if (block == nullptr) return E_OUTOFMEMORY;
    memset(block, 0, 16);
  } else {
    // The format type is named but no block is allocated, so pbFormat stays null. FormatOfType
    // turns down both odd types, and SetFormat therefore answers VFW_E_INVALIDMEDIATYPE for them.
    mt.SetFormatType(&FORMAT_WaveFormatEx);
  }
  const size_t size = Spec().video ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
  memset(pSCC, 0, size);
  *ppmt = CreateMediaType(&mt);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Start and stop times are only noted in control_; they take effect in FillBuffer, which asks it
// about each frame.
STDMETHODIMP CapturePin::StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) {
  return control_.StartAt(ptStart, dwCookie);
}
STDMETHODIMP CapturePin::StopAt(const REFERENCE_TIME* ptStop, BOOL, DWORD dwCookie) {
  return control_.StopAt(ptStop, dwCookie);
}
STDMETHODIMP CapturePin::GetInfo(AM_STREAM_INFO* pInfo) { return control_.GetInfo(pInfo); }

STDMETHODIMP CapturePin::GetPages(CAUUID* pPages) {
  return HandOutPages({CLSID_VideoStreamConfigPropertyPage}, pPages);
}

// Called by the reader on this pin's worker while an application may be reading the counters,
// hence the lock of their own.
void CapturePin::CountDropped(long long number) {
  std::lock_guard<std::mutex> hold(statsLock_);
  ++dropped_;
  droppedNumbers_.push_back(static_cast<LONG>(number));
}

STDMETHODIMP CapturePin::GetNumDropped(LONG* plDropped) {
  if (plDropped == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *plDropped = dropped_;
  return S_OK;
}

STDMETHODIMP CapturePin::GetNumNotDropped(LONG* plNotDropped) {
  if (plNotDropped == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *plNotDropped = delivered_;
  return S_OK;
}

STDMETHODIMP CapturePin::GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) {
  if (plArray == nullptr || plNumCopied == nullptr) return E_POINTER;
  if (lSize <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(statsLock_);
  // Copies the oldest drops first and no more than fit; the list is not emptied, so a later call
  // returns the same numbers again.
  const LONG n = std::min<LONG>(lSize, static_cast<LONG>(droppedNumbers_.size()));
  std::copy(droppedNumbers_.begin(), droppedNumbers_.begin() + n, plArray);
  *plNumCopied = n;
  return S_OK;
}

STDMETHODIMP CapturePin::GetAverageFrameSize(LONG* plAverageSize) {
  if (plAverageSize == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *plAverageSize = delivered_ > 0 ? static_cast<LONG>(deliveredBytes_ / delivered_) : 0;
  return S_OK;
}

HRESULT CapturePin::OnThreadStartPlay() {
  // Matches the sequence that opening the reader set back to 0; an old value would make a copying
  // pin wait through the first frames.
  lastSeq_ = 0;
  // Capture reads the device when it is connected; preview only then takes its frames. The
  // sound has a reader of its own.
  primary_ = sound_ || source_->PrimaryPicturePin() == this;
  return S_OK;
}

HRESULT CapturePin::FillBuffer(IMediaSample* pSamp) {
  for (;;) {
    CapturedFrame f;
    HRESULT hr = Reader().Next(source_, Spec(), this, primary_, lastSeq_, &f);
    // Anything but S_OK ends the fill, be it a stop or a failing device; CutShortByStop tells the
    // two apart.
    if (hr != S_OK) return hr;
    // Remembered so that a copying pin waits for a newer frame and never takes the same one twice.
    lastSeq_ = f.seq;
    if (line_ != DataLine::kNone) {
      // The lines of the blanking interval that came with this picture.
      const std::string text = Spec().captions ? Spec().captions() : std::string();
      // Only the bytes are replaced: the data sample keeps the time and number of the picture it
      // came with.
      f.bytes = line_ == DataLine::kVbi ? VbiLines(text, f.number) : CaptionPair(text, f.number);
    }
    BYTE* p = nullptr;
    if (FAILED(pSamp->GetPointer(&p)) || p == nullptr) return E_FAIL;
    // A stream cut short would be damaged for good: a device failure, not a shorter sample.
    if (DeliversStream(Spec()) && static_cast<size_t>(pSamp->GetSize()) < f.bytes.size()) return E_FAIL;
    const LONG size = std::min<LONG>(pSamp->GetSize(), static_cast<LONG>(f.bytes.size()));
    if (!preview_) {
      // Stream control compares the sample's time on the reference clock.
      if (!control_.Passes(true, source_->StartTime() + f.start, source_, this)) continue;
    }
    memcpy(p, f.bytes.data(), static_cast<size_t>(size));
    pSamp->SetActualDataLength(size);
    pSamp->SetSyncPoint(TRUE);
    if (preview_) {
      // Without times a renderer shows the sample at once instead of holding it until its moment,
      // which keeps a preview live.
      pSamp->SetTime(nullptr, nullptr);
    } else {
      pSamp->SetTime(&f.start, &f.stop);
      // Media times count pictures for video and sample frames for sound: a stereo block numbered
      // 4410 with 17640 bytes runs from 4410 to 8820.
      LONGLONG mStart = f.number, mStop = f.number + (Spec().video ? 1 : static_cast<LONGLONG>(
                                                                                     size / std::max(1, StreamingFormat().channels * 2)));
      pSamp->SetMediaTime(&mStart, &mStop);
      std::lock_guard<std::mutex> hold(statsLock_);
      // Reached only for samples really handed on, so frames held back by stream control are not
      // counted as delivered.
      ++delivered_;
      deliveredBytes_ += size;
    }
    return S_OK;
  }
}

bool CapturePin::CutShortByStop(HRESULT hrFill) { return hrFill == kStopping; }

// ---- The filter --------------------------------------------------------------------------

DEFINE_GUID(CLSID_ZelCaptureSource, 0x6F3C2A10, 0x4B7E, 0x4E21, 0x9C, 0x55, 0x1D, 0x8A, 0x63, 0x0E, 0x72, 0xB4);

CaptureSource::CaptureSource(const CaptureDeviceSpec& spec, HRESULT* phr)
    : CSource(NAME("Capture Source"), nullptr, spec.vfwDialogs != 0 ? CLSID_VfwCapture : CLSID_ZelCaptureSource, phr),
      spec_(spec),
      reader_(std::make_unique<DeviceReader>()) {
  // A control face exists only when the device has that control; its null pointer is what makes
  // NonDelegatingQueryInterface refuse the interface.
  if (spec_.procAmp != nullptr) {
    procAmpFace_ = std::make_unique<ControlFace<IAMVideoProcAmp>>(GetOwner(), spec_.procAmp.get());
  }
  if (spec_.camera != nullptr) {
    cameraFace_ = std::make_unique<ControlFace<IAMCameraControl>>(GetOwner(), spec_.camera.get());
  }
  if (spec_.vfwDialogs != 0) {
    vfwFace_ = std::make_unique<VfwDialogsFace>(GetOwner(), spec_.friendlyName, spec_.vfwDialogs,
                                                [this] { return IsStopped() != FALSE; });
  }
  // Each output pin adds itself to the base's pin array as it is built, so the order here is the
  // order in which pins are enumerated.
  capture_ = new CapturePin(this, phr, L"Capture", false, false);
  if (spec_.video && spec_.previewPin) preview_ = new CapturePin(this, phr, L"Preview", true, false);
  if (spec_.video && spec_.dataLines) {
    vbi_ = new CapturePin(this, phr, L"VBI", false, false, CapturePin::DataLine::kVbi);
    captions_ = new CapturePin(this, phr, L"CC", false, false, CapturePin::DataLine::kCaptions);
  }
  if (spec_.sound != nullptr) {
    // The sound is a device spec of its own, copied so that the sound pin can refer to it for the
    // filter's whole life.
    soundSpec_ = *spec_.sound;
    soundReader_ = std::make_unique<DeviceReader>();
    sound_ = new CapturePin(this, phr, L"Audio", false, true);
  }
  // Input pins are not part of the base's array; this class owns them, and GetPinCount and GetPin
  // add them behind the outputs.
  if (spec_.mixer != nullptr) {
    for (size_t i = 0; i < spec_.mixer->inputs.size(); ++i) {
      inputs_.push_back(std::make_unique<MixerInputPin>(this, pStateLock(), phr, spec_.mixer, i));
    }
  }
  for (const AnalogPinSpec& a : spec_.analogInputs) {
    analogInputs_.push_back(std::make_unique<AnalogPin>(this, pStateLock(), phr, PINDIR_INPUT, a));
  }
  // Listed last, when all pins and faces exist, so a loss reported from another thread cannot
  // reach a half-built filter.
  std::lock_guard<std::mutex> hold(spec_.script->listenersLock);
  spec_.script->listeners.push_back(this);
}

CaptureSource::~CaptureSource() {
  {
    // NonDelegatingRelease normally took the filter off the list already, in which case this
    // erases nothing.
    std::lock_guard<std::mutex> hold(spec_.script->listenersLock);
    auto& l = spec_.script->listeners;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
  }
  reader_->Close();
  if (soundReader_ != nullptr) soundReader_->Close();
  // The pins delete themselves out of the base's pin array.
  delete sound_;
  delete captions_;
  delete vbi_;
  delete preview_;
  delete capture_;
}

STDMETHODIMP CaptureSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages && (procAmpFace_ != nullptr || cameraFace_ != nullptr)) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  }
  if (riid == IID_IAMVideoProcAmp && procAmpFace_ != nullptr) return GetInterface(procAmpFace_.get(), ppv);
  if (riid == IID_IAMCameraControl && cameraFace_ != nullptr) return GetInterface(cameraFace_.get(), ppv);
  if (riid == IID_IAMVfwCaptureDialogs && vfwFace_ != nullptr) return GetInterface(vfwFace_.get(), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

int CaptureSource::GetPinCount() {
  return CSource::GetPinCount() + static_cast<int>(inputs_.size() + analogInputs_.size());
}

CBasePin* CaptureSource::GetPin(int n) {
  const int outputs = CSource::GetPinCount();
  if (n < 0) return nullptr;
  if (n < outputs) return CSource::GetPin(n);
  // With 2 outputs and 3 mixer inputs, pin 6 becomes 4, passes the mixer inputs and ends as analog
  // input 1.
  size_t i = static_cast<size_t>(n - outputs);
  if (i < inputs_.size()) return inputs_[i].get();
  i -= inputs_.size();
  return i < analogInputs_.size() ? analogInputs_[i].get() : nullptr;
}

STDMETHODIMP CaptureSource::GetPages(CAUUID* pPages) {
  std::vector<CLSID> pages;
  if (procAmpFace_ != nullptr) pages.push_back(CLSID_VideoProcAmpPropertyPage);
  if (cameraFace_ != nullptr) pages.push_back(CLSID_CameraControlPropertyPage);
  return HandOutPages(pages, pPages);
}

// The first connected pin in this order reads the device for all picture pins. With only Preview
// and VBI connected, Preview reads and VBI copies.
CapturePin* CaptureSource::PrimaryPicturePin() {
  for (CapturePin* p : {capture_, preview_, vbi_, captions_}) {
    if (p != nullptr && p->IsConnected()) return p;
  }
  return nullptr;
}

// Lists the pins whose media type changes together with this one's. The data pins are left out
// because their type is fixed.
std::vector<CapturePin*> CaptureSource::PinsSharing(CapturePin* pin) {
  if (pin == sound_) return {sound_};
  std::vector<CapturePin*> pins;
  for (CapturePin* p : {capture_, preview_}) {
    if (p != nullptr) pins.push_back(p);
  }
  return pins;
}

bool CaptureSource::TypeOf(const CaptureDeviceSpec& spec, const CaptureFormat& f, CMediaType* mt) {
  mt->InitMediaType();
  // A coded stream gets no format block, so the picture size cannot be read back from its type.
  if (DeliversStream(spec)) {
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&spec.streamSubtype);
    mt->SetFormatType(&FORMAT_None);
    mt->SetVariableSize();
    mt->SetTemporalCompression(TRUE);
    return true;
  }
  if (spec.video) {
    // A default or incomplete format is refused here, which also keeps the division by fps below
    // valid.
    if (f.width <= 0 || f.height <= 0 || f.fps <= 0) return false;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (vih == nullptr) return false;
    *vih = VIDEOINFOHEADER{};
    vih->AvgTimePerFrame = kUnitsPerSecond / f.fps;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = f.width;
    vih->bmiHeader.biHeight = f.height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(RgbStride(f.width) * f.height);
    vih->dwBitRate = vih->bmiHeader.biSizeImage * 8 * static_cast<DWORD>(f.fps);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_RGB24);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetSampleSize(vih->bmiHeader.biSizeImage);
    mt->SetTemporalCompression(FALSE);
    return true;
  }
  // The reader converts all sound to signed 16-bit samples, so no other depth can be described
  // truthfully.
  if (f.sampleRate <= 0 || f.channels <= 0 || f.bitsPerSample != 16) return false;
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (wfx == nullptr) return false;
  *wfx = WAVEFORMATEX{};
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = static_cast<WORD>(f.channels);
  wfx->nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
  wfx->wBitsPerSample = 16;
  // Stereo gives 4 bytes per sample frame, and at 44100 Hz 176400 bytes per second.
  wfx->nBlockAlign = static_cast<WORD>(f.channels * 2);
  wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * wfx->nBlockAlign;
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetSampleSize(wfx->nBlockAlign);
  return true;
}

STDMETHODIMP CaptureSource::Stop() {
  // Must come first: it releases workers waiting for a due time, a lost device or the next frame.
  // CSource::Stop waits for those workers and would otherwise never return.
  pacing_.BeginStop();
  HRESULT hr = CSource::Stop();
  // Closed only now that no worker is left to read from it.
  reader_->Close();
  if (soundReader_ != nullptr) soundReader_->Close();
  pacing_.EndStop();
  return hr;
}

STDMETHODIMP CaptureSource::Pause() {
  {
    CAutoLock hold(pStateLock());
    // The device is opened only when leaving the stopped state; a pause from running keeps the
    // input and its times.
    if (m_State == State_Stopped) {
      bool failOpen;
      {
        std::lock_guard<std::mutex> w(WaitLock());
        failOpen = spec_.script->failOpen;
      }
      if (failOpen) return E_FAIL;
      // Opened before CSource::Pause starts the workers, since Next takes a closed input for a
      // stop.
      HRESULT hr = reader_->Open(spec_, spec_.formats.empty() ? CaptureFormat{} : spec_.formats[formatIndex_]);
      if (FAILED(hr)) return hr;
      // The sound is read only when something takes it.
      if (sound_ != nullptr && sound_->IsConnected()) {
        hr = soundReader_->Open(soundSpec_, soundSpec_.formats.empty() ? CaptureFormat{} : soundSpec_.formats[soundFormatIndex_]);
        if (FAILED(hr)) {
          // Undoes the first opening, so a failed Pause leaves no device held.
          reader_->Close();
          return hr;
        }
      }
    }
  }
  pacing_.Pause();
  return CSource::Pause();
}

STDMETHODIMP CaptureSource::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CSource::Run(tStart);
  if (FAILED(hr)) return hr;
  {
    CAutoLock state(pStateLock());
    // The new start time must be in place before pacing_.Run lets the workers go, or they would
    // compute stream time from the previous run.
    clock_.Set(m_pClock, m_tStart);
  }
  pacing_.Run();
  return hr;
}

REFERENCE_TIME CaptureSource::StreamTimeNow() { return clock_.StreamTimeNow(); }

REFERENCE_TIME CaptureSource::StartTime() { return clock_.Start(); }

bool CaptureSource::Stopping() {
  std::lock_guard<std::mutex> hold(WaitLock());
  return pacing_.stopping;
}

bool CaptureSource::WaitForStreamTime(REFERENCE_TIME due, REFERENCE_TIME* now) {
  for (;;) {
    unsigned epoch;
    {
      std::unique_lock<std::mutex> hold(WaitLock());
      if (pacing_.stopping) return false;
      // Stream time stands still while paused, so there is no deadline to work out; wait for a run
      // or a stop and look again.
      if (!pacing_.running) {
        WaitUntil(hold, kNoDeadline, [&] { return pacing_.stopping || pacing_.running; });
        continue;
      }
      // Taken before the clock is read, so a change of pacing after this point is noticed by the
      // wait below and the deadline is computed anew.
      epoch = pacing_.epoch;
    }
    const REFERENCE_TIME cur = StreamTimeNow();
    if (cur >= due) {
      *now = cur;
      return true;
    }
    // Turns the remaining stream time into a moment on the platform clock: due at 5000000 with
    // 3000000 reached means 2000000 from now, a fifth of a second.
    const int64_t deadline = NowIn100ns() + (due - cur);
    std::unique_lock<std::mutex> hold(WaitLock());
    // Waking does not mean the frame is due; the loop checks state and clock again in every case.
    WaitUntil(hold, deadline, [&] { return pacing_.stopping || pacing_.epoch != epoch; });
  }
}

bool CaptureSource::WaitWhileLost() {
  std::unique_lock<std::mutex> hold(WaitLock());
  WaitUntil(hold, kNoDeadline, [&] { return pacing_.stopping || !spec_.script->lost; });
  // A stop wins even when the device came back at the same moment.
  return !pacing_.stopping;
}

void CaptureSource::OnLost(bool lost) {
  // The graph's queue takes its own reference on the device it names. We are listed, so not on
  // our way out (see NonDelegatingRelease).
  IUnknown* identity = reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this));
  // The event's second parameter is 0 for a device removed and 1 for one available again.
  NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(identity), lost ? 0 : 1);
}

STDMETHODIMP_(ULONG) CaptureSource::NonDelegatingRelease() {
  // The last reference leaves the device's listeners first, under their lock, so a device lost
  // at that moment never reaches a filter being destroyed.
  {
    std::lock_guard<std::mutex> hold(spec_.script->listenersLock);
    // A count of 1 before the release means this call drops the last reference. The load is atomic
    // because other threads may change the count at the same time.
    if (__atomic_load_n(&m_cRef, __ATOMIC_ACQUIRE) == 1) {
      auto& l = spec_.script->listeners;
      l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
  }
  // Called after the listeners' lock is released: it may destroy the filter, and the destructor
  // takes that same non-recursive lock.
  return CSource::NonDelegatingRelease();
}

}  // namespace zel_platform
