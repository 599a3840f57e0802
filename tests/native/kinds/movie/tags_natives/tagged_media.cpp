/*
 * Remuxes a media file into another container, adding tags and chapters without re-encoding. Retag
 * opens the source, mirrors its streams in an output context and attaches the metadata before the
 * header is written, then copies the packets and ends with the trailer. Smart pointers own both
 * contexts, so an early return also releases them. Failures come back in the result's `error`,
 * with `written` still false.
 */
#include "tagged_media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <memory>

namespace tags_natives_test {
namespace {

std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    // Freeing the context does not close the file that avio_open attached, and `pb` is still null
    // if Retag returned before opening it.
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// The chapters as the muxer reads them; avformat_free_context frees them with the context.
bool AddChapters(AVFormatContext* out, const std::vector<ChapterSpec>& chapters) {
  if (chapters.empty()) return true;
  // The context later releases this array and its entries with FFmpeg's own free, so they must
  // come from av_ allocators, not `new`.
  out->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
  if (out->chapters == nullptr) return false;
  for (size_t i = 0; i < chapters.size(); ++i) {
    auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (c == nullptr) return false;
    // Counted as soon as it is allocated, so if a later allocation fails the context still frees
    // this one.
    out->chapters[out->nb_chapters++] = c;
    c->id = static_cast<int64_t>(i + 1);
    // A tick of 1/1000 s lets the millisecond values go in unconverted: 5000 is 5 s.
    c->time_base = AVRational{1, 1000};
    c->start = chapters[i].startMs;
    c->end = chapters[i].endMs;
    av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0);
  }
  return true;
}

}  // namespace

zel_test::MediaFile Retag(const zel_test::MediaFile& source, const std::filesystem::path& dir, const std::string& name,
                          const std::string& container, const TagSpec& spec) {
  // Starting from a copy keeps the source's `skipped` and `error`, so a fixture that could not be
  // written reports its own reason.
  zel_test::MediaFile result = source;
  result.written = false;
  result.path = dir / name;
  if (!source.written) return result;

  AVFormatContext* rawIn = nullptr;
  int err = avformat_open_input(&rawIn, source.path.c_str(), nullptr, nullptr);
  if (err < 0) {
    result.error = "cannot open " + source.path.string() + ": " + AvError(err);
    return result;
  }
  // Ownership starts only here because a failed avformat_open_input frees the context itself.
  std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
  if ((err = avformat_find_stream_info(in.get(), nullptr)) < 0) {
    result.error = "no stream info: " + AvError(err);
    return result;
  }

  AVFormatContext* rawOut = nullptr;
  err = avformat_alloc_output_context2(&rawOut, nullptr, container.c_str(), result.path.c_str());
  if (err < 0 || rawOut == nullptr) {
    // A missing muxer is marked as skipped, which lets a test skip instead of fail.
    result.skipped = true;
    result.error = "no muxer " + container;
    return result;
  }
  std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
  out->flags |= AVFMT_FLAG_BITEXACT;
  // Streams are created in source order, so a packet's stream_index is valid in both files.
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (st == nullptr || avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) < 0) {
      result.error = "cannot copy stream";
      return result;
    }
    // The source container's codec tag may not be legal in the new one; zero lets the muxer
    // choose.
    st->codecpar->codec_tag = 0;
    st->time_base = in->streams[i]->time_base;
  }
  for (const auto& [key, value] : spec.tags) av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0);
  if (!AddChapters(out.get(), spec.chapters)) {
    result.error = "out of memory";
    return result;
  }
  if ((err = avio_open(&out->pb, result.path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    result.error = "cannot create " + result.path.string() + ": " + AvError(err);
    return result;
  }
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : spec.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  av_dict_set(&options, "fflags", "+bitexact", 0);
  err = avformat_write_header(out.get(), &options);
  // The header call leaves unrecognised options in the dictionary, so it is freed before the error
  // check, on both paths.
  av_dict_free(&options);
  if (err < 0) {
    result.error = "cannot write the header: " + AvError(err);
    return result;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(in.get(), pkt) >= 0) {
    AVStream* from = in->streams[pkt->stream_index];
    AVStream* to = out->streams[pkt->stream_index];
    // Writing the header may have changed the output time base, so timestamps are converted: 512
    // at 1/12800 becomes 40 at 1/1000.
    av_packet_rescale_ts(pkt, from->time_base, to->time_base);
    pkt->pos = -1;
    err = av_interleaved_write_frame(out.get(), pkt);
    av_packet_unref(pkt);
    if (err < 0) break;
  }
  av_packet_free(&pkt);
  if (err < 0 && err != AVERROR_EOF) {
    result.error = "cannot write a packet: " + AvError(err);
    return result;
  }
  // The trailer flushes packets still queued for interleaving and lets the muxer finish its
  // indexes, so it must precede closing the file.
  if ((err = av_write_trailer(out.get())) < 0) {
    result.error = "cannot write the trailer: " + AvError(err);
    return result;
  }
  // Set only after the trailer succeeds; `out` then closes the file on return, before the caller
  // opens it.
  result.written = true;
  return result;
}

}  // namespace tags_natives_test
