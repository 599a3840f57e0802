// sbe_nut.h — one NUT file written with libavformat: the form of the stream buffer's backing
// files, of its recordings and of what the composer joins, which FFmpeg reads as they stand.
//
// Owned by one writer at a time (the buffer under its lock, a recording on its thread, the
// composer under its lock); not thread-safe itself. Times are in 100 ns units; every packet is
// flushed as it is written, so the file holds it whole when Write returns and its payload is
// the last bytes written.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/mtype.h"

struct AVFormatContext;
struct AVCodecParameters;

namespace zel_platform {

// What the files store for a stream type: the FFmpeg codec it is written as. False for a type
// they cannot hold (no codec FFmpeg knows, or a format block too short).
bool SbeCodecOf(const AM_MEDIA_TYPE& mt, AVCodecParameters* par);

// Makes a new, empty file at `nativePath` for a recording, failing with
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when one is there already: made atomically, so of two
// processes claiming one name only one gets it, and nobody's file is overwritten.
HRESULT CreateNewRecordingFile(const std::string& nativePath);

class NutWriter {
 public:
  NutWriter() = default;
  ~NutWriter() { Close(); }
  NutWriter(const NutWriter&) = delete;
  NutWriter& operator=(const NutWriter&) = delete;

  // Creates the file at `nativePath` with one stream per type (SbeCodecOf) or per set of codec
  // parameters. Fails when a type cannot be stored or the file cannot be made.
  HRESULT Open(const std::string& nativePath, const std::vector<CMediaType>& types);
  HRESULT Open(const std::string& nativePath, const std::vector<const AVCodecParameters*>& streams);
  // One packet; *payloadOffset (when given) gets where its bytes start in the file.
  HRESULT Write(size_t stream, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync, const uint8_t* data,
                size_t size, int64_t* payloadOffset = nullptr);
  // Writes the trailer and closes; a file that failed before its header only lets go.
  void Close();
  bool IsOpen() const { return out_ != nullptr; }
  size_t StreamCount() const;

 private:
  HRESULT Begin(const std::string& nativePath);
  HRESULT Start(const std::string& nativePath);

  AVFormatContext* out_ = nullptr;
  bool started_ = false;  // the header is written: the trailer is owed
};

}  // namespace zel_platform
