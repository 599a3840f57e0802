// dv_tape.cpp — DV frames, DV files and the tape transport (see dv_tape.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "devices/dv_tape.h"

#include <edevdefs.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/clock.h"

namespace zel_platform {

namespace {

// Sound in the frames made here has this rate, and the 1920, 1600 and 1602 samples a frame below
// follow from it, so they change together.
constexpr int kAudioRate = 48000;
// Cells in the index band, one bit each. At a width of 720 a cell is 45 pixels wide, and indexes
// repeat after 65536 frames.
constexpr int kIndexBits = 16;
// Tape frames passed in one frame time while winding; rewinding uses the same value negated.
constexpr double kWindSpeed = 10.0;

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, text, sizeof text);
  return text;
}

// Samples of audio that go with frame `index`: 1920 a frame at 25 Hz; at 29.97 Hz the
// 8008 samples of five frames as 1600, 1602, 1602, 1602, 1602.
int SamplesOfFrame(bool pal, int64_t index) {
  if (pal) return kAudioRate / 25;
  return index % 5 == 0 ? 1600 : 1602;
}

// The band along the top that carries a frame's index: as high as a twelfth of the picture
// (at least 8 rows), 16 cells across.
int BandRows(int height) { return std::max(height / 12, 8); }

}  // namespace

// The top bit of byte 3, in the header block that opens a DV frame, is set for 625/50. A frame too
// short to hold that byte counts as 525/60 rather than being read past its end.
bool DvFrameIs625(const DvFrame& frame) { return frame.size() > 3 && (frame[3] & 0x80) != 0; }

// ---- Making frames -------------------------------------------------------------------------

DvFrameMaker::DvFrameMaker(bool pal) : pal_(pal) {}
DvFrameMaker::~DvFrameMaker() { Close(); }

// Also cleans up after an Open that stopped halfway: each pointer may still be null, and all end
// up null so Open can run again. The I/O buffer is freed through pb because libavformat may have
// replaced the one Open allocated, and pb goes before the muxer, since avformat_free_context does
// not free it.
void DvFrameMaker::Close() {
  if (mux_ != nullptr) {
    if (mux_->pb != nullptr) {
      av_freep(&mux_->pb->buffer);
      avio_context_free(&mux_->pb);
    }
    avformat_free_context(mux_);
    mux_ = nullptr;
  }
  avcodec_free_context(&video_);
  av_frame_free(&picture_);
  opened_ = false;
}

// The muxer's write callback. Its bytes come in pieces that need not match frames, so they gather
// in pending_ and leave for ready_ one full frame size at a time; a remainder waits for the next
// call. Returning size tells libavformat that everything was taken.
int DvFrameMaker::CollectBytes(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<DvFrameMaker*>(opaque);
  const size_t frameBytes = self->pal_ ? kDvFrameBytes625 : kDvFrameBytes525;
  self->pending_.insert(self->pending_.end(), buf, buf + size);
  while (self->pending_.size() >= frameBytes) {
    self->ready_.emplace_back(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(frameBytes));
    self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(frameBytes));
  }
  return size;
}

