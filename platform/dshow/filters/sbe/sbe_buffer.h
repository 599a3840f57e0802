// sbe_buffer.h — the stream buffer itself: samples of a sink's streams written into a ring of
// backing files, and read back by time for the source and the recorders.
//
// Owned through shared_ptr by the "SBESink" that made it at LockProfile, and by every source
// and recorder linked to that sink, so it outlives whichever of them goes first.
//
// The backing files are NUT files written with libavformat (time base 100 ns, one file per
// `fileSeconds` of stream time, named sbe-<buffer>-<n>.nut in the settings' directory); FFmpeg
// reads them as they stand, each on its own. At most `maxFiles` exist: a new file beyond them
// deletes the oldest, and its samples leave the index. Every packet is flushed as it is written
// and its payload's place remembered (the last bytes the packet wrote), so reading needs no
// demuxer: a sample is one read at a known offset of a known file.
//
// Threads: the sink's streaming threads write, the source's and recorders' threads read; one
// mutex guards the files and the index. Readers wait for samples not yet written with
// WaitForSample, on the platform clock, keyed on the buffer (Write and End notify it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/mtype.h"
#include "dshow/filters/sbe/sbe_nut.h"
#include "dshow/filters/sbe/sbe_settings.h"

namespace zel_platform {

class SbeBuffer {
 public:
  struct Sample {
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false;
    std::vector<BYTE> data;
  };
  enum class ReadResult { kGot, kGone, kNotYet, kEnded };

  // A buffer for these stream types in the settings' directory; null with *hr set when a type
  // cannot be stored (VFW_E_TYPE_NOT_ACCEPTED) or the first file cannot be made.
  static std::shared_ptr<SbeBuffer> Create(const SbeSettings& settings, const std::vector<CMediaType>& types,
                                           HRESULT* hr);
  ~SbeBuffer();
  SbeBuffer(const SbeBuffer&) = delete;
  SbeBuffer& operator=(const SbeBuffer&) = delete;

  size_t StreamCount() const { return types_.size(); }
  const CMediaType& TypeOf(size_t stream) const { return types_[stream]; }

  // One sample of a stream, at its stream times. Fails when the stream is unknown, the buffer
  // has ended, or the file cannot be written (the buffer then ends: later writes fail too).
  HRESULT Write(size_t stream, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync, const BYTE* data, size_t size);
  // No more samples: the current file is finished; readers waiting at the end get kEnded.
  void End();
  // Starts again after End (a new run of the sink graph): further samples go to a new file.
  void Resume();

  // The oldest and newest times in the buffer (false when it holds nothing yet).
  bool Available(REFERENCE_TIME* earliest, REFERENCE_TIME* latest);
  // The sequence number of the sample of `stream` to start from for time t: the last sync point
  // at or before t (the first sample still buffered when t is older).
  uint64_t SeekSequence(size_t stream, REFERENCE_TIME t);
  // The sequence number after the newest sample of `stream` (where a live reader starts).
  uint64_t EndSequence(size_t stream);
  // Sample number `seq` of a stream: kGone when it has left the buffer, kNotYet when not written
  // yet, kEnded when not written and the buffer has ended.
  ReadResult Read(size_t stream, uint64_t seq, Sample* out);
  // Blocks until sample `seq` exists, the buffer ends, cancel() is true or the clock reaches
  // deadline (platform clock, 100 ns). cancel runs under the wait lock: it must only read state
  // its owner changes under that lock followed by NotifyWaiters(buffer).
  void WaitForSample(size_t stream, uint64_t seq, int64_t deadline, const std::function<bool()>& cancel);
  // The same for several streams at once: until any stream s with seqs[s] != kNoSequence has
  // sample seqs[s], or the buffer ends, cancel() is true or the deadline passes.
  static constexpr uint64_t kNoSequence = UINT64_MAX;
  void WaitForAny(const std::vector<uint64_t>& seqs, int64_t deadline, const std::function<bool()>& cancel);

  // Where the backing files go (recordings with a relative name go there too).
  const std::wstring& Directory() const { return directory_; }

  // The backing files that exist now, oldest first.
  std::vector<std::wstring> Files();

 private:
  struct Entry {
    REFERENCE_TIME start, stop;
    bool sync;
    uint64_t file;  // number of the backing file
    int64_t offset;
    uint32_t size;
  };
  struct File;

  SbeBuffer(const SbeSettings& settings, std::vector<CMediaType> types);
  // Under mutex_: the file that takes a sample at `start`, opening the next one when needed.
  File* FileForLocked(REFERENCE_TIME start, HRESULT* hr);
  HRESULT OpenFileLocked(REFERENCE_TIME start);
  void CloseCurrentLocked();
  void DropOldestLocked();

  const SbeSettings settings_;
  const std::vector<CMediaType> types_;
  const std::wstring directory_;
  const uint64_t id_;

  std::mutex mutex_;
  std::deque<std::unique_ptr<File>> files_;  // oldest first; the last is being written
  uint64_t nextFile_ = 0;
  bool ended_ = false;  // guarded by mutex_ and the wait lock (read by waiters)
  std::vector<std::deque<Entry>> index_;
  std::vector<uint64_t> firstSeq_;  // sequence number of index_[s].front()
  // Readers' view of the newest sequence per stream, guarded by the wait lock.
  std::vector<uint64_t> written_;
};

}  // namespace zel_platform
