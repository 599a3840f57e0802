// tv_mpeg2_card.cpp — the MPEG-2 card's program-stream encoder (see tv_mpeg2_card.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "devices/tv_mpeg2_card.h"

#include <vector>

namespace zel_platform {

namespace {

// Turns bottom-up BGR24 pictures into MPEG-2 program-stream bytes in memory. Open has to succeed
// before Encode is called, as it builds the codec, muxer, frame and scaler that Encode uses. Each
// Encode converts one picture to YUV 4:2:0, sends it through codec and muxer, and hands over the
// bytes that the Write callback gathered in written_. Nothing here locks, so calls on one encoder
// must not overlap.
constexpr int kAvioBufferBytes = 4096;

class ProgramStreamEncoder : public FrameEncoder {
 public:
  // Also cleans up after an Open that stopped halfway, hence the null tests. The trailer comes
  // first because it still writes through pb into written_; those last bytes go with the object.
  ~ProgramStreamEncoder() override {
    if (mux_ != nullptr) {
      if (headerWritten_) av_write_trailer(mux_);
      if (mux_->pb != nullptr) {
        // avformat_free_context leaves a caller's pb alone, and avio_context_free does not free
        // the buffer. The buffer is taken from pb because FFmpeg may have replaced the one Open
        // allocated.
        av_freep(&mux_->pb->buffer);
        avio_context_free(&mux_->pb);
      }
      avformat_free_context(mux_);
    }
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
  }

  bool Open(const CaptureFormat& f) {
    width_ = f.width;
    height_ = f.height;
    // A rate of 0 would put a zero denominator into the time base.
    fps_ = std::max(f.fps, 1);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    // The DVD flavour of the MPEG-2 program stream: MPEG-2 pack headers.
    if (encoder == nullptr || avformat_alloc_output_context2(&mux_, nullptr, "vob", nullptr) < 0) return false;
    codec_ = avcodec_alloc_context3(encoder);
    if (codec_ == nullptr) return false;
    codec_->width = width_;
    codec_->height = height_;
    codec_->time_base = AVRational{1, fps_};
    codec_->framerate = AVRational{fps_, 1};
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->bit_rate = 4000000;
    codec_->rc_buffer_size = 1835008;  // the VBV a DVD player allows
    codec_->rc_max_rate = 9000000;
    codec_->gop_size = 12;
    codec_->max_b_frames = 0;  // each picture leaves the encoder as it goes in
    if (avcodec_open2(codec_, encoder, nullptr) < 0) return false;
    AVStream* st = avformat_new_stream(mux_, nullptr);
    if (st == nullptr || avcodec_parameters_from_context(st->codecpar, codec_) < 0) return false;
    // Only a hint: writing the header may settle on another time base, which is why Encode
    // rescales each packet.
    st->time_base = codec_->time_base;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
    if (buffer == nullptr) return false;
    mux_->pb = avio_alloc_context(buffer, kAvioBufferBytes, 1, this, nullptr, &ProgramStreamEncoder::Write, nullptr);
    if (mux_->pb == nullptr) {
      av_free(buffer);
      return false;
    }
    mux_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    mux_->max_delay = 700000;  // microseconds the packs run ahead of decoding, as on a DVD
    if (avformat_write_header(mux_, nullptr) < 0) return false;
    // The destructor may write a trailer only after a header that succeeded.
    headerWritten_ = true;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) return false;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    if (av_frame_get_buffer(frame_, 0) < 0) return false;
    sws_ = sws_getContext(width_, height_, AV_PIX_FMT_BGR24, width_, height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                          nullptr, nullptr);
    return sws_ != nullptr;
  }

  HRESULT Encode(const CapturedFrame& picture, std::vector<BYTE>* out) override {
    // DIB rows are padded to four bytes: a width of 322 needs 966 bytes and takes 968.
    const int stride = (width_ * 3 + 3) & ~3;
    if (picture.bytes.size() < static_cast<size_t>(stride) * height_) return E_FAIL;
    // The encoder may still hold a reference to the last picture's buffer, so the frame gets its
    // own before sws_scale overwrites it.
    if (av_frame_make_writable(frame_) < 0) return E_FAIL;
    // A DIB is bottom-up: read from its last row backwards.
    const uint8_t* src[4] = {picture.bytes.data() + static_cast<size_t>(stride) * (height_ - 1), nullptr, nullptr, nullptr};
    const int srcStride[4] = {-stride, 0, 0, 0};
    sws_scale(sws_, src, srcStride, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = next_++;
    if (avcodec_send_frame(codec_, frame_) < 0) return E_FAIL;
    for (;;) {
      const int r = avcodec_receive_packet(codec_, packet_);
      // The encoder wants the next picture: the normal way out of the loop.
      if (r == AVERROR(EAGAIN)) break;
      if (r < 0) return E_FAIL;
      packet_->stream_index = 0;
      av_packet_rescale_ts(packet_, codec_->time_base, mux_->streams[0]->time_base);
      const int w = av_write_frame(mux_, packet_);
      av_packet_unref(packet_);
      if (w < 0) return E_FAIL;
    }
    // Bytes still in the avio buffer must reach written_ before the swap, or they would arrive
    // with the next picture. Whatever the caller had in out is discarded.
    avio_flush(mux_->pb);
    out->swap(written_);
    written_.clear();
    return S_OK;
  }

 private:
  static int Write(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<ProgramStreamEncoder*>(opaque);
    self->written_.insert(self->written_.end(), buf, buf + size);
    return size;
  }

  int width_ = 0, height_ = 0, fps_ = 25;
  AVFormatContext* mux_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  bool headerWritten_ = false;
  int64_t next_ = 0;
  std::vector<BYTE> written_;  // what the muxer wrote since the last picture
};

}  // namespace

std::unique_ptr<FrameEncoder> MakeProgramStreamEncoder(const CaptureFormat& f) {
  auto encoder = std::make_unique<ProgramStreamEncoder>();
  if (!encoder->Open(f)) return nullptr;
  return encoder;
}

}  // namespace zel_platform