// On failure this returns with whatever was already allocated still held; Make calls Close to
// release it.
bool DvFrameMaker::Open(std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (codec == nullptr) {
    *error = "this FFmpeg has no DV encoder";
    return false;
  }
  video_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  if (video_ == nullptr || picture_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  video_->width = 720;
  video_->height = pal_ ? 576 : 480;
  // The encoder picks its DV profile from size, pixel format and time base together, so all of
  // them must be set before avcodec_open2 and must fit one system.
  video_->pix_fmt = pal_ ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  video_->time_base = pal_ ? AVRational{1, 25} : AVRational{1001, 30000};
  int rc = avcodec_open2(video_, codec, nullptr);
  if (rc < 0) {
    *error = "DV encoder: " + AvError(rc);
    return false;
  }
  picture_->format = video_->pix_fmt;
  picture_->width = video_->width;
  picture_->height = video_->height;
  if ((rc = av_frame_get_buffer(picture_, 0)) < 0) {
    *error = AvError(rc);
    return false;
  }
  if ((rc = avformat_alloc_output_context2(&mux_, nullptr, "dv", nullptr)) < 0 || mux_ == nullptr) {
    *error = "DV muxer: " + AvError(rc);
    return false;
  }
  // Creation order fixes the stream numbers: the picture is 0 and the sound 1, and Make stamps its
  // packets with these.
  AVStream* vs = avformat_new_stream(mux_, nullptr);
  AVStream* as = avformat_new_stream(mux_, nullptr);
  if (vs == nullptr || as == nullptr) {
    *error = "out of memory";
    return false;
  }
  avcodec_parameters_from_context(vs->codecpar, video_);
  vs->time_base = video_->time_base;
  // The sound is raw 16-bit stereo PCM, so it needs no encoder and Make fills its packets
  // directly.
  as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  as->codecpar->sample_rate = kAudioRate;
  av_channel_layout_default(&as->codecpar->ch_layout, 2);
  as->time_base = AVRational{1, kAudioRate};
  constexpr int kBufferBytes = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  // Write-only, with no read or seek callback. The context keeps `this`, so the maker must stay at
  // the same address while open.
  mux_->pb = buffer == nullptr ? nullptr : avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &CollectBytes, nullptr);
  if (mux_->pb == nullptr) {
    // Without a context nothing else owns the buffer, so Close could not find it. av_free accepts
    // null, which covers a failed av_malloc too.
    av_free(buffer);
    *error = "out of memory";
    return false;
  }
  if ((rc = avformat_write_header(mux_, nullptr)) < 0) {
    *error = "DV muxer: " + AvError(rc);
    return false;
  }
  // Set only once the header is written, so Make never uses a half-built muxer.
  opened_ = true;
  return true;
}

// Opens encoder and muxer on first use. `index` only affects what is drawn; time stamps and sample
// counts follow made_, so indexes may repeat or jump without upsetting the muxer.
bool DvFrameMaker::Make(int64_t index, DvFrame* out, std::string* error) {
  if (!opened_ && !Open(error)) {
    Close();
    return false;
  }
  // The encoder may still hold a reference to the previous picture's buffers; this gives the
  // picture its own copy before drawing over it.
  int rc = av_frame_make_writable(picture_);
  if (rc < 0) {
    *error = AvError(rc);
    return false;
  }
  // A test picture: luma bars that move with the frame, flat chroma, and the index band.
  const int w = picture_->width, h = picture_->height;
  for (int y = 0; y < h; ++y) {
    // Rows are found through linesize, which may exceed the width because of alignment padding.
    uint8_t* row = picture_->data[0] + static_cast<ptrdiff_t>(y) * picture_->linesize[0];
    // Bars 90 pixels wide step through luma 64, 96, 128 and 160, then repeat. Each index shifts
    // them 8 pixels left: the edge at x = 90 for index 0 is at x = 82 for index 1.
    for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(64 + ((x + index * 8) / 90 % 4) * 32);
  }
  const int band = BandRows(h);
  for (int y = 0; y < band; ++y) {
    uint8_t* row = picture_->data[0] + static_cast<ptrdiff_t>(y) * picture_->linesize[0];
    for (int x = 0; x < w; ++x) {
      // The highest bit is leftmost. Index 5 (binary 101) lights cells 13 and 15, so pixels 585 to
      // 629 and 675 to 719 are bright.
      const int cell = x * kIndexBits / w;
      row[x] = ((index >> (kIndexBits - 1 - cell)) & 1) != 0 ? 235 : 16;
    }
  }
  // 4:2:0 halves the chroma both ways (360 x 288); 4:1:1 quarters the width and keeps all rows
  // (180 x 480).
  const int chromaW = pal_ ? w / 2 : w / 4, chromaH = pal_ ? h / 2 : h;
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < chromaH; ++y) std::memset(picture_->data[p] + static_cast<ptrdiff_t>(y) * picture_->linesize[p], 128, chromaW);
  }
  picture_->pts = made_;

  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) {
    *error = "out of memory";
    return false;
  }
  bool ok = true;
  // The audio first: the muxer makes a frame once it has the picture and its samples.
  const int samples = SamplesOfFrame(pal_, made_);
  // Four bytes a sample: two channels of 16 bits.
  if ((rc = av_new_packet(packet, samples * 4)) >= 0) {
    auto* pcm = reinterpret_cast<int16_t*>(packet->data);
    for (int i = 0; i < samples; ++i) {
      // Counting from samplesWritten_ keeps the 1 kHz tone's phase continuous across frame
      // boundaries.
      const double t = static_cast<double>(samplesWritten_ + i) / kAudioRate;
      const auto v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
      pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    packet->stream_index = 1;
    packet->pts = packet->dts = samplesWritten_;
    packet->duration = samples;
    samplesWritten_ += samples;
    rc = av_write_frame(mux_, packet);
  }
  if (rc < 0) {
    *error = "DV muxer: " + AvError(rc);
    ok = false;
  }
  // The packet can be reused because avcodec_receive_packet releases its old contents first. DV
  // codes each picture by itself, so one picture in gives one packet out.
  if (ok && ((rc = avcodec_send_frame(video_, picture_)) < 0 || (rc = avcodec_receive_packet(video_, packet)) < 0)) {
    *error = "DV encoder: " + AvError(rc);
    ok = false;
  }
  if (ok) {
    packet->stream_index = 0;
    // The muxer's times run on whatever index is drawn in.
    packet->pts = packet->dts = made_++;
    packet->duration = 1;
    // avformat_write_header may have changed the stream's time base, so the encoder's units are
    // converted.
    av_packet_rescale_ts(packet, video_->time_base, mux_->streams[0]->time_base);
    if ((rc = av_write_frame(mux_, packet)) < 0) {
      *error = "DV muxer: " + AvError(rc);
      ok = false;
    }
  }
  av_packet_free(&packet);
  if (!ok) return false;
  // Pushes what libavformat still buffers through CollectBytes; without it the finished frame
  // might not be in ready_ yet.
  avio_flush(mux_->pb);
  if (ready_.empty()) {
    *error = "the DV muxer made no frame";
    return false;
  }
  *out = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return true;
}

