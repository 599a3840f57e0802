// sbe_buffer.cpp — the ring of backing files and the sample index (see sbe_buffer.h).
#include "dshow/filters/sbe/sbe_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "dshow/filters/source/media_types.h"
#include "kernel/clock.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

constexpr AVRational kTimeBase{1, 10000000};

constexpr DWORD Fourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}
std::atomic<uint64_t> g_nextBufferId{1};

// Uncompressed pictures: stored as FFmpeg's raw video in the same layout.
bool RawVideoCodec(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mt);
  if (bmi == nullptr || bmi->biWidth <= 0 || bmi->biHeight == 0) return false;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  if (bmi->biCompression == BI_RGB && bmi->biBitCount == 24) format = AV_PIX_FMT_BGR24;
  if (bmi->biCompression == BI_RGB && bmi->biBitCount == 32) format = AV_PIX_FMT_BGRA;
  const struct {
    DWORD fourcc;
    AVPixelFormat format;
  } kYuv[] = {{Fourcc('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422},
              {Fourcc('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422},
              {Fourcc('I', '4', '2', '0'), AV_PIX_FMT_YUV420P},
              {Fourcc('I', 'Y', 'U', 'V'), AV_PIX_FMT_YUV420P},
              {Fourcc('N', 'V', '1', '2'), AV_PIX_FMT_NV12}};
  for (const auto& y : kYuv) {
    if (bmi->biCompression == y.fourcc) format = y.format;
  }
  if (format == AV_PIX_FMT_NONE) return false;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = format;
  par->width = bmi->biWidth;
  par->height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
  return true;
}

bool PcmCodec(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Audio) || !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) ||
      mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  AVCodecID id = AV_CODEC_ID_NONE;
  if (wfx->wFormatTag == WAVE_FORMAT_PCM) {
    id = wfx->wBitsPerSample == 8    ? AV_CODEC_ID_PCM_U8
         : wfx->wBitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE
         : wfx->wBitsPerSample == 24 ? AV_CODEC_ID_PCM_S24LE
         : wfx->wBitsPerSample == 32 ? AV_CODEC_ID_PCM_S32LE
                                     : AV_CODEC_ID_NONE;
  } else if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && wfx->wBitsPerSample == 32) {
    id = AV_CODEC_ID_PCM_F32LE;
  }
  if (id == AV_CODEC_ID_NONE || wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return false;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = id;
  par->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
  av_channel_layout_default(&par->ch_layout, wfx->nChannels);
  par->block_align = wfx->nBlockAlign;
  par->bits_per_coded_sample = wfx->wBitsPerSample;
  return true;
}

}  // namespace

bool SbeCodecOf(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  if (RawVideoCodec(mt, par) || PcmCodec(mt, par)) return true;
  CodecDescription d;
  if (!CodecFromMediaType(mt, &d)) return false;
  par->codec_type = d.kind;
  par->codec_id = d.codec;
  if (d.kind == AVMEDIA_TYPE_VIDEO) {
    par->width = d.width;
    par->height = d.height;
  } else {
    par->sample_rate = d.sampleRate;
    av_channel_layout_default(&par->ch_layout, d.channels);
    par->block_align = d.blockAlign;
    par->bits_per_coded_sample = d.bitsPerSample;
    par->bit_rate = d.bitRate;
  }
  if (!d.extradata.empty()) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(d.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    memcpy(par->extradata, d.extradata.data(), d.extradata.size());
    par->extradata_size = static_cast<int>(d.extradata.size());
  }
  return true;
}

struct SbeBuffer::File {
  uint64_t number = 0;
  std::wstring path;
  std::string nativePath;
  REFERENCE_TIME start = 0;  // stream time the file begins at
  AVFormatContext* out = nullptr;  // open while being written
  bool started = false;            // the header is written: the trailer is owed
  std::FILE* in = nullptr;         // for reads, opened on first use

