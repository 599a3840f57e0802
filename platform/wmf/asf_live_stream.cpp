// asf_live_stream.cpp — FFmpeg's ASF muxer into memory, cut into header and data packets.
#include "wmf/asf_live_stream.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace zel_platform {

namespace {

// Collects what FFmpeg's ASF muxer writes through a custom AVIOContext in pending_, then splits it
// by phase. Open comes first and moves the bytes of the header into header_. Write and Finish add
// muxer output and let CutPackets move whole blocks of kPacketBytes into packets_, which
// TakePackets hands over. Finish sets finished_, and Write refuses packets from then on.
constexpr int kIoBufferBytes = 64 * 1024;

// Every ASF data packet this muxer writes opens with its error correction flags (0x82) and
// two bytes of error correction data (zero); an index object opens with a GUID instead.
bool IsDataPacket(const std::string& bytes, size_t at) {
  return bytes.size() - at >= 3 && static_cast<unsigned char>(bytes[at]) == 0x82 && bytes[at + 1] == 0 &&
         bytes[at + 2] == 0;
}

}  // namespace

AsfLiveStream::~AsfLiveStream() {
  if (format_ == nullptr) return;
  // avformat_free_context does not free a custom pb. The buffer goes through pb->buffer because
  // FFmpeg may have replaced the one Open allocated.
  if (format_->pb != nullptr) {
    av_freep(&format_->pb->buffer);
    avio_context_free(&format_->pb);
  }
  avformat_free_context(format_);
}

int AsfLiveStream::OnWrite(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<AsfLiveStream*>(opaque);
  self->pending_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  return size;
}

HRESULT AsfLiveStream::Open(const std::vector<const AVCodecContext*>& encoders) {
  if (format_ != nullptr || encoders.empty()) return E_UNEXPECTED;
  if (avformat_alloc_output_context2(&format_, av_guess_format("asf", nullptr, nullptr), nullptr, nullptr) < 0) {
    return E_OUTOFMEMORY;
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  format_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &AsfLiveStream::OnWrite, nullptr);
  if (format_->pb == nullptr) {
    av_free(buffer);
    return E_OUTOFMEMORY;
  }
  format_->pb->seekable = 0;
  format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  for (const AVCodecContext* encoder : encoders) {
    AVStream* st = avformat_new_stream(format_, nullptr);
    if (st == nullptr || avcodec_parameters_from_context(st->codecpar, encoder) < 0) return E_OUTOFMEMORY;
    // Only a hint: avformat_write_header may pick another time base, so Write rescales to the
    // stream's own.
    st->time_base = encoder->time_base;
  }
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "packet_size", kPacketBytes, 0);
  const int written = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (written < 0) return E_FAIL;
  // Pushes the bytes still in the AVIO buffer through OnWrite, so header_ gets the whole header
  // and pending_ starts afresh with data packets.
  avio_flush(format_->pb);
  header_ = std::move(pending_);
  pending_.clear();
  return header_.empty() ? E_FAIL : S_OK;
}

HRESULT AsfLiveStream::Write(size_t index, AVPacket* packet, AVRational timeBase) {
  if (format_ == nullptr || finished_ || index >= format_->nb_streams) {
    // The packet is taken on refusal too, so the caller never has to release it.
    av_packet_unref(packet);
    return E_UNEXPECTED;
  }
  packet->stream_index = static_cast<int>(index);
  av_packet_rescale_ts(packet, timeBase, format_->streams[index]->time_base);
  const int result = av_interleaved_write_frame(format_, packet);
  avio_flush(format_->pb);
  CutPackets(false);
  return result < 0 ? E_FAIL : S_OK;
}

HRESULT AsfLiveStream::Finish() {
  if (format_ == nullptr || finished_) return S_OK;
  finished_ = true;
  const int result = av_write_trailer(format_);
  avio_flush(format_->pb);
  CutPackets(true);
  return result < 0 ? E_FAIL : S_OK;
}

void AsfLiveStream::CutPackets(bool finishing) {
  size_t at = 0;
  // With 7000 bytes pending, two packets of 3200 are cut and 600 bytes wait for the next call.
  while (pending_.size() - at >= static_cast<size_t>(kPacketBytes)) {
    // An index can be long enough to fill a block, so size alone does not mark a data packet here.
    if (finishing && !IsDataPacket(pending_, at)) break;
    packets_.emplace_back(pending_, at, kPacketBytes);
    at += kPacketBytes;
  }
  pending_.erase(0, at);
  if (finishing) pending_.clear();
}

std::vector<std::string> AsfLiveStream::TakePackets() {
  std::vector<std::string> out;
  out.swap(packets_);
  return out;
}

}  // namespace zel_platform