// ---- Reading files -------------------------------------------------------------------------

bool ReadDvFile(const std::string& path, std::vector<DvFrame>* frames, bool* pal, std::string* error) {
  // `frames` is emptied even if opening fails, while `pal` is written only once a whole frame
  // turns up.
  frames->clear();
  AVFormatContext* in = nullptr;
  int rc = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *error = AvError(rc);
    return false;
  }
  if ((rc = avformat_find_stream_info(in, nullptr)) < 0) {
    avformat_close_input(&in);
    *error = AvError(rc);
    return false;
  }
  int stream = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    if (in->streams[i]->codecpar->codec_id == AV_CODEC_ID_DVVIDEO) {
      stream = static_cast<int>(i);
      break;
    }
  }
  if (stream < 0) {
    avformat_close_input(&in);
    *error = "no DV stream";
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  bool first = true;
  // The raw DV reader hands out a cut last frame at full size, its tail from the frame before:
  // a frame that reaches past the end of the file is no frame.
  const int64_t fileSize = in->pb != nullptr ? avio_size(in->pb) : -1;
  // A cassette of an hour at most: a file claiming more is refused rather than read into memory.
  constexpr size_t kMaxFrames = 25 * 3600;
  // A read error ends the loop just as the end of the file does, and the frames gathered so far
  // are kept.
  while (packet != nullptr && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == stream) {
      const size_t n = static_cast<size_t>(packet->size);
      // Only whole DIF frames of one system go on the tape.
      const bool inFile = fileSize < 0 || packet->pos < 0 || packet->pos + packet->size <= fileSize;
      // An unknown file size or packet position (negative) passes the check. With a file of one
      // and a half frames, the second packet would end past the file and is dropped.
      if (inFile && (n == kDvFrameBytes625 || n == kDvFrameBytes525)) {
        DvFrame f(packet->data, packet->data + n);
        const bool is625 = n == kDvFrameBytes625;
        if (first) {
          *pal = is625;
          first = false;
        }
        // The first whole frame decides the system. Frames of the other system, and those beyond
        // 90000, are skipped without an error.
        if (is625 == *pal && frames->size() < kMaxFrames) frames->push_back(std::move(f));
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&in);
  if (frames->empty()) {
    *error = "no whole DV frame";
    return false;
  }
  return true;
}

// ---- The tape and its transport ------------------------------------------------------------

DvTape::DvTape(bool pal, std::vector<DvFrame> frames) : pal_(pal), frames_(std::move(frames)), mode_(ED_MODE_STOP) {}

// The caller holds lock_. Nothing moves the head step by step: its place is worked out from the
// anchor, the speed and the time passed, then held between the first and last frame. The tiny
// addition keeps a product such as 11.9999999999 from being floored to 11.
int64_t DvTape::PositionLocked(int64_t now) const {
  const double moved = speed_ * static_cast<double>(now - anchorTime_) / static_cast<double>(FrameTime());
  const double last = frames_.empty() ? 0.0 : static_cast<double>(frames_.size() - 1);
  return static_cast<int64_t>(std::floor(std::clamp(anchorFrame_ + moved, 0.0, last) + 1e-9));
}

// The position must be taken first, while the old anchor and speed still apply; otherwise a change
// of speed would move the head. Any fraction of a frame is dropped.
void DvTape::Reanchor(int64_t now, double speed) {
  anchorFrame_ = static_cast<double>(PositionLocked(now));
  anchorTime_ = now;
  speed_ = speed;
}

void DvTape::SetMode(long mode) {
  const int64_t now = NowIn100ns();
  std::lock_guard<std::mutex> hold(lock_);
  switch (mode) {
    case ED_MODE_PLAY:
      Reanchor(now, 1.0);
      break;
    case ED_MODE_FF:
      Reanchor(now, kWindSpeed);
      break;
    case ED_MODE_REW:
      Reanchor(now, -kWindSpeed);
      break;
    case ED_MODE_STOP:
    case ED_MODE_FREEZE:
      Reanchor(now, 0.0);
      break;
    case ED_MODE_STEP_FWD:
    case ED_MODE_STEP_REV: {
      // One frame either way, and the picture stands there.
      Reanchor(now, 0.0);
      const double last = frames_.empty() ? 0.0 : static_cast<double>(frames_.size() - 1);
      anchorFrame_ = std::clamp(anchorFrame_ + (mode == ED_MODE_STEP_FWD ? 1.0 : -1.0), 0.0, last);
      // A step is reported as a freeze by Mode(), since the head stands still afterwards.
      mode = ED_MODE_FREEZE;
      break;
    }
    default:
      return;  // recorded by the device, moves nothing
  }
  mode_ = mode;
}

long DvTape::Mode() {
  std::lock_guard<std::mutex> hold(lock_);
  return mode_;
}

int64_t DvTape::Position() {
  const int64_t now = NowIn100ns();
  std::lock_guard<std::mutex> hold(lock_);
  return PositionLocked(now);
}

// Speed and mode stay as they are, so a playing tape plays on from the new frame.
void DvTape::Seek(int64_t frame) {
  const int64_t now = NowIn100ns();
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t last = frames_.empty() ? 0 : static_cast<int64_t>(frames_.size()) - 1;
  anchorFrame_ = static_cast<double>(std::clamp<int64_t>(frame, 0, last));
  anchorTime_ = now;
}

// Copies under the lock, so a later Write cannot alter the caller's frame. Outside the tape it
// returns false and leaves `out` alone.
bool DvTape::FrameAt(int64_t index, DvFrame* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int64_t>(frames_.size())) return false;
  *out = frames_[static_cast<size_t>(index)];
  return true;
}

