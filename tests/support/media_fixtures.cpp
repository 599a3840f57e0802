// media_fixtures.cpp — the fixture writers of media_fixtures.h on libavformat/libavcodec.
#include "support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// libx265 keeps a little memory of its own to the end of the process (FFmpeg never calls its
// cleanup); the leak checker of the sanitizer builds is told it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace zel_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills a local buffer and returns it as a string, so no storage is shared between calls.
std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// Closes the file before freeing the context, because pb is reached through the context. Muxers
// flagged AVFMT_NOFILE do their own I/O, so their pb is left alone. Since this runs on early
// returns as well, a writer that fails halfway needs no cleanup of its own.
struct FormatCloser {
  void operator()(AVFormatContext* oc) const {
    if (oc == nullptr) return;
    if (oc->pb != nullptr && (oc->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// FFmpeg's free functions take the address of a pointer in order to null it. Here that is only the
// deleter's own copy; unique_ptr looks after the stored one.
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

// Opens a muxer on path; null with `error` set when FFmpeg cannot.
FormatPtr OpenOutput(const std::filesystem::path& path, const std::string& container, std::string* error,
                     bool* missing) {
  // The allocation can fail for several reasons. *missing becomes true only when no muxer has that
  // name, and the writers then report the file as skipped instead of failed.
  AVFormatContext* raw = nullptr;
  int err = avformat_alloc_output_context2(&raw, nullptr, container.c_str(), path.c_str());
  if (err < 0 || raw == nullptr) {
    *missing = av_guess_format(container.c_str(), nullptr, nullptr) == nullptr;
    *error = "no muxer " + container + ": " + AvError(err);
    return nullptr;
  }
  // From here the context has an owner, so a failing avio_open below releases it on return.
  FormatPtr oc(raw);
  if ((oc->oformat->flags & AVFMT_NOFILE) == 0) {
    err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
      *error = "cannot create " + path.string() + ": " + AvError(err);
      return nullptr;
    }
  }
  return oc;
}

// One RGB24 picture of the pattern, top-down, tightly packed; followed by the padding that
// libswscale's vector code may read past the last row.
std::vector<uint8_t> PatternPicture(int frame, const VideoSpec& v) {
  // In moving mode the channels are ramps that wrap at 256: in frame 10, pixel (250, 0) gets red
  // 250 + 40 = 290, stored as 34, green 20 and blue 125 + 30 = 155. Otherwise the pixel comes from
  // PatternPixel.
  const int width = v.width, height = v.height;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3 + AV_INPUT_BUFFER_PADDING_SIZE);
  for (int y = 0; y < height; ++y) {
    uint8_t* d = &rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x, d += 3) {
      if (v.moving) {
        d[0] = static_cast<uint8_t>(x + 4 * frame);
        d[1] = static_cast<uint8_t>(y + 2 * frame);
        d[2] = static_cast<uint8_t>((x + y) / 2 + 3 * frame);
        continue;
      }
      Rgb p = PatternPixel(frame, x, y, width, height);
      d[0] = p.r;
      d[1] = p.g;
      d[2] = p.b;
    }
  }
  // Drawn last so that it covers the pattern. The band carries the frame number in binary, one
  // cell per bit, white for 1 and black for 0, which FrameNumberOf reads back.
  if (v.numbered) {
    const int band = std::min(FrameNumberBandRows(height), height);
    for (int y = 0; y < band; ++y) {
      uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
      for (int x = 0; x < width; ++x) {
        // Splits the row into kFrameNumberBits cells of nearly equal width. Cell 0, at the left
        // edge, shows the highest bit.
        const int cell = x * kFrameNumberBits / width;
        const bool one = ((frame >> (kFrameNumberBits - 1 - cell)) & 1) != 0;
        std::memset(row + static_cast<size_t>(x) * 3, one ? 255 : 0, 3);
      }
    }
  }
  return rgb;
}

// The PCM of samples [first, first + count) of every channel, interleaved.
std::vector<int16_t> PatternPcm(int64_t first, int count, int channels, int sampleRate) {
  // A sample depends only on its absolute index, so pieces of any size join without a seam. In
  // stereo, sample i of channel 1 is stored at 2 * i + 1.
  std::vector<int16_t> pcm(static_cast<size_t>(count) * channels);
  for (int i = 0; i < count; ++i) {
    for (int ch = 0; ch < channels; ++ch)
      pcm[static_cast<size_t>(i) * channels + ch] = PatternSample(first + i, ch, sampleRate);
  }
  return pcm;
}

// The parameters are filled in by hand because no encoder is opened for PCM; the samples go
// straight into packets. A block is one sample of every channel: 4 bytes in stereo, which at 44100
// Hz makes 1411200 bits per second.
AVStream* AddPcmStream(AVFormatContext* oc, const AudioSpec& audio) {
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (st == nullptr) return nullptr;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_PCM_S16LE;
  par->sample_rate = audio.sampleRate;
  av_channel_layout_default(&par->ch_layout, audio.channels);
  par->bits_per_coded_sample = 16;
  par->block_align = 2 * audio.channels;
  par->bit_rate = static_cast<int64_t>(audio.sampleRate) * audio.channels * 16;
  // Only a proposal: avformat_write_header may pick another time base, which is why packets are
  // rescaled to st->time_base when they are written.
  st->time_base = AVRational{1, audio.sampleRate};
  return st;
}

// Timestamps start out counted in samples: pts is the index of the first one and duration is their
// number. The interleaving writer takes over the packet's data, so PacketPtr then frees just the
// empty packet. A negative result is an FFmpeg error.
int WritePcmPacket(AVFormatContext* oc, AVStream* st, const AudioSpec& audio, int64_t first, int count) {
  std::vector<int16_t> pcm = PatternPcm(first, count, audio.channels, audio.sampleRate);
  PacketPtr pkt(av_packet_alloc());
  const int bytes = static_cast<int>(pcm.size() * sizeof(int16_t));
  int err = av_new_packet(pkt.get(), bytes);
  if (err < 0) return err;
  std::memcpy(pkt->data, pcm.data(), bytes);
  pkt->stream_index = st->index;
  pkt->pts = pkt->dts = first;
  pkt->duration = count;
  pkt->flags = AV_PKT_FLAG_KEY;
  av_packet_rescale_ts(pkt.get(), AVRational{1, audio.sampleRate}, st->time_base);
  return av_interleaved_write_frame(oc, pkt.get());
}

// An uncompressed video stream: codec tag 0 is BI_RGB, else the FOURCC of a YUV layout.
AVStream* AddRawVideoStream(AVFormatContext* oc, unsigned tag, AVPixelFormat format, int bits, const VideoSpec& video) {
  // bits is the average per pixel over all planes: 24 for BGR, 16 for 4:2:2 and 12 for 4:2:0. With
  // a time base of one frame, frame n has the timestamp n.
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (st == nullptr) return nullptr;
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->codec_tag = tag;
  par->format = format;
  par->bits_per_coded_sample = bits;
  par->width = video.width;
  par->height = video.height;
  st->time_base = AVRational{1, video.fps};
  st->avg_frame_rate = AVRational{video.fps, 1};
  return st;
}

// Writes pkt as uncompressed frame n (each one a key frame) of a stream at fps.
int WriteRawFrame(AVFormatContext* oc, AVStream* st, AVPacket* pkt, int n, int fps) {
  // Uncompressed frames are never reordered, so pts and dts are equal. Must run after the header
  // is written, when st->time_base is final: frame 3 at 25 fps becomes 120 if the muxer settled on
  // 1/1000.
  pkt->stream_index = st->index;
  pkt->pts = pkt->dts = n;
  pkt->duration = 1;
  pkt->flags = AV_PKT_FLAG_KEY;
  av_packet_rescale_ts(pkt, AVRational{1, fps}, st->time_base);
  return av_interleaved_write_frame(oc, pkt);
}

// Keeps the rest of the description, so the result still names the path and the codecs that were
// asked for. skipped marks something this FFmpeg cannot provide, as opposed to an error while
// writing.
MediaFile Failed(MediaFile f, std::string error, bool skipped = false) {
  f.written = false;
  f.skipped = skipped;
  f.error = std::move(error);
  return f;
}

// ---- Encoding --------------------------------------------------------------------------------

struct Encoder {
  CodecPtr ctx;
  // Belongs to the AVFormatContext, which frees it; only ctx is owned here.
  AVStream* stream = nullptr;
  int packets = 0;  // written to the file
};

// Opens an encoder by name and adds its stream; false with *skipped when the encoder is absent.
bool OpenVideoEncoder(AVFormatContext* oc, const std::string& name, const VideoSpec& v, Encoder* enc,
                      std::string* error, bool* skipped) {
  // Which encoders exist depends on how FFmpeg was built, so an absent one leads to a skip. The
  // type check also turns away a name that belongs to an audio encoder.
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
    *skipped = true;
    *error = "no video encoder " + name;
    return false;
  }
  // Zero is a definite no. A negative answer means the muxer cannot tell, and the attempt goes on;
  // avformat_write_header then has the last word.
  if (avformat_query_codec(oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
    *skipped = true;
    *error = name + " cannot go into " + oc->oformat->name;
    return false;
  }
  enc->ctx.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = enc->ctx.get();
  c->width = v.width;
  c->height = v.height;
  c->time_base = AVRational{1, v.fps};
  c->framerate = AVRational{v.fps, 1};
  // Key frames are at most 10 frames apart, which gives seeks a target inside a short file.
  // Without B-frames the packets leave the encoder in display order.
  c->gop_size = 10;
  c->max_b_frames = 0;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // A 4:2:0 format is taken wherever it stands in the encoder's list, and the first entry stays
  // only when neither one occurs. The list ends with AV_PIX_FMT_NONE.
  if (codec->pix_fmts != nullptr) {
    c->pix_fmt = codec->pix_fmts[0];
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
      if (*p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_YUVJ420P) {
        c->pix_fmt = *p;
        break;
      }
    }
  }
  // Small pictures at a generous quality, so that a decoded frame stays close to the pattern.
  c->bit_rate = 2000000;
  // Asks for constant quality. global_quality is measured in lambda units, so FF_QP2LAMBDA * 2
  // stands for a quantiser of 2, where lower is better.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * 2;
  // x264 takes its quality through a private option; a lower crf is closer to the source, and its
  // default is 23.
  if (name == "libx264") av_opt_set(c->priv_data, "crf", "12", 0);
  if (name == "libtheora") c->global_quality = FF_QP2LAMBDA * 10;  // its scale runs the other way: 10 is best
  // JPEG uses the full 0 to 255 range, which matches the full-range conversion in
  // EncodeVideoFrame.
  if (name == "mjpeg") c->color_range = AVCOL_RANGE_JPEG;
  // Some containers, MP4 among them, store the codec headers once in the file header and not in
  // the stream. The flag has to be set before avcodec_open2, which produces those headers.
  if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    *error = "cannot open " + name + ": " + AvError(err);
    return false;
  }
  enc->stream = avformat_new_stream(oc, nullptr);
  // Copied after the open, because the codec headers and the final settings exist only then.
  avcodec_parameters_from_context(enc->stream->codecpar, c);
  enc->stream->time_base = c->time_base;
  enc->stream->avg_frame_rate = c->framerate;
  return true;
}

