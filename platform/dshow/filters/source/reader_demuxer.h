// reader_demuxer.h — an FFmpeg demuxer that reads a source filter's IAsyncReader (pull mode):
// the byte stream behind the pull-mode splitters and the MPEG-2 demultiplexer.
//
// Owned by one filter; used by one thread at a time (the connecting thread while it opens,
// then the filter's demux thread, or whoever holds the filter lock). No lock of its own.
#pragma once

#include <dshow.h>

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
  void Close();
  AVFormatContext* Format() const { return format_; }

 private:
  static int Read(void* opaque, uint8_t* buf, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  IAsyncReader* reader_ = nullptr;
  LONGLONG position_ = 0;
  LONGLONG length_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

}  // namespace zel_platform
