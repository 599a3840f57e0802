// sbe_compose.cpp — the recording composer (CLSID_StreamBufferComposeRecording): joins whole
// recordings, or spans of them, into a new recording.
//
// Initialize names the target and a template recording whose streams the target takes; every
// recording appended must have the same streams (codec, picture size or rate and channels), or
// it is refused. Appended pieces follow each other without a gap: a piece starts where the
// length so far ends, from its first sync point of the span on. Recordings are read only
// through libavformat's NUT demuxer, and each is read through once before anything of it is
// written, so a damaged or cut recording is refused whole and leaves the target as it was.
// Close writes the trailer; Cancel deletes the target.
//
// Owned by its COM references; one mutex guards the writer and the length, any thread.
#include <sbe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filters/sbe/sbe_nut.h"
#include "kernel/paths.h"

namespace zel_platform {
namespace {

constexpr AVRational kTimeBase{1, 10000000};

struct StreamShape {
  AVMediaType type;
  AVCodecID codec;
  int width, height, format, sampleRate, channels;
  bool operator==(const StreamShape& o) const {
    return type == o.type && codec == o.codec && width == o.width && height == o.height && format == o.format &&
           sampleRate == o.sampleRate && channels == o.channels;
  }
};

StreamShape ShapeOf(const AVCodecParameters* p) {
  return {p->codec_type, p->codec_id, p->width, p->height, p->format, p->sample_rate, p->ch_layout.nb_channels};
}

// A finished NUT file ends with its index: the last 12 bytes are the index's distance from the
// end (64 bits, big-endian) and a checksum, and the index begins with its startcode. A file cut
// short, or still being written, has none.
bool EndsWithNutIndex(const std::string& path) {
  constexpr uint64_t kIndexStartcode = 0x4E58DD672F23E64EULL;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  auto be64 = [f](off_t at, uint64_t* v) {
    uint8_t b[8];
    if (fseeko(f, at, SEEK_SET) != 0 || std::fread(b, 1, 8, f) != 8) return false;
    *v = 0;
    for (uint8_t x : b) *v = (*v << 8) | x;
    return true;
  };
  bool ok = false;
  uint64_t distance = 0, code = 0;
  if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t size = ftello(f);
    ok = size >= 20 && be64(size - 12, &distance) && distance >= 20 && distance <= static_cast<uint64_t>(size) &&
         be64(size - static_cast<off_t>(distance), &code) && code == kIndexStartcode;
  }
  std::fclose(f);
  return ok;
}

// One recording opened with the NUT demuxer. Only regular files: a pipe or a device could block
// the reader for ever.
class RecordingReader {
 public:
  ~RecordingReader() { avformat_close_input(&in_); }

  HRESULT Open(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(st.st_mode)) return E_INVALIDARG;
    if (!EndsWithNutIndex(path)) return VFW_E_INVALID_FILE_FORMAT;
    if (avformat_open_input(&in_, path.c_str(), av_find_input_format("nut"), nullptr) < 0) {
      return VFW_E_INVALID_FILE_FORMAT;
    }
    if (in_->nb_streams == 0) return VFW_E_INVALID_FILE_FORMAT;
    return S_OK;
  }

  std::vector<StreamShape> Shapes() const {
    std::vector<StreamShape> out;
    for (unsigned i = 0; i < in_->nb_streams; ++i) out.push_back(ShapeOf(in_->streams[i]->codecpar));
    return out;
  }
  std::vector<const AVCodecParameters*> Parameters() const {
    std::vector<const AVCodecParameters*> out;
    for (unsigned i = 0; i < in_->nb_streams; ++i) out.push_back(in_->streams[i]->codecpar);
    return out;
  }

  struct Packet {
    size_t stream;
    REFERENCE_TIME start, duration;
    bool sync;
    const uint8_t* data;
    size_t size;
  };
  // Every packet in file order; a read error or a damaged packet is VFW_E_INVALID_FILE_FORMAT.
  HRESULT ForEach(const std::function<HRESULT(const Packet&)>& fn) {
    AVPacket* p = av_packet_alloc();
    if (p == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    int r = 0;
    while (SUCCEEDED(hr) && (r = av_read_frame(in_, p)) >= 0) {
      const AVStream* st = in_->streams[p->stream_index];
      if ((p->flags & AV_PKT_FLAG_CORRUPT) != 0 || p->pts == AV_NOPTS_VALUE) {
        hr = VFW_E_INVALID_FILE_FORMAT;
      } else {
        hr = fn({static_cast<size_t>(p->stream_index), av_rescale_q(p->pts, st->time_base, kTimeBase),
                 av_rescale_q(p->duration, st->time_base, kTimeBase), (p->flags & AV_PKT_FLAG_KEY) != 0, p->data,
                 static_cast<size_t>(p->size)});
      }
      av_packet_unref(p);
    }
    av_packet_free(&p);
    if (SUCCEEDED(hr) && r != AVERROR_EOF) hr = VFW_E_INVALID_FILE_FORMAT;
    if (SUCCEEDED(hr) && in_->pb != nullptr && in_->pb->error < 0) hr = VFW_E_INVALID_FILE_FORMAT;
    return hr;
  }

 private:
  AVFormatContext* in_ = nullptr;
};

class StreamBufferComposer : public ComObject<IStreamBufferRecComp> {
 public:
  ~StreamBufferComposer() override { writer_.Close(); }