// The spec is both input and output: sampleRate may change to a rate the encoder supports.
// WriteCompressed passes its result's own spec, so the samples generated later and the description
// given to the test both use the real rate.
bool OpenAudioEncoder(AVFormatContext* oc, const std::string& name, AudioSpec* a, Encoder* enc, std::string* error,
                      bool* skipped) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
    *skipped = true;
    *error = "no audio encoder " + name;
    return false;
  }
  if (avformat_query_codec(oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
    *skipped = true;
    *error = name + " cannot go into " + oc->oformat->name;
    return false;
  }
  enc->ctx.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = enc->ctx.get();
  // The encoder's first format is taken as it is, often planar float; EncodeAudioFrame converts
  // the 16-bit pattern to it.
  c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (codec->supported_samplerates != nullptr) {
    // Keeps the requested rate if the zero-terminated list has it, else takes the first entry. A
    // request for 44100 against 48000, 24000, 16000 gives 48000. The sample count is left
    // unchanged, so 22050 samples then last about 0.46 s instead of 0.5 s.
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
      if (*r == a->sampleRate) best = *r;
    }
    a->sampleRate = best;
  }
  c->sample_rate = a->sampleRate;
  av_channel_layout_default(&c->ch_layout, a->channels);
  c->bit_rate = 128000;
  c->time_base = AVRational{1, a->sampleRate};
  if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    *error = "cannot open " + name + ": " + AvError(err);
    return false;
  }
  enc->stream = avformat_new_stream(oc, nullptr);
  avcodec_parameters_from_context(enc->stream->codecpar, c);
  enc->stream->time_base = c->time_base;
  return true;
}

