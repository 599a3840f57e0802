// sbe_recording.cpp — content and reference recordings from the stream buffer (see
// sbe_recording.h).
#include "dshow/filters/sbe/sbe_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "com/com_object.h"
#include "dshow/filters/sbe/sbe_nut.h"
#include "kernel/clock.h"
#include "kernel/paths.h"

namespace zel_platform {
namespace {

std::atomic<bool> g_holdStarted{false};
std::atomic<bool> g_statusFails{false};
bool g_paused = false;  // guarded by the wait lock

// After the first stream passes the stop, how long the others may take to catch up (a stream
// with nothing more to say must not hold the recording open).
constexpr int64_t kStopGrace = 5000000;  // 500 ms

// Names claimed by recordings that exist, so two cannot write one file.
std::mutex g_namesLock;
std::set<std::string> g_names;  // guarded by g_namesLock

std::string ResolveName(const std::wstring& directory, LPCWSTR name) {
  std::string path = NativePath(name);
  if (!path.empty() && path[0] == '/') return path;
  std::string dir = NativePath(directory.c_str());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + path;
}

class SbeRecording : public ComObject<IStreamBufferRecordControl> {
 public:
  SbeRecording(std::shared_ptr<SbeBuffer> buffer, std::string path, DWORD type)
      : buffer_(std::move(buffer)), path_(std::move(path)), type_(type) {}

  ~SbeRecording() override {
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      cancel_ = true;
    }
    NotifyWaiters(buffer_.get());
    if (thread_.joinable()) thread_.join();
    writer_.Close();
    std::lock_guard<std::mutex> names(g_namesLock);
    g_names.erase(path_);
  }

