// reader_demuxer.h — an FFmpeg demuxer that reads a source filter's IAsyncReader (pull mode),
// or a byte stream handed over by a read callback (what a pushing source delivered): the
// stream behind the pull-mode splitters and the MPEG-2 demultiplexer.
//
// Owned by one filter; used by one thread at a time (the connecting thread while it opens,
// then the filter's demux thread, or whoever holds the filter lock). No lock of its own.
#pragma once

#include <dshow.h>

#include <cstdint>

struct AVFormatContext;
struct AVIOContext;

namespace zel_platform {

class ReaderDemuxer {
 public:
  ReaderDemuxer() = default;
  ~ReaderDemuxer() { Close(); }
  ReaderDemuxer(const ReaderDemuxer&) = delete;
  ReaderDemuxer& operator=(const ReaderDemuxer&) = delete;

  // Opens the stream (the named FFmpeg demuxer, or the one probing finds) and reads its
  // stream information. The reader is not referenced: the caller keeps it while open.
  // VFW_E_UNSUPPORTED_STREAM when FFmpeg cannot make sense of the bytes.
  HRESULT Open(IAsyncReader* reader, const char* demuxer);
  // The same over a stream that can only be read on: read(opaque, buf, size) answers the
  // bytes it gave, or an AVERROR (AVERROR_EOF at the end); it may block for more.
  using ReadFn = int (*)(void* opaque, uint8_t* buf, int size);
  HRESULT OpenReads(ReadFn read, void* opaque, const char* demuxer);
  void Close();
  AVFormatContext* Format() const { return format_; }
  // Over a reader: the stream's length, and length bytes at position read straight into buffer,
  // beside the demuxer (its own position is left alone). S_OK only when every byte came; a
  // failure when the stream has no reader (OpenReads).
  LONGLONG Length() const { return reader_ != nullptr ? length_ : 0; }
  HRESULT ReadAt(LONGLONG position, LONG length, BYTE* buffer) const;

 private:
  HRESULT OpenIo(ReadFn read, void* opaque, int64_t (*seek)(void*, int64_t, int), const char* demuxer);
  static int Read(void* opaque, uint8_t* buf, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  IAsyncReader* reader_ = nullptr;
  LONGLONG position_ = 0;
  LONGLONG length_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

}  // namespace zel_platform