// Sends one frame (null: flush) and writes every packet the encoder gives back.
int EncodeAndWrite(AVFormatContext* oc, Encoder* enc, AVFrame* frame) {
  // One frame can yield no packet, one or several, so the encoder is drained after every send;
  // this also keeps it ready to accept the next frame.
  int err = avcodec_send_frame(enc->ctx.get(), frame);
  if (err < 0) return err;
  PacketPtr pkt(av_packet_alloc());
  for (;;) {
    err = avcodec_receive_packet(enc->ctx.get(), pkt.get());
    // EAGAIN means the encoder wants more input, EOF that a flush is complete. Both are the normal
    // way out of the loop.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
    if (err < 0) return err;
    pkt->stream_index = enc->stream->index;
    av_packet_rescale_ts(pkt.get(), enc->ctx->time_base, enc->stream->time_base);
    // Counted before the write, which takes the data out of pkt. WriteCompressed reports this
    // number as the file's frame count.
    if (pkt->size > 0) ++enc->packets;  // an empty packet repeats the last frame (Theora)
    err = av_interleaved_write_frame(oc, pkt.get());
    if (err < 0) return err;
  }
}

// Feeds the pattern picture n to the video encoder.
int EncodeVideoFrame(AVFormatContext* oc, Encoder* enc, const VideoSpec& v, int n) {
  // Draws the picture as RGB, lets libswscale convert it to the encoder's pixel format and sends
  // it with pts n, which is right because the encoder's time base is 1 / fps.
  AVCodecContext* c = enc->ctx.get();
  FramePtr frame(av_frame_alloc());
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  // Sizes the planes from the format, width and height, so those three must be set first.
  int err = av_frame_get_buffer(frame.get(), 0);
  if (err < 0) return err;
  std::vector<uint8_t> rgb = PatternPicture(n, v);
  // The JPEG pixel format is the plain one at full range; the scaler wants it said that way.
  const bool jpeg = c->pix_fmt == AV_PIX_FMT_YUVJ420P;
  SwsContext* sws = sws_getContext(v.width, v.height, AV_PIX_FMT_RGB24, c->width, c->height,
                                   jpeg ? AV_PIX_FMT_YUV420P : c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws == nullptr) return AVERROR(EINVAL);
  // Reads the current settings back so that just one of them changes: the 1 passed for the
  // destination range means full range.
  if (jpeg) {
    int *inv = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(sws, inv, srcRange, table, 1, brightness, contrast, saturation);
  }
  const uint8_t* src[1] = {rgb.data()};
  const int srcStride[1] = {v.width * 3};
  sws_scale(sws, src, srcStride, 0, v.height, frame->data, frame->linesize);
  sws_freeContext(sws);
  frame->pts = n;
  return EncodeAndWrite(oc, enc, frame.get());
}

