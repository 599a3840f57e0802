// sbe_buffer.cpp — the ring of backing files and the sample index (see sbe_buffer.h).
#include "dshow/filters/sbe/sbe_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kernel/clock.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// Samples written by Write go into the newest backing file, and an in-memory index records each
// one's times, file number and byte offset, so Read can seek straight to the bytes. Samples are
// known by a per-stream sequence number that stays the same when older files are dropped. The
// files and index are guarded by mutex_. The waiting methods use the separate wait lock and look
// at written_ and ended_, so a sleeping reader does not hold up Write. Where both locks are
// needed, mutex_ is taken first.
std::atomic<uint64_t> g_nextBufferId{1};

}  // namespace

struct SbeBuffer::File {
  uint64_t number = 0;
  std::wstring path;
  std::string nativePath;
  REFERENCE_TIME start = 0;  // stream time the file begins at
  NutWriter out;             // open while being written
  std::FILE* in = nullptr;   // for reads, opened on first use

  ~File() {
    out.Close();
    if (in != nullptr) std::fclose(in);
  }
};

// The process id times 1000000 plus a counter keeps file names of different buffers apart: process
// 1234's first buffer gets 1234000001. The per-stream vectors are sized once here.
SbeBuffer::SbeBuffer(const SbeSettings& settings, std::vector<CMediaType> types)
    : settings_(settings),
      types_(std::move(types)),
      directory_(SbeDirectoryOf(settings)),
      id_(static_cast<uint64_t>(getpid()) * 1000000 + g_nextBufferId.fetch_add(1)),
      index_(types_.size()),
      firstSeq_(types_.size(), 0),
      written_(types_.size(), 0) {}

// Dropping a file also deletes it from disk, so the backing files do not outlive the buffer.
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
  // Declared after buffer, so on a failed open the lock is released before the buffer is
  // destroyed; the destructor takes the same mutex.
  std::lock_guard<std::mutex> hold(buffer->mutex_);
  *hr = buffer->OpenFileLocked(0);
  if (FAILED(*hr)) return nullptr;
  return buffer;
}

HRESULT SbeBuffer::OpenFileLocked(REFERENCE_TIME start) {
  auto file = std::make_unique<File>();
  // The number is used up even if the open below fails, so index entries can identify a file by it
  // without confusion.
  file->number = nextFile_++;
  std::wstring dir = directory_;
  if (!dir.empty() && dir.back() != L'/' && dir.back() != L'\\') dir += L'/';
  file->path = dir + L"sbe-" + std::to_wstring(id_) + L"-" + std::to_wstring(file->number) + L".nut";
  file->nativePath = NativePath(file->path.c_str());
  file->start = start;
  // The oldest goes before the new one is made, so another process looking at the directory
  // never sees more than the maximum count.
  while (!files_.empty() && files_.size() >= settings_.maxFiles) DropOldestLocked();
  const HRESULT hr = file->out.Open(file->nativePath, types_);
  if (FAILED(hr)) return hr;
  files_.push_back(std::move(file));
  return S_OK;
}

void SbeBuffer::CloseCurrentLocked() {
  if (!files_.empty()) files_.back()->out.Close();
}

// Needs a non-empty files_. Entries are appended in file order, so those of the oldest file sit at
// the front of each stream's index. Raising firstSeq_ for each one removed keeps the remaining
// numbers valid: with 100 samples from 0, dropping 40 leaves firstSeq_ 40 and 60 entries, and the
// end is still 100. That is why written_ needs no change here.
void SbeBuffer::DropOldestLocked() {
  std::unique_ptr<File> oldest = std::move(files_.front());
  files_.pop_front();
  for (size_t s = 0; s < index_.size(); ++s) {
    while (!index_[s].empty() && index_[s].front().file == oldest->number) {
      index_[s].pop_front();
      ++firstSeq_[s];
    }
  }
  // Copied because the File that owns the string is destroyed before the unlink.
  const std::string path = oldest->nativePath;
  oldest.reset();  // closes the file before it goes
  unlink(path.c_str());
}

SbeBuffer::File* SbeBuffer::FileForLocked(REFERENCE_TIME start, HRESULT* hr) {
  *hr = S_OK;
  // Reached after End and Resume, since End closes the file. The new file never begins before the
  // previous one.
  if (files_.empty() || !files_.back()->out.IsOpen()) {
    *hr = OpenFileLocked(files_.empty() ? start : std::max(start, files_.back()->start));
    return FAILED(*hr) ? nullptr : files_.back().get();
  }
  const REFERENCE_TIME span = static_cast<REFERENCE_TIME>(settings_.fileSeconds) * 10000000;
  File* current = files_.back().get();
  // A sample earlier than the current file's start also stays in that file. With 60-second files
  // and a current start of 0, a sample at 150 s opens a file beginning at 120 s; none is made for
  // the skipped 60 s slot.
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
  // The index keeps sizes in 32 bits, hence the upper limit. An empty sample may come with null
  // data.
  if (stream >= types_.size() || (data == nullptr && size > 0) || size > UINT32_MAX) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(mutex_);
  if (ended_) return VFW_E_WRONG_STATE;
  HRESULT hr = S_OK;
  File* file = FileForLocked(start, &hr);
  if (file == nullptr) {
    ended_ = true;
    return hr;
  }
  int64_t offset = 0;
  if (FAILED(file->out.Write(stream, start, stop, sync, data, size, &offset))) {
    ended_ = true;
    return E_FAIL;
  }
  // A stop before the start is raised to the start in the index, so 100 to 40 is kept as 100 to
  // 100.
  index_[stream].push_back({start, stop > start ? stop : start, sync, file->number, offset, static_cast<uint32_t>(size)});
  {
    // Waiters read written_ under this lock and not mutex_, so the new end is published here
    // before they are notified.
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
    // Set under both locks, because Read checks it under mutex_ and the waits under the wait lock.
    ended_ = true;
  }
  NotifyWaiters(this);
}

void SbeBuffer::Resume() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::lock_guard<std::mutex> wait(WaitLock());
  ended_ = false;
}

// With no samples in any stream the result is false and both outputs are left untouched. Otherwise
// the range is the union over the streams, so a given stream may not cover all of it.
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

// The binary search relies on start times that do not decrease within a stream. A time before the
// first sample gives the oldest one kept, and so does running out of sync points on the way back.
// An empty stream gives the number its next sample will get.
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

// Holding the mutex through the disk read keeps a concurrent Write from dropping the file
// meanwhile. With firstSeq_ 40 and 60 entries, 39 is gone, 40 to 99 can be read, and 100 is not
// yet there or, once ended, past the end.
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
  // Also returns at once for a sample already dropped, as written_ counts it; Read then reports it
  // gone.
  WaitUntil(wait, deadline, &self, 1, [&] { return written_[stream] > seq || ended_ || (cancel && cancel()); });
}

void SbeBuffer::WaitForAny(const std::vector<uint64_t>& seqs, int64_t deadline, const std::function<bool()>& cancel) {
  const void* self = this;
  std::unique_lock<std::mutex> wait(WaitLock());
  WaitUntil(wait, deadline, &self, 1, [&] {
    for (size_t s = 0; s < seqs.size() && s < written_.size(); ++s) {
      // kNoSequence marks a stream the caller is not waiting on.
      if (seqs[s] != kNoSequence && written_[s] > seqs[s]) return true;
    }
    return ended_ || (cancel && cancel());
  });
}

// Paths are listed oldest first.
std::vector<std::wstring> SbeBuffer::Files() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::wstring> out;
  for (const auto& f : files_) out.push_back(f->path);
  return out;
}

}  // namespace zel_platform
