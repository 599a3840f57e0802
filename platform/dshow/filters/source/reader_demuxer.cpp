// reader_demuxer.cpp — see reader_demuxer.h.
#include "dshow/filters/source/reader_demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace zel_platform {

namespace {
constexpr int kIoBufferSize = 64 * 1024;
}  // namespace

// Seek may leave the position beyond the end, which counts as end of stream here. Near the end the
// request is cut to what remains: at 65536 of 100000 bytes, a request for 65536 reads 34464.
int ReaderDemuxer::Read(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<ReaderDemuxer*>(opaque);
  if (self->position_ >= self->length_) return AVERROR_EOF;
  const LONG n = static_cast<LONG>(std::min<LONGLONG>(size, self->length_ - self->position_));
  if (FAILED(self->reader_->SyncRead(self->position_, n, buf))) return AVERROR(EIO);
  self->position_ += n;
  return n;
}

int64_t ReaderDemuxer::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<ReaderDemuxer*>(opaque);
  // FFmpeg may OR AVSEEK_FORCE into whence, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      // A size query leaves the position untouched.
      return self->length_;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += self->position_;
      break;
    case SEEK_END:
      offset += self->length_;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  self->position_ = offset;
  return offset;
}

HRESULT ReaderDemuxer::ReadAt(LONGLONG position, LONG length, BYTE* buffer) const {
  // Subtracting keeps the range check from overflowing, as position + length could. With 100 bytes
  // in the stream, a 10-byte read may start at 90 at the latest.
  if (reader_ == nullptr || position < 0 || length < 0 || position > length_ - length) return E_FAIL;
  return reader_->SyncRead(position, length, buffer) == S_OK ? S_OK : E_FAIL;
}

HRESULT ReaderDemuxer::Open(IAsyncReader* reader, const char* demuxer) {
  Close();
  LONGLONG total = 0, available = 0;
  HRESULT hr = reader->Length(&total, &available);
  if (FAILED(hr)) return hr;
  // These must be set before OpenIo, because opening and probing already call Read and Seek on
  // this object.
  reader_ = reader;
  length_ = total;
  position_ = 0;
  return OpenIo(&Read, this, &Seek, demuxer);
}

HRESULT ReaderDemuxer::OpenReads(ReadFn read, void* opaque, const char* demuxer) {
  Close();
  // Close has left reader_ null, so Length gives 0 and ReadAt fails for such a stream.
  return OpenIo(read, opaque, nullptr, demuxer);
}

HRESULT ReaderDemuxer::OpenIo(ReadFn read, void* opaque, int64_t (*seek)(void*, int64_t, int), const char* demuxer) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  io_ = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferSize, 0, opaque, read, nullptr, seek) : nullptr;
  if (io_ == nullptr) {
    av_free(buffer);
    reader_ = nullptr;
    return E_OUTOFMEMORY;
  }
  if (seek == nullptr) io_->seekable = 0;
  format_ = avformat_alloc_context();
  if (format_ == nullptr) {
    Close();
    return E_OUTOFMEMORY;
  }
  format_->pb = io_;
  // Marks the I/O context as the caller's, so avformat_close_input leaves io_ for Close to free.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // A name FFmpeg doesn't know gives null too, and so falls back to probing.
  const AVInputFormat* forced = demuxer != nullptr ? av_find_input_format(demuxer) : nullptr;
  if (avformat_open_input(&format_, "", forced, nullptr) < 0) {
    format_ = nullptr;  // freed by the failed open
    Close();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  if (avformat_find_stream_info(format_, nullptr) < 0) {
    Close();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  return S_OK;
}

// Can be called repeatedly or after a partial open, since each pointer is null once released. The
// format context goes first because it still refers to io_.
void ReaderDemuxer::Close() {
  if (format_ != nullptr) avformat_close_input(&format_);
  if (io_ != nullptr) {
    // Freed through the context, since FFmpeg may have replaced the buffer OpenIo allocated;
    // avio_context_free doesn't release it.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  reader_ = nullptr;
}

}  // namespace zel_platform