// Feeds pattern samples [first, first + count) to the audio encoder.
int EncodeAudioFrame(AVFormatContext* oc, Encoder* enc, const AudioSpec& a, int64_t first, int count, int frameSize) {
  // Generates the samples, converts them to the encoder's format and sends them as one frame.
  // count may be below frameSize only for the last piece of the audio.
  AVCodecContext* c = enc->ctx.get();
  FramePtr frame(av_frame_alloc());
  frame->format = c->sample_fmt;
  frame->sample_rate = c->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
  // The buffer always holds a whole frame. With 22050 samples in frames of 1024, 21 frames carry
  // 21504 samples, and the last one holds 546 real samples and 478 of silence.
  frame->nb_samples = frameSize;
  int err = av_frame_get_buffer(frame.get(), 0);
  if (err < 0) return err;
  std::vector<int16_t> pcm = PatternPcm(first, count, a.channels, a.sampleRate);
  pcm.resize(static_cast<size_t>(frameSize) * a.channels, 0);  // a short last frame is padded with silence
  SwrContext* swr = nullptr;
  AVChannelLayout in;
  av_channel_layout_default(&in, a.channels);
  // Changes only the sample format. Both rates are equal because OpenAudioEncoder already adjusted
  // a.sampleRate, so frameSize samples in give frameSize samples out with none held back in the
  // resampler.
  err = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &in, AV_SAMPLE_FMT_S16, a.sampleRate, 0,
                            nullptr);
  if (err < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return err < 0 ? err : AVERROR(EINVAL);
  }
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pcm.data())};
  err = swr_convert(swr, frame->data, frameSize, src, frameSize);
  swr_free(&swr);
  if (err < 0) return err;
  // An encoder with this capability is told the true length of the last frame; the others encode
  // the padding as sound.
  if ((c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0) frame->nb_samples = count;
  // The encoder's priming samples would come out before 0 and make the muxer shift every
  // stream; starting the audio after them keeps the video's frame n at n / fps.
  frame->pts = first + c->initial_padding;
  return EncodeAndWrite(oc, enc, frame.get());
}

// The file's metadata and chapters; the context frees them with itself.
bool AddTags(AVFormatContext* oc, const MediaTags& tags) {
  // Called before avformat_write_header, which passes the tags and chapters on to the muxer.
  for (const auto& [key, value] : tags.metadata) {
    if (av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0) < 0) return false;
  }
  for (const MediaChapter& c : tags.chapters) {
    // Uses FFmpeg's allocator because avformat_free_context releases the array and its entries.
    // The grown array is stored at once since the old pointer may be dead, while nb_chapters rises
    // only when an entry is in place; a failure in between leaves the context fit to be freed.
    auto* grown = static_cast<AVChapter**>(av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*)));
    if (grown == nullptr) return false;
    oc->chapters = grown;
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (chapter == nullptr) return false;
    chapter->id = oc->nb_chapters + 1;
    // Chapter times are in milliseconds: a start of 1500 lies at 1.5 s.
    chapter->time_base = AVRational{1, 1000};
    chapter->start = c.startMs;
    chapter->end = c.endMs;
    oc->chapters[oc->nb_chapters++] = chapter;
    if (av_dict_set(&chapter->metadata, "title", c.title.c_str(), 0) < 0) return false;
  }
  return true;
}

}  // namespace

// ---- Patterns --------------------------------------------------------------------------------

Rgb PatternQuadrant(int frame, int quadrant) {
  // Red tells the frame, green and blue tell the quadrant. Red stays within 30 to 219 and repeats
  // after 190 frames, because 7 and 190 share no factor: frame 0 has 30, frame 1 has 37. Quadrant
  // 3 has green 190 and blue 65.
  return Rgb{static_cast<uint8_t>(30 + (frame * 7) % 190), static_cast<uint8_t>(40 + quadrant * 50),
             static_cast<uint8_t>(200 - quadrant * 45)};
}