  ~File() {
    Finish();
    if (in != nullptr) std::fclose(in);
  }
  // Ends the writing; a file that failed before its header only lets its context go.
  void Finish() {
    if (out == nullptr) return;
    if (started) av_write_trailer(out);
    if (out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
    out = nullptr;
  }
};

SbeBuffer::SbeBuffer(const SbeSettings& settings, std::vector<CMediaType> types)
    : settings_(settings),
      types_(std::move(types)),
      directory_(SbeDirectoryOf(settings)),
      id_(static_cast<uint64_t>(getpid()) * 1000000 + g_nextBufferId.fetch_add(1)),
      index_(types_.size()),
      firstSeq_(types_.size(), 0),
      written_(types_.size(), 0) {}

SbeBuffer::~SbeBuffer() {
  std::lock_guard<std::mutex> hold(mutex_);
  while (!files_.empty()) DropOldestLocked();
}

std::shared_ptr<SbeBuffer> SbeBuffer::Create(const SbeSettings& settings, const std::vector<CMediaType>& types,
                                             HRESULT* hr) {
  *hr = S_OK;
  if (types.empty()) {
    *hr = E_INVALIDARG;
    return nullptr;
  }
  for (const CMediaType& mt : types) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    const bool ok = par != nullptr && SbeCodecOf(mt, par);
    avcodec_parameters_free(&par);
    if (!ok) {
      *hr = VFW_E_TYPE_NOT_ACCEPTED;
      return nullptr;
    }
  }
  std::shared_ptr<SbeBuffer> buffer(new SbeBuffer(settings, types));
  std::lock_guard<std::mutex> hold(buffer->mutex_);
  *hr = buffer->OpenFileLocked(0);
  if (FAILED(*hr)) return nullptr;
  return buffer;
}

HRESULT SbeBuffer::OpenFileLocked(REFERENCE_TIME start) {
  auto file = std::make_unique<File>();
  file->number = nextFile_++;
  std::wstring dir = directory_;
  if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') dir += L'/';
  file->path = dir + L"sbe-" + std::to_wstring(id_) + L"-" + std::to_wstring(file->number) + L".nut";
  file->nativePath = NativePath(file->path.c_str());
  file->start = start;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", file->nativePath.c_str()) < 0 || out == nullptr) {
    return E_OUTOFMEMORY;
  }
  file->out = out;
  for (const CMediaType& mt : types_) {
    AVStream* st = avformat_new_stream(out, nullptr);
    if (st == nullptr || !SbeCodecOf(mt, st->codecpar)) return E_FAIL;
    st->time_base = kTimeBase;
  }
  if (avio_open(&out->pb, file->nativePath.c_str(), AVIO_FLAG_WRITE) < 0) {
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  if (avformat_write_header(out, nullptr) < 0) return E_FAIL;
  file->started = true;
  avio_flush(out->pb);
  files_.push_back(std::move(file));
  while (files_.size() > settings_.maxFiles) DropOldestLocked();
  return S_OK;
}

void SbeBuffer::CloseCurrentLocked() {
  if (!files_.empty()) files_.back()->Finish();
}

void SbeBuffer::DropOldestLocked() {
  std::unique_ptr<File> oldest = std::move(files_.front());
  files_.pop_front();
  for (size_t s = 0; s < index_.size(); ++s) {
    while (!index_[s].empty() && index_[s].front().file == oldest->number) {
      index_[s].pop_front();
      ++firstSeq_[s];
    }
  }
  const std::string path = oldest->nativePath;
  oldest.reset();  // closes the file before it goes
  unlink(path.c_str());
}

SbeBuffer::File* SbeBuffer::FileForLocked(REFERENCE_TIME start, HRESULT* hr) {
  *hr = S_OK;
  if (files_.empty() || files_.back()->out == nullptr) {
    *hr = OpenFileLocked(files_.empty() ? start : std::max(start, files_.back()->start));
    return FAILED(*hr) ? nullptr : files_.back().get();
  }
  const REFERENCE_TIME span = static_cast<REFERENCE_TIME>(settings_.fileSeconds) * 10000000;
  File* current = files_.back().get();
  if (start >= current->start + span) {
    CloseCurrentLocked();
    // The next file begins where its first sample falls, on the files' grid.
    const REFERENCE_TIME begin = current->start + (start - current->start) / span * span;
    *hr = OpenFileLocked(begin);
    if (FAILED(*hr)) return nullptr;
    current = files_.back().get();
  }
  return current;
}