  STDMETHODIMP Start(REFERENCE_TIME* prtStart) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_) return E_UNEXPECTED;
    REFERENCE_TIME earliest = 0, latest = 0;
    const bool any = buffer_->Available(&earliest, &latest);
    std::vector<uint64_t> first(buffer_->StreamCount());
    REFERENCE_TIME begin = latest;
    if (type_ == RECORDING_TYPE_REFERENCE && any) {
      const REFERENCE_TIME asked = prtStart != nullptr ? *prtStart : 0;
      // Saturating: a far past or future stays inside the window.
      begin = asked >= 0 ? latest : asked < earliest - latest ? earliest : latest + asked;
      if (prtStart != nullptr) *prtStart = begin - latest;
    }
    if (begin < latest) {
      // Every stream from the earliest of their sync points at or before the start, so the
      // streams begin together with the picture that can be shown first.
      REFERENCE_TIME from = begin;
      for (size_t s = 0; s < first.size(); ++s) {
        SbeBuffer::Sample sample;
        if (buffer_->Read(s, buffer_->SeekSequence(s, begin), &sample) == SbeBuffer::ReadResult::kGot) {
          from = std::min(from, sample.start);
        }
      }
      for (size_t s = 0; s < first.size(); ++s) first[s] = buffer_->SeekSequence(s, from);
    } else {
      for (size_t s = 0; s < first.size(); ++s) first[s] = buffer_->EndSequence(s);
    }
    std::vector<CMediaType> types;
    for (size_t s = 0; s < buffer_->StreamCount(); ++s) types.push_back(buffer_->TypeOf(s));
    // The name was free when the recording was made; another process may have taken it since.
    HRESULT hr = CreateNewRecordingFile(path_);
    if (FAILED(hr)) return hr;
    hr = writer_.Open(path_, types);
    if (FAILED(hr)) {
      unlink(path_.c_str());
      return hr;
    }
    begin_ = begin;
    started_ = true;
    thread_ = std::thread([this, first] { Copy(first); });
    return S_OK;
  }

  STDMETHODIMP Stop(REFERENCE_TIME rtStop) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return E_UNEXPECTED;
    REFERENCE_TIME earliest = 0, latest = 0;
    buffer_->Available(&earliest, &latest);
    REFERENCE_TIME end = latest;
    if (__builtin_add_overflow(latest, rtStop, &end)) end = rtStop > 0 ? INT64_MAX : INT64_MIN;
    if (end < begin_) return E_INVALIDARG;
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      stop_ = end;
    }
    NotifyWaiters(buffer_.get());
    return S_OK;
  }

  STDMETHODIMP GetRecordingStatus(HRESULT* phResult, BOOL* pbStarted, BOOL* pbStopped) override {
    bool started = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      started = started_;
    }
    std::lock_guard<std::mutex> wait(WaitLock());
    const bool fails = g_statusFails.load();
    if (phResult != nullptr) *phResult = fails ? E_FAIL : result_;
    if (pbStarted != nullptr) *pbStarted = started && !g_holdStarted.load();
    if (pbStopped != nullptr) *pbStopped = finished_ || fails;
    return S_OK;
  }

 private:
  // The copy thread: the streams' samples of the span, the earliest first, until every stream
  // has passed the stop or the buffer ends.
  void Copy(std::vector<uint64_t> next) {
    const size_t streams = next.size();
    std::vector<std::optional<SbeBuffer::Sample>> ahead(streams);  // read, not yet written
    std::vector<bool> done(streams, false), synced(streams, false);
    // Where each stream's last sample read ends: once at the stop, nothing more is owed.
    std::vector<REFERENCE_TIME> reached(streams, INT64_MIN);
    std::optional<REFERENCE_TIME> base;  // the recording's time 0
    int64_t graceUntil = kNoDeadline;
    HRESULT result = S_OK;
    for (;;) {
      REFERENCE_TIME stop;
      {
        std::unique_lock<std::mutex> wait(WaitLock());
        WaitUntil(wait, kNoDeadline, [this] { return !g_paused || cancel_; });
        if (cancel_) break;
        stop = stop_;
      }
      std::vector<uint64_t> waitFor(streams, SbeBuffer::kNoSequence);
      bool failed = false;
      for (size_t s = 0; s < streams && !failed; ++s) {
        while (!done[s] && !ahead[s]) {
          SbeBuffer::Sample sample;
          const SbeBuffer::ReadResult r = buffer_->Read(s, next[s], &sample);
          if (r == SbeBuffer::ReadResult::kGone) {
            failed = true;  // the ring moved past what this recording still needed
            break;
          }
          if (r == SbeBuffer::ReadResult::kEnded) done[s] = true;
          if (r == SbeBuffer::ReadResult::kNotYet) {
            if (reached[s] >= stop) {
              done[s] = true;
            } else {
              waitFor[s] = next[s];
            }
            break;
          }
          if (r != SbeBuffer::ReadResult::kGot) break;
          ++next[s];
          reached[s] = sample.stop;
          if (!synced[s] && !sample.sync) continue;  // a stream starts at a sync point
          synced[s] = true;
          ahead[s] = std::move(sample);
        }
        if (ahead[s] && ahead[s]->start >= stop) {
          done[s] = true;
          ahead[s].reset();
        }
      }
      if (failed) {
        result = E_FAIL;
        break;
      }
      size_t pick = streams;
      for (size_t s = 0; s < streams; ++s) {
        if (ahead[s] && (pick == streams || ahead[s]->start < ahead[pick]->start)) pick = s;
      }
      if (pick < streams) {
        const SbeBuffer::Sample& sample = *ahead[pick];
        if (!base) base = sample.start;
        const REFERENCE_TIME start = std::max<REFERENCE_TIME>(0, sample.start - *base);
        const REFERENCE_TIME end = std::max(start, sample.stop - *base);
        if (FAILED(writer_.Write(pick, start, end, sample.sync, sample.data.data(), sample.data.size()))) {
          result = E_FAIL;
          break;
        }
        ahead[pick].reset();
        continue;
      }
      if (std::all_of(done.begin(), done.end(), [](bool d) { return d; })) break;
      if (graceUntil == kNoDeadline && std::any_of(done.begin(), done.end(), [](bool d) { return d; }) &&
          stop != kOpenEnd) {
        graceUntil = NowIn100ns() + kStopGrace;
      }
      if (graceUntil != kNoDeadline && NowIn100ns() >= graceUntil) break;
      const REFERENCE_TIME waitingOn = stop;
      buffer_->WaitForAny(waitFor, graceUntil, [this, waitingOn] { return cancel_ || stop_ != waitingOn; });
    }
    writer_.Close();
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      result_ = result;
      finished_ = true;
    }
  }

  static constexpr REFERENCE_TIME kOpenEnd = INT64_MAX;

  const std::shared_ptr<SbeBuffer> buffer_;
  const std::string path_;
  const DWORD type_;

  std::mutex lock_;            // serialises Start and Stop
  bool started_ = false;       // guarded by lock_
  REFERENCE_TIME begin_ = 0;   // guarded by lock_: the span's start in buffer time
  std::thread thread_;         // started under lock_, joined by the destructor
  NutWriter writer_;           // the copy thread's once started

  // Guarded by the wait lock.
  REFERENCE_TIME stop_ = kOpenEnd;
  bool cancel_ = false;
  bool finished_ = false;
  HRESULT result_ = S_OK;
};

}  // namespace

HRESULT CreateSbeRecording(const std::shared_ptr<SbeBuffer>& buffer, LPCWSTR name, DWORD type,
                           IUnknown** recording) {
  if (recording == nullptr) return E_POINTER;
  *recording = nullptr;
  if (buffer == nullptr) return E_UNEXPECTED;
  if (name == nullptr || name[0] == L'\0') return E_INVALIDARG;
  if (type != RECORDING_TYPE_CONTENT && type != RECORDING_TYPE_REFERENCE) return E_INVALIDARG;
  std::string path = ResolveName(buffer->Directory(), name);
  {
    std::lock_guard<std::mutex> names(g_namesLock);
    struct stat st{};
    if (g_names.count(path) > 0 || stat(path.c_str(), &st) == 0) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    g_names.insert(path);
  }
  auto* made = new (std::nothrow) SbeRecording(buffer, path, type);
  if (made == nullptr) {
    std::lock_guard<std::mutex> names(g_namesLock);
    g_names.erase(path);
    return E_OUTOFMEMORY;
  }
  *recording = static_cast<IUnknown*>(made);  // the one reference the object starts with
  return S_OK;
}

void SetSbeRecordingsPaused(bool paused) {
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    g_paused = paused;
  }
  NotifyWaiters();
}

void SetSbeRecordingStatusFaults(bool holdStarted, bool fail) {
  g_holdStarted.store(holdStarted);
  g_statusFails.store(fail);
}

}  // namespace zel_platform