// Quadrants run 0 and 1 along the top, 2 and 3 along the bottom. The small blue ramp makes a
// shifted column visible to an exact comparison, and with a maximum of 207 it cannot overflow. In
// a 4 x 4 picture, pixel (3, 2) lies in quadrant 3 and has blue 65 + 3 = 68.
Rgb PatternPixel(int frame, int x, int y, int width, int height) {
  const int quadrant = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
  Rgb p = PatternQuadrant(frame, quadrant);
  p.b = static_cast<uint8_t>(p.b + x % 8);
  return p;
}

// Tries the frame numbers in ascending order and returns the first whose pattern fits, or -1 when
// none does. The input is tightly packed BGR with the top row first, hence px[2] for red. One
// mismatch ends both pixel loops for that number.
int PatternFrameOf(const uint8_t* frame, int width, int height, int frames, bool lossy) {
  for (int n = 0; n < frames; ++n) {
    bool all = true;
    for (int y = 0; y < height && all; ++y) {
      for (int x = 0; x < width && all; ++x) {
        const uint8_t* px = &frame[(static_cast<size_t>(y) * width + x) * 3];
        if (lossy) {
          // Looks at the quadrant centres only, away from the borders where a codec mixes colours.
          // In a 64 x 48 picture these are x 16 and 48 and y 12 and 36. Both sides must be at
          // least 2 pixels, as halves of them are used as divisors.
          const bool middle = (x % (width / 2)) == width / 4 && (y % (height / 2)) == height / 4;
          if (!middle) continue;
          const Rgb want = PatternQuadrant(n, (y >= height / 2) * 2 + (x >= width / 2));
          all = std::abs(px[2] - want.r) < 24 && std::abs(px[1] - want.g) < 24 && std::abs(px[0] - want.b) < 24;
        } else {
          const Rgb want = PatternPixel(n, x, y, width, height);
          all = px[2] == want.r && px[1] == want.g && px[0] == want.b;
        }
      }
    }
    if (all) return n;
  }
  return -1;
}

// Reads back the band drawn by PatternPicture. top points at the picture's top row, so a bottom-up
// buffer is read with a negative stride. Only the first three bytes of a pixel count, and their
// order does not matter because they are averaged.
int FrameNumberOf(const uint8_t* top, int width, int height, std::ptrdiff_t stride, int bytesPerPixel) {
  if (top == nullptr || width < kFrameNumberBits || height <= 0) return -1;
  // The middle of each cell, halfway down the band: away from the edges a codec blurs.
  const uint8_t* row = top + stride * (std::min(FrameNumberBandRows(height), height) / 2);
  int n = 0;
  for (int cell = 0; cell < kFrameNumberBits; ++cell) {
    // The centre of the cell: if 16 cells shared 160 pixels, cell 0 would be read at x = 5 and
    // cell 1 at x = 15.
    const int x = (2 * cell + 1) * width / (2 * kFrameNumberBits);
    const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
    const int level = (p[0] + p[1] + p[2]) / 3;
    // A grey cell is neither 0 nor 1, as when two frames are blended, so no number is reported
    // instead of a wrong one.
    if (level > 64 && level < 192) return -1;
    // Highest bit first, the order in which the cells were drawn: bright, dark, bright takes n
    // through 1, 2 and 5.
    n = (n << 1) | (level >= 192 ? 1 : 0);
  }
  return n;
}

// A 441 Hz sine with a peak of 8000, about a quarter of the 16-bit range. Each channel is shifted
// by 1.5 radians so that swapped channels can be noticed. At 44100 Hz a period is 100 samples:
// channel 0 is 0 at n = 0 and 8000 at n = 25.
int16_t PatternSample(int64_t n, int channel, int sampleRate) {
  const double t = static_cast<double>(n) / sampleRate;
  return static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * kPi * 441.0 * t + channel * 1.5)));
}

// ---- Writers ---------------------------------------------------------------------------------