HRESULT SbeBuffer::Write(size_t stream, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync, const BYTE* data,
                         size_t size) {
  if (stream >= types_.size() || (data == nullptr && size > 0) || size > UINT32_MAX) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(mutex_);
  if (ended_) return VFW_E_WRONG_STATE;
  HRESULT hr = S_OK;
  File* file = FileForLocked(start, &hr);
  if (file == nullptr) {
    ended_ = true;
    return hr;
  }
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return E_OUTOFMEMORY;
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = static_cast<int>(stream);
  AVStream* st = file->out->streams[stream];
  packet->pts = packet->dts = av_rescale_q(start, kTimeBase, st->time_base);
  packet->duration = stop > start ? av_rescale_q(stop - start, kTimeBase, st->time_base) : 0;
  if (sync) packet->flags |= AV_PKT_FLAG_KEY;
  // Unbuffered so the payload is in the file, at the end, when the call returns.
  const int written = av_write_frame(file->out, packet);
  av_packet_free(&packet);
  avio_flush(file->out->pb);
  if (written < 0) {
    ended_ = true;
    return E_FAIL;
  }
  const int64_t end = avio_tell(file->out->pb);
  index_[stream].push_back({start, stop > start ? stop : start, sync, file->number, end - static_cast<int64_t>(size),
                            static_cast<uint32_t>(size)});
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    written_[stream] = firstSeq_[stream] + index_[stream].size();
  }
  NotifyWaiters(this);
  return S_OK;
}

void SbeBuffer::End() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    CloseCurrentLocked();
    std::lock_guard<std::mutex> wait(WaitLock());
    ended_ = true;
  }
  NotifyWaiters(this);
}

void SbeBuffer::Resume() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::lock_guard<std::mutex> wait(WaitLock());
  ended_ = false;
}

bool SbeBuffer::Available(REFERENCE_TIME* earliest, REFERENCE_TIME* latest) {
  std::lock_guard<std::mutex> hold(mutex_);
  bool any = false;
  for (const auto& entries : index_) {
    if (entries.empty()) continue;
    if (!any || entries.front().start < *earliest) *earliest = entries.front().start;
    if (!any || entries.back().stop > *latest) *latest = entries.back().stop;
    any = true;
  }
  return any;
}

uint64_t SbeBuffer::SeekSequence(size_t stream, REFERENCE_TIME t) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stream >= index_.size()) return 0;
  const auto& entries = index_[stream];
  // The last sample starting at or before t, then back to its sync point.
  auto it = std::upper_bound(entries.begin(), entries.end(), t,
                             [](REFERENCE_TIME v, const Entry& e) { return v < e.start; });
  size_t i = it == entries.begin() ? 0 : static_cast<size_t>(it - entries.begin()) - 1;
  while (i > 0 && !entries[i].sync) --i;
  return firstSeq_[stream] + i;
}

uint64_t SbeBuffer::EndSequence(size_t stream) {
  std::lock_guard<std::mutex> hold(mutex_);
  return stream < index_.size() ? firstSeq_[stream] + index_[stream].size() : 0;
}

SbeBuffer::ReadResult SbeBuffer::Read(size_t stream, uint64_t seq, Sample* out) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stream >= index_.size()) return ReadResult::kEnded;
  if (seq < firstSeq_[stream]) return ReadResult::kGone;
  const uint64_t i = seq - firstSeq_[stream];
  if (i >= index_[stream].size()) return ended_ ? ReadResult::kEnded : ReadResult::kNotYet;
  const Entry& e = index_[stream][i];
  File* file = nullptr;
  for (auto& f : files_) {
    if (f->number == e.file) file = f.get();
  }
  if (file == nullptr) return ReadResult::kGone;
  if (file->in == nullptr) file->in = std::fopen(file->nativePath.c_str(), "rb");
  if (file->in == nullptr) return ReadResult::kGone;
  out->start = e.start;
  out->stop = e.stop;
  out->sync = e.sync;
  out->data.resize(e.size);
  if (fseeko(file->in, e.offset, SEEK_SET) != 0 ||
      (e.size > 0 && std::fread(out->data.data(), 1, e.size, file->in) != e.size)) {
    return ReadResult::kGone;
  }
  return ReadResult::kGot;
}

void SbeBuffer::WaitForSample(size_t stream, uint64_t seq, int64_t deadline, const std::function<bool()>& cancel) {
  if (stream >= written_.size()) return;
  const void* self = this;
  std::unique_lock<std::mutex> wait(WaitLock());
  WaitUntil(wait, deadline, &self, 1, [&] { return written_[stream] > seq || ended_ || (cancel && cancel()); });
}

std::vector<std::wstring> SbeBuffer::Files() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::wstring> out;
  for (const auto& f : files_) out.push_back(f->path);
  return out;
}

}  // namespace zel_platform