int64_t DvTape::TimeOfFrame(int64_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  // A head that stands or rewinds never reaches a later frame, so no due time exists.
  if (speed_ <= 0) return INT64_MAX;
  // Rounded up so the head has reached the frame by then. When winding, a frame 5 past the anchor
  // is due after half a frame time. The index is not checked against the tape's length.
  return anchorTime_ + static_cast<int64_t>(std::ceil((static_cast<double>(index) - anchorFrame_) *
                                                       static_cast<double>(FrameTime()) / speed_));
}

int64_t DvTape::FrameCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int64_t>(frames_.size());
}

// Copies the whole tape, which is costly for a long one.
std::vector<DvFrame> DvTape::Frames() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_;
}

void DvTape::Write(const DvFrame& frame) {
  const int64_t now = NowIn100ns();
  std::lock_guard<std::mutex> hold(lock_);
  // The head writes where it stands (just past the last frame after writing it); there the
  // tape grows.
  const int64_t size = static_cast<int64_t>(frames_.size());
  // A standing head uses the anchor itself, because PositionLocked stops at the last frame. On a
  // tape of 3 frames with the head at 2, one Write replaces frame 2 and sets the anchor to 3; the
  // next must see 3 to append instead of replacing frame 2 again.
  int64_t next = speed_ == 0 ? static_cast<int64_t>(anchorFrame_) : PositionLocked(now);
  next = std::clamp<int64_t>(next, 0, size);
  if (next < size) {
    frames_[static_cast<size_t>(next)] = frame;
  } else {
    frames_.push_back(frame);
  }
  anchorFrame_ = static_cast<double>(next + 1);
  anchorTime_ = now;
  // From here each Write moves the head exactly one frame, however much time passes between
  // frames.
  speed_ = 0;
}

}  // namespace zel_platform