MediaFile WriteUncompressedAvi(const std::filesystem::path& dir, const std::string& name, const VideoSpec& video,
                               bool withAudio, const AudioSpec& audio, bool topDown) {
  // The description is filled in before any work, so a failed result still says what was
  // attempted.
  MediaFile f;
  f.path = dir / name;
  f.hasVideo = true;
  f.videoCodec = "rawvideo";
  f.video = video;
  f.hasAudio = withAudio;
  if (withAudio) {
    f.audioCodec = "pcm_s16le";
    f.audio = audio;
  }
  std::string error;
  bool missing = false;
  FormatPtr oc = OpenOutput(f.path, "avi", &error, &missing);
  if (oc == nullptr) return Failed(f, error, missing);

  AVStream* vs = AddRawVideoStream(oc.get(), 0 /* BI_RGB */, AV_PIX_FMT_BGR24, 24, video);
  AVCodecParameters* par = vs->codecpar;
  // Tells the muxer that our rows are bottom-up, so it writes a positive biHeight as Windows
  // does for RGB (without it FFmpeg declares the frames top-down).
  static const char kBottomUp[] = "BottomUp";
  if (!topDown) {
    // Comes from FFmpeg's allocator because the stream parameters free it. sizeof includes the
    // terminating zero, so nine bytes are stored, followed by zeroed padding.
    par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof kBottomUp + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, kBottomUp, sizeof kBottomUp);
    par->extradata_size = sizeof kBottomUp;
  }
  AVStream* as = withAudio ? AddPcmStream(oc.get(), audio) : nullptr;

  int err = avformat_write_header(oc.get(), nullptr);
  if (err < 0) return Failed(f, "avi header: " + AvError(err));

  // DIB rows are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and occupies 32.
  const int stride = ((video.width * 3) + 3) & ~3;
  int64_t audioWritten = 0;
  for (int n = 0; n < video.frames; ++n) {
    std::vector<uint8_t> top = PatternPicture(n, video);
    PacketPtr pkt(av_packet_alloc());
    err = av_new_packet(pkt.get(), stride * video.height);
    if (err < 0) return Failed(f, AvError(err));
    // Clears the row padding too, which the pixel loop does not touch.
    std::memset(pkt->data, 0, pkt->size);
    for (int row = 0; row < video.height; ++row) {
      // DIB row 0 is the bottom row of the picture (the top one when top-down); pixels are BGR.
      const int line = topDown ? row : video.height - 1 - row;
      const uint8_t* src = &top[static_cast<size_t>(line) * video.width * 3];
      uint8_t* dst = pkt->data + static_cast<size_t>(row) * stride;
      for (int x = 0; x < video.width; ++x) {
        dst[x * 3 + 0] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3 + 0];
      }
    }
    err = WriteRawFrame(oc.get(), vs, pkt.get(), n, video.fps);
    if (err < 0) return Failed(f, "video frame: " + AvError(err));
    // Each video frame is followed by the audio up to its end, so both streams advance together.
    // At 44100 Hz and 30 fps frame 0 goes up to sample 1470 and frame 1 up to 2940. The limit is
    // worked out from the start each time, so rounding does not add up.
    if (as != nullptr) {
      // The audio that belongs to this frame's interval.
      const int64_t until =
          std::min<int64_t>(audio.samples, (static_cast<int64_t>(n) + 1) * audio.sampleRate / video.fps);
      // The last frame takes all the samples that are left, so audio longer than the picture is
      // kept whole.
      const bool last = n + 1 == video.frames;
      const int64_t end = last ? audio.samples : until;
      if (end > audioWritten) {
        err = WritePcmPacket(oc.get(), as, audio, audioWritten, static_cast<int>(end - audioWritten));
        if (err < 0) return Failed(f, "audio: " + AvError(err));
        audioWritten = end;
      }
    }
  }
  err = av_write_trailer(oc.get());
  if (err < 0) return Failed(f, "avi trailer: " + AvError(err));
  // Set only after the trailer, where the muxer writes the index and completes the sizes in the
  // headers.
  f.written = true;
  return f;
}

MediaFile WriteYuvAvi(const std::filesystem::path& dir, const std::string& name, const std::string& fourcc,
                      const VideoSpec& video) {
  MediaFile f;
  f.path = dir / name;
  f.hasVideo = true;
  f.videoCodec = "rawvideo";
  f.video = video;
  struct Layout {
    const char* fourcc;
    AVPixelFormat format;
    int bits;
  };
  // Three names share one pixel format. I420 and IYUV differ only in the tag, while YV12 also
  // swaps its two chroma planes, which is handled in the frame loop.
  static const Layout kLayouts[] = {{"YUY2", AV_PIX_FMT_YUYV422, 16}, {"UYVY", AV_PIX_FMT_UYVY422, 16},
                                    {"I420", AV_PIX_FMT_YUV420P, 12}, {"IYUV", AV_PIX_FMT_YUV420P, 12},
                                    {"YV12", AV_PIX_FMT_YUV420P, 12}, {"NV12", AV_PIX_FMT_NV12, 12}};
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts) {
    if (fourcc == l.fourcc) layout = &l;
  }
  if (layout == nullptr || fourcc.size() != 4) return Failed(f, "no YUV layout " + fourcc);
  std::string error;
  bool missing = false;
  FormatPtr oc = OpenOutput(f.path, "avi", &error, &missing);
  if (oc == nullptr) return Failed(f, error, missing);
  AVStream* vs = AddRawVideoStream(oc.get(), MKTAG(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), layout->format,
                                   layout->bits, video);
  int err = avformat_write_header(oc.get(), nullptr);
  // A header the muxer refuses for this tag counts as skipped, unlike the header failure in
  // WriteUncompressedAvi.
  if (err < 0) return Failed(f, "avi header with " + fourcc + ": " + AvError(err), true);

  FramePtr picture(av_frame_alloc());
  picture->format = layout->format;
  picture->width = video.width;
  picture->height = video.height;
  if ((err = av_frame_get_buffer(picture.get(), 0)) < 0) return Failed(f, AvError(err));
  SwsContext* sws = sws_getContext(video.width, video.height, AV_PIX_FMT_RGB24, video.width, video.height,
                                   layout->format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws == nullptr) return Failed(f, "no scaler to " + fourcc);
  // An alignment of 1 leaves no gaps between rows: a 64 x 48 picture in 4:2:0 takes 3072 + 2 * 768
  // = 4608 bytes.
  const int size = av_image_get_buffer_size(layout->format, video.width, video.height, 1);
  // Errors leave the loop through err instead of returning, because sws has no owning pointer and
  // must reach sws_freeContext below.
  for (int n = 0; n < video.frames && err >= 0; ++n) {
    std::vector<uint8_t> rgb = PatternPicture(n, video);
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {video.width * 3};
    sws_scale(sws, src, srcStride, 0, video.height, picture->data, picture->linesize);
    uint8_t* planes[4] = {picture->data[0], picture->data[1], picture->data[2], nullptr};
    int strides[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2], 0};
    // YV12 stores V before U. The copy writes the planes in index order, so swapping the pointers
    // is enough, provided the strides move with them.
    if (fourcc == "YV12") {
      std::swap(planes[1], planes[2]);
      std::swap(strides[1], strides[2]);
    }
    PacketPtr pkt(av_packet_alloc());
    if ((err = av_new_packet(pkt.get(), size)) < 0) break;
    av_image_copy_to_buffer(pkt->data, size, planes, strides, layout->format, video.width, video.height, 1);
    err = WriteRawFrame(oc.get(), vs, pkt.get(), n, video.fps);
  }
  sws_freeContext(sws);
  if (err < 0) return Failed(f, "video frame: " + AvError(err));
  err = av_write_trailer(oc.get());
  if (err < 0) return Failed(f, "avi trailer: " + AvError(err));
  f.written = true;
  return f;
}