  STDMETHODIMP Initialize(LPCWSTR pszTargetFilename, LPCWSTR pszSBRecProfileRef) override {
    if (pszTargetFilename == nullptr || pszSBRecProfileRef == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!target_.empty()) return E_UNEXPECTED;
    const std::string target = NativePath(pszTargetFilename);
    if (target.empty()) return E_INVALIDARG;
    RecordingReader reader;
    HRESULT hr = reader.Open(NativePath(pszSBRecProfileRef));
    if (SUCCEEDED(hr)) hr = reader.ForEach([](const RecordingReader::Packet&) { return S_OK; });
    if (FAILED(hr)) return hr;
    hr = CreateNewRecordingFile(target);
    if (FAILED(hr)) return hr;
    hr = writer_.Open(target, reader.Parameters());
    if (FAILED(hr)) {
      unlink(target.c_str());
      return hr;
    }
    shapes_ = reader.Shapes();
    target_ = target;
    return S_OK;
  }

  STDMETHODIMP Append(LPCWSTR pszSBRecording) override { return AppendSpan(pszSBRecording, 0, INT64_MAX); }

  STDMETHODIMP AppendEx(LPCWSTR pszSBRecording, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) override {
    if (rtStart < 0 || rtStop <= rtStart) return E_INVALIDARG;
    return AppendSpan(pszSBRecording, rtStart, rtStop);
  }

  STDMETHODIMP GetCurrentLength(DWORD* pcSeconds) override {
    if (pcSeconds == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (target_.empty()) return E_UNEXPECTED;
    *pcSeconds = static_cast<DWORD>(std::min<REFERENCE_TIME>(length_ / 10000000, UINT32_MAX));
    return S_OK;
  }

  STDMETHODIMP Close() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (target_.empty()) return E_UNEXPECTED;
    writer_.Close();
    return S_OK;
  }

  STDMETHODIMP Cancel() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (target_.empty()) return E_UNEXPECTED;
    writer_.Close();
    unlink(target_.c_str());
    return S_OK;
  }

 private:
  HRESULT AppendSpan(LPCWSTR name, REFERENCE_TIME from, REFERENCE_TIME to) {
    if (name == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (target_.empty() || !writer_.IsOpen()) return E_UNEXPECTED;
    const std::string path = NativePath(name);
    if (path == target_) return E_INVALIDARG;
    RecordingReader reader;
    HRESULT hr = reader.Open(path);
    if (FAILED(hr)) return hr;
    if (reader.Shapes() != shapes_) return VFW_E_TYPE_NOT_ACCEPTED;
    // Each stream of the span from its first sync point on; the piece starts at the earliest.
    auto kept = [&](std::vector<bool>& synced, const RecordingReader::Packet& p) {
      if (p.start < from || p.start >= to) return false;
      if (!synced[p.stream] && !p.sync) return false;
      synced[p.stream] = true;
      return true;
    };
    std::vector<bool> synced(shapes_.size(), false);
    std::optional<REFERENCE_TIME> base;
    // Every packet's start per stream: NUT keeps no durations, and a picture lasts until the
    // stream's next one (the last as long as the one before it).
    std::vector<std::vector<REFERENCE_TIME>> starts(shapes_.size());
    hr = reader.ForEach([&](const RecordingReader::Packet& p) {
      starts[p.stream].push_back(p.start);
      if (kept(synced, p)) base = std::min(base.value_or(p.start), p.start);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (!base) return S_OK;  // nothing of the recording falls in the span
    RecordingReader again;
    hr = again.Open(path);
    if (FAILED(hr)) return hr;
    std::fill(synced.begin(), synced.end(), false);
    REFERENCE_TIME end = length_;
    std::vector<size_t> index(shapes_.size(), 0);
    auto durationOf = [&](const RecordingReader::Packet& p) -> REFERENCE_TIME {
      const size_t k = index[p.stream]++;
      if (p.duration > 0) return p.duration;
      const std::vector<REFERENCE_TIME>& at = starts[p.stream];
      // A file that changed between the passes has no known durations left.
      if (k >= at.size() || at[k] != p.start) return 0;
      const REFERENCE_TIME gap = k + 1 < at.size() ? at[k + 1] - at[k] : k > 0 ? at[k] - at[k - 1] : 0;
      return std::max<REFERENCE_TIME>(gap, 0);
    };
    hr = again.ForEach([&](const RecordingReader::Packet& p) {
      const REFERENCE_TIME duration = durationOf(p);
      if (!kept(synced, p)) return S_OK;
      const REFERENCE_TIME start = length_ + (p.start - *base);
      // At least one tick, so the next piece's first packet comes strictly after this one.
      end = std::max(end, start + std::max<REFERENCE_TIME>(duration, 1));
      return writer_.Write(p.stream, start, start + duration, p.sync, p.data, p.size);
    });
    // A file that changed between the passes may have left part of itself: the length counts it.
    length_ = end;
    return hr;
  }

  std::mutex lock_;
  std::string target_;  // guarded by lock_; empty until initialised
  std::vector<StreamShape> shapes_;
  NutWriter writer_;
  REFERENCE_TIME length_ = 0;  // of the target so far
};

const ComClassRegistration kComposerClass(CLSID_StreamBufferComposeRecording, L"Stream Buffer Recording Composer",
                                          &CreateComInstance<StreamBufferComposer>);

}  // namespace
}  // namespace zel_platform