MediaFile WritePcmWav(const std::filesystem::path& dir, const std::string& name, const AudioSpec& audio) {
  MediaFile f;
  f.path = dir / name;
  f.hasAudio = true;
  f.audioCodec = "pcm_s16le";
  f.audio = audio;
  std::string error;
  bool missing = false;
  FormatPtr oc = OpenOutput(f.path, "wav", &error, &missing);
  if (oc == nullptr) return Failed(f, error, missing);
  AVStream* as = AddPcmStream(oc.get(), audio);
  int err = avformat_write_header(oc.get(), nullptr);
  if (err < 0) return Failed(f, "wav header: " + AvError(err));
  // Pieces keep the packets small: 22050 samples become five of 4096 and a last one of 1570.
  constexpr int kChunk = 4096;
  for (int64_t first = 0; first < audio.samples; first += kChunk) {
    err =
        WritePcmPacket(oc.get(), as, audio, first, static_cast<int>(std::min<int64_t>(kChunk, audio.samples - first)));
    if (err < 0) return Failed(f, "wav data: " + AvError(err));
  }
  err = av_write_trailer(oc.get());
  if (err < 0) return Failed(f, "wav trailer: " + AvError(err));
  f.written = true;
  return f;
}

MediaFile WriteCompressed(const std::filesystem::path& dir, const std::string& name, const std::string& container,
                          const std::string& videoCodec, const std::string& audioCodec, const VideoSpec& video,
                          const AudioSpec& audio, const MediaTags& tags) {
  // An empty codec name leaves that stream out. The audio spec in f may be changed by
  // OpenAudioEncoder, so the code below reads f.audio and not the parameter.
  MediaFile f;
  f.path = dir / name;
  f.hasVideo = !videoCodec.empty();
  f.videoCodec = videoCodec;
  f.video = video;
  f.hasAudio = !audioCodec.empty();
  f.audioCodec = audioCodec;
  f.audio = audio;
  std::string error;
  bool missing = false;
  FormatPtr oc = OpenOutput(f.path, container, &error, &missing);
  if (oc == nullptr) return Failed(f, error, missing);

  Encoder venc, aenc;
  bool skipped = false;
  if (f.hasVideo && !OpenVideoEncoder(oc.get(), videoCodec, video, &venc, &error, &skipped)) {
    return Failed(f, error, skipped);
  }
  if (f.hasAudio && !OpenAudioEncoder(oc.get(), audioCodec, &f.audio, &aenc, &error, &skipped)) {
    return Failed(f, error, skipped);
  }
  if (!AddTags(oc.get(), tags)) return Failed(f, "no memory for the tags");
  int err = avformat_write_header(oc.get(), nullptr);
  if (err < 0) return Failed(f, container + " header: " + AvError(err));

  const AudioSpec& a = f.audio;
  int frameSize = 0;
  if (f.hasAudio) {
    frameSize = aenc.ctx->frame_size;
    // Encoders that accept any length report no fixed frame size; 1024 is then just a convenient
    // piece.
    if (frameSize <= 0 || (aenc.ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0) frameSize = 1024;
  }
  // Interleave by time: a video frame, then the audio up to its end.
  int64_t audioSent = 0;
  const int frames = f.hasVideo ? video.frames : 0;
  // One round more than there are frames: the extra one sends the audio that is left, and it is
  // the only round when there is no video.
  for (int n = 0; n <= frames; ++n) {
    if (n < frames) {
      err = EncodeVideoFrame(oc.get(), &venc, video, n);
      if (err < 0) return Failed(f, "video frame: " + AvError(err));
    }
    if (!f.hasAudio) continue;
    const int64_t until = (n < frames)
                              ? std::min<int64_t>(a.samples, (static_cast<int64_t>(n) + 1) * a.sampleRate / video.fps)
                              : a.samples;
    // Whole frames are sent, so the audio can run past the limit and the next round continues from
    // there. At 44100 Hz and 25 fps the first limit is 1764, reached with two frames of 1024; the
    // next limit of 3528 takes audioSent from 2048 to 4096.
    while (audioSent < until) {
      const int count = static_cast<int>(std::min<int64_t>(frameSize, a.samples - audioSent));
      err = EncodeAudioFrame(oc.get(), &aenc, a, audioSent, count, frameSize);
      if (err < 0) return Failed(f, "audio frame: " + AvError(err));
      audioSent += count;
    }
  }
  // A null frame makes the encoder release what it still holds. Both flushes have to come before
  // the trailer, after which no packet can be written.
  if (f.hasVideo && (err = EncodeAndWrite(oc.get(), &venc, nullptr)) < 0)
    return Failed(f, "video flush: " + AvError(err));
  if (f.hasAudio && (err = EncodeAndWrite(oc.get(), &aenc, nullptr)) < 0)
    return Failed(f, "audio flush: " + AvError(err));
  err = av_write_trailer(oc.get());
  if (err < 0) return Failed(f, container + " trailer: " + AvError(err));
  // What the file holds: an encoder that keeps back its last frames (libtheora) writes fewer.
  if (f.hasVideo) f.video.frames = venc.packets;
  f.written = true;
  return f;
}

bool OverwriteAfter(const std::filesystem::path& file, const std::vector<std::string>& markers, size_t offset,
                    const std::string& bytes) {
  // Finds the markers one after another, then replaces bytes in place, counting offset from the
  // start of the last marker. The file keeps its length; a missing marker or a patch reaching past
  // the end returns false with the file untouched.
  std::string data = ReadFile(file);
  size_t at = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    // Starts behind the previous marker, so a marker that also occurs earlier in the file is not
    // picked up by mistake.
    at = data.find(markers[i], i == 0 ? 0 : at + markers[i - 1].size());
    if (at == std::string::npos) return false;
  }
  if (at + offset + bytes.size() > data.size()) return false;
  // Opening for both input and output keeps the existing contents; output alone would truncate the
  // file.
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at + offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

namespace {

// Lowest byte first, as RIFF files store numbers: 20000 is 0x4E20 and becomes 20 4E 00 00.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

// A file that was not written passes through unchanged, so its own error or skip reason survives.
// If the field is not found, the file counts as not written and a test cannot mistake it for a
// damaged one.
MediaFile Damaged(MediaFile f, const std::vector<std::string>& markers, size_t offset, const std::string& bytes) {
  if (f.written && !OverwriteAfter(f.path, markers, offset, bytes)) {
    f.written = false;
    f.error = "the field to damage is not in the file";
  }
  return f;
}

}  // namespace

// Overwrites the B of the sync pattern, so the codebook no longer starts with its required mark
// while the Matroska structure around it stays intact.
MediaFile WriteDamagedVorbisMatroska(const std::filesystem::path& dir, const std::string& name) {
  AudioSpec audio;
  audio.samples = 22050;
  // The setup header ("\x05vorbis") starts its first codebook with the sync pattern "BCV".
  return Damaged(WriteCompressed(dir, name, "matroska", "mpeg4", "libvorbis", VideoSpec(), audio),
                 {std::string("\x05vorbis", 7), "BCV"}, 0, "X");
}

// "auds" comes first so that the search passes the video stream's strf. The offset of 12 is the
// sum of 4 bytes for "strf", 4 for the size, 2 for the format tag and 2 for the channels.
MediaFile WriteHugeRatePcmAvi(const std::filesystem::path& dir, const std::string& name) {
  AudioSpec audio;
  audio.samples = 22050;
  // strf of the audio stream: size, wFormatTag, nChannels, then nSamplesPerSec.
  return Damaged(WriteUncompressedAvi(dir, name, VideoSpec(), true, audio), {"auds", "strf"}, 12, Le32(0x7FFFFFFF));
}

// Here 12 is 4 bytes each for "strf", the size and biSize. The eight new bytes cover width and
// height together, while the frame data keeps its small size.
MediaFile WriteHugePictureAvi(const std::filesystem::path& dir, const std::string& name) {
  AudioSpec audio;
  audio.samples = 22050;
  // strf of the video stream: size, biSize, then biWidth and biHeight.
  return Damaged(WriteUncompressedAvi(dir, name, VideoSpec(), true, audio), {"vids", "strf"}, 12,
                 Le32(20000) + Le32(20000));
}

}  // namespace zel_test
