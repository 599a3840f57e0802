// dvd_navigator.cpp — the "DVD Navigator" of dvd_navigator.h.
#include "dshow/filters/dvd/dvd_navigator.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <inttypes.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The C libraries' headers after the system headers they use, so that only their own names
// land in the namespace.
namespace dvdnav_c {
extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <dvdread/nav_types.h>
}
}  // namespace dvdnav_c

#include "devices/dvd_drive.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/clock.h"
#include "zel_text.h"

namespace zel_platform {

using namespace dvdnav_c;

namespace {

constexpr WORD kWaveFormatDolbyAc3 = 0x2000;
// Packs a pin keeps for its delivery thread: a fraction of a second of a DVD's video, so that
// what the navigation reports is close to what is shown.
constexpr size_t kQueuedPacks = 96;
// How far the reader runs ahead of the clock while the graph runs: what it reports as the
// current place is that much ahead of the picture.
constexpr REFERENCE_TIME kReadAhead = UNITS * 3 / 10;
// How far ahead of the clock the first pack after a jump is placed, so that it is not late.
constexpr REFERENCE_TIME kJumpPreroll = UNITS / 5;

// The libraries' messages (a disc without a name block, IFO fields out of range) are no
// errors of the navigator's; its own results tell what went wrong.
void QuietRead(void*, dvd_logger_level_t, const char*, va_list) {}
void QuietNav(void*, dvdnav_logger_level_t, const char*, va_list) {}
const dvd_logger_cb kQuietRead = {&QuietRead};
const dvdnav_logger_cb kQuietNav = {&QuietNav};

// Disc time stamps tick at 90 kHz and reference time in 100 ns units, so one tick is 1000/9 units:
// 90000 ticks give 10,000,000, one second. Multiplying first keeps the precision; the division
// drops only a fraction of a unit (3003 ticks give 333666).
inline REFERENCE_TIME PtsToUnits(int64_t pts) { return pts * 1000 / 9; }

// UTF-8, as every path in the platform.
std::string NarrowPath(LPCWSTR path) { return path == nullptr ? std::string() : WideToUtf8(std::wstring(path)); }

// Works in whole frames from the start, so that the seconds and the frame field come from the same
// count. For PAL, a pts of 329,535,000 (3661.5 s) is 91537 whole frames, hence 3661 seconds and 12
// frames over: 1:01:01:12. Discs that are not PAL are counted at a nominal 30 frames a second. A
// negative pts reads as zero.
void SetTimecode(int64_t pts, bool pal, DVD_HMSF_TIMECODE* tc) {
  const int64_t frames = pal ? 25 : 30;
  const int64_t totalFrames = pts < 0 ? 0 : pts * frames / 90000;
  const int64_t seconds = totalFrames / frames;
  // The timecode's fields are single bytes, so the hours stop at 255; the plain cast would wrap
  // round to a small number. The other three are kept in range by their modulo.
  tc->bHours = static_cast<BYTE>(std::min<int64_t>(seconds / 3600, 255));
  tc->bMinutes = static_cast<BYTE>((seconds / 60) % 60);
  tc->bSeconds = static_cast<BYTE>(seconds % 60);
  tc->bFrames = static_cast<BYTE>(totalFrames % frames);
}

}  // namespace

// ---- Output pins --------------------------------------------------------------------------------

DvdOutputPin::DvdOutputPin(DvdNavigator* navigator, CCritSec* lock, HRESULT* phr, LPCWSTR name, DvdStreamKind kind)
    : CBaseOutputPin(NAME("DVD Navigator Output"), navigator, lock, phr, name), navigator_(navigator), kind_(kind) {}

// Destroying a std::thread that is still joinable ends the process, and the thread uses this
// object's queue, so it must be joined first.
DvdOutputPin::~DvdOutputPin() { StopDelivery(); }

// Each pin offers exactly one type, at position 0, built on each call from the format OpenDisc
// read off the disc. CheckMediaType asks this method for its own comparison, so a change here also
// changes what the pin accepts.
HRESULT DvdOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  const auto& f = navigator_->format_;
  CMediaType mt(&MEDIATYPE_DVD_ENCRYPTED_PACK);
  switch (kind_) {
    case DvdStreamKind::kVideo: {
      MPEG2VIDEOINFO info{};
      VIDEOINFOHEADER2& hdr = info.hdr;
      hdr.rcSource = {0, 0, f.width, f.height};
      hdr.rcTarget = hdr.rcSource;
      // A PAL frame lasts 400000 units. The other value is 1001/30000 of a second, 333666.67
      // units, rounded up.
      hdr.AvgTimePerFrame = f.pal ? UNITS / 25 : 333667;
      hdr.dwPictAspectRatioX = static_cast<DWORD>(f.aspectX);
      hdr.dwPictAspectRatioY = static_cast<DWORD>(f.aspectY);
      hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      hdr.bmiHeader.biWidth = f.width;
      hdr.bmiHeader.biHeight = f.height;
      hdr.bmiHeader.biCompression = 0x3247504D;  // "MPG2"
      info.dwProfile = 4;  // main profile, main level: what a DVD carries
      info.dwLevel = 8;
      mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
      mt.SetFormatType(&FORMAT_MPEG2Video);
      // The block ends where the trailing array begins, as no sequence header is supplied. info
      // was zeroed, so the structure's own header length says 0 and agrees with the size given
      // here.
      mt.SetFormat(reinterpret_cast<const BYTE*>(&info), FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader[0]));
      break;
    }
    case DvdStreamKind::kAc3: {
      WAVEFORMATEX wfx{};
      wfx.wFormatTag = kWaveFormatDolbyAc3;
      // The channel count is that of the first audio stream in title set 1. The sample rate and
      // the byte rate (448000 / 8 = 56000) are fixed nominal values, not read from the disc.
      wfx.nChannels = static_cast<WORD>(f.audioChannels);
      wfx.nSamplesPerSec = 48000;
      wfx.nAvgBytesPerSec = 448000 / 8;
      wfx.nBlockAlign = 1;
      mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
      mt.SetFormatType(&FORMAT_WaveFormatEx);
      mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
      break;
    }
    // Subpictures have no format block; the major type and the subtype say all there is.
    default:
      mt.SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
      mt.SetFormatType(&FORMAT_None);
      break;
  }
  // One sample carries exactly one pack, which is also what DecideBufferSize asks room for and
  // DeliveryLoop copies.
  mt.SetSampleSize(kDvdPackSize);
  *pMediaType = mt;
  return S_OK;
}

// Just the major type and the subtype count. The format block is not compared, so a proposal with
// another picture size or channel count is still accepted.
HRESULT DvdOutputPin::CheckMediaType(const CMediaType* pmt) {
  CMediaType mine;
  if (GetMediaType(0, &mine) != S_OK) return E_UNEXPECTED;
  return IsEqualGUID(*pmt->Type(), *mine.Type()) && IsEqualGUID(*pmt->Subtype(), *mine.Subtype())
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

// Raises what the other side asked for and leaves larger wishes alone: at least 16 buffers, each
// big enough for a pack. A request for 4 buffers of 512 bytes becomes 16 buffers of kDvdPackSize.
HRESULT DvdOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pprop) {
  ALLOCATOR_PROPERTIES want = *pprop;
  want.cBuffers = std::max<LONG>(want.cBuffers, 16);
  want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(kDvdPackSize));
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked. DeliveryLoop throws away packs
  // that do not fit a sample, so too small a buffer is refused at connection time.
  return actual.cbBuffer >= static_cast<LONG>(kDvdPackSize) ? S_OK : E_FAIL;
}

// Starts the pin's delivery thread. A pin that is not connected gets none, and its running_ is not
// set here. The queue and the flags are reset before the thread exists, so it cannot pick up packs
// left from an earlier run.
HRESULT DvdOutputPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr) || !IsConnected()) return hr;
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    queue_.clear();
    running_ = true;
    flushing_ = false;
  }
  NotifyWaiters();
  thread_ = std::thread([this] { DeliveryLoop(); });
  return hr;
}

HRESULT DvdOutputPin::Inactive() {
  // The allocator first: a delivery thread waiting for a buffer gives up.
  HRESULT hr = CBaseOutputPin::Inactive();
  StopDelivery();
  return hr;
}

// Used by Inactive and by the destructor; the second call finds nothing to join. The flag is
// cleared under the wait lock, so that the loop cannot miss it between its test and its sleep, but
// the join happens outside that lock because the thread needs it to finish its round.
void DvdOutputPin::StopDelivery() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    running_ = false;
    queue_.clear();
  }
  NotifyWaiters();
  if (thread_.joinable()) thread_.join();
}

// Called by the reader thread, and blocks while the queue is full; that is what holds the reader
// back when downstream is slow. The pack is copied because the reader reuses its block for the
// next read. False means the pack was dropped: the pin stopped, or a command moved the navigation
// since the pack was read. For example, a pack read at generation 4 is refused once Command has
// raised the number to 5.
bool DvdOutputPin::QueuePack(const uint8_t* pack, bool timed, REFERENCE_TIME start, bool discontinuity,
                             uint64_t generation) {
  Item item;
  item.pack.assign(pack, pack + kDvdPackSize);
  item.timed = timed;
  item.start = start;
  item.discontinuity = discontinuity;
  std::unique_lock<std::mutex> lock(WaitLock());
  auto& nav = *navigator_;
  // A flush in progress holds the reader back; what it reads afterwards belongs to the new place.
  WaitUntil(lock, kNoDeadline, [&] {
    return !running_ || nav.generation_.load() != generation || (!flushing_ && queue_.size() < kQueuedPacks);
  });
  // The wait ends for several reasons, so the cause is tested again under the same lock hold; a
  // stale pack must not slip in just because there is room too.
  if (!running_ || nav.generation_.load() != generation) return false;
  queue_.push_back(std::move(item));
  // NotifyWaiters is called with the wait lock released, here and at the other places in this
  // code.
  lock.unlock();
  NotifyWaiters();
  return true;
}

// An Item with an empty pack is the end-of-stream mark. It goes behind the packs already queued,
// so they are delivered first. It does not wait for room, so the queue can hold one entry more
// than kQueuedPacks.
void DvdOutputPin::QueueEndOfStream() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (!running_) return;
    queue_.push_back(Item{});
  }
  NotifyWaiters();
}

// First half of a flush. The caller must hold the wait lock: Command calls this in the same hold
// in which it raises the generation, so no pack of the old place can enter between the two.
// Nothing is sent downstream here, as that could block with the lock held. A pin that is not
// running stays unmarked, and Flush then skips it.
void DvdOutputPin::BeginFlushLocked() {
  if (!running_) return;
  flushing_ = true;
  queue_.clear();
}

// Second half of a flush, to be called without the wait lock, which it takes several times. It
// does nothing unless BeginFlushLocked has marked the pin. The order is fixed: begin the flush
// downstream, wait until the delivery thread is out, end the flush, start a new segment, and only
// then let packs flow again.
void DvdOutputPin::Flush() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (!flushing_) return;
  }
  // Downstream lets go of what it holds, so a delivery blocked in a renderer returns.
  DeliverBeginFlush();
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    // Without this wait a delivery still under way could hand over its old pack after the flush
    // has ended, and it would show up at the new place. The loop takes no further item while
    // flushing_ is set.
    WaitUntil(lock, kNoDeadline, [&] { return !busy_; });
    queue_.clear();
  }
  DeliverEndFlush();
  // The segment starts at 0 because the samples carry stream times already, mapped by the
  // navigator, and need no further shift.
  DeliverNewSegment(0, INT64_MAX, 1.0);
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // Cleared last: QueuePack and DeliveryLoop both wait on it, so the first new pack goes out
    // after the end of the flush and the new segment.
    flushing_ = false;
  }
  NotifyWaiters();
}

// The pin's delivery thread. It takes one item at a time under the wait lock and delivers it with
// no lock held, since a renderer may block for long and a flush or a stop must get through
// meanwhile.
void DvdOutputPin::DeliveryLoop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(WaitLock());
      WaitUntil(lock, kNoDeadline, [&] { return !running_ || (!flushing_ && !queue_.empty()); });
      // A stop comes before anything still queued; the remaining packs are not delivered.
      if (!running_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same lock hold as the removal from the queue, so that Flush sees an item either
      // in the queue or as busy, with no gap between.
      busy_ = true;
    }
    HRESULT hr = S_OK;
    // The loop carries on after an end of stream, as a later command can bring the navigation back
    // to life and new packs with it.
    if (item.pack.empty()) {
      hr = DeliverEndOfStream();
    } else {
      IMediaSample* sample = nullptr;
      // Waits for a free buffer. It fails once the allocator is decommitted, which is how Inactive
      // gets a waiting thread out.
      hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (SUCCEEDED(hr)) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (data != nullptr && sample->GetSize() >= static_cast<LONG>(kDvdPackSize)) {
          std::memcpy(data, item.pack.data(), kDvdPackSize);
          sample->SetActualDataLength(static_cast<LONG>(kDvdPackSize));
          if (item.timed) {
            // A pack has no duration of its own, so the stop is simply one unit after the start.
            REFERENCE_TIME start = item.start, stop = item.start + 1;
            sample->SetTime(&start, &stop);
          } else {
            sample->SetTime(nullptr, nullptr);
          }
          // Only packs with a time stamp are marked as points where a decoder can take up the
          // time.
          sample->SetSyncPoint(item.timed ? TRUE : FALSE);
          sample->SetDiscontinuity(item.discontinuity ? TRUE : FALSE);
          hr = Deliver(sample);
        }
        sample->Release();
      }
    }
    {
      // Cleared after the sample is released, so when Flush gets past its wait this thread has let
      // go of its sample.
      std::lock_guard<std::mutex> hold(WaitLock());
      busy_ = false;
    }
    NotifyWaiters();
    (void)hr;  // a refusal downstream (flushing, stopping) drops the pack; the stream goes on
  }
}

// ---- Filter -------------------------------------------------------------------------------------

DvdNavigator::DvdNavigator(LPUNKNOWN outer, HRESULT* phr)
    : DvdFilterBase(NAME("DVD Navigator"), outer, &filterLock_, CLSID_DVDNavigator) {
  // The three pins share this result, so a failure in one of them fails the construction. A
  // missing disc does not: the filter then exists without navigation, and calls that need a disc
  // return an error.
  HRESULT hr = S_OK;
  video_ = std::make_unique<DvdOutputPin>(this, &filterLock_, &hr, L"Video", DvdStreamKind::kVideo);
  audio_ = std::make_unique<DvdOutputPin>(this, &filterLock_, &hr, L"AC3", DvdStreamKind::kAc3);
  subpicture_ = std::make_unique<DvdOutputPin>(this, &filterLock_, &hr, L"SubPicture", DvdStreamKind::kSubpicture);
  if (FAILED(hr) && phr != nullptr) *phr = hr;
  // The disc is opened during construction because the pins describe their media types from
  // format_, which has to be known before the graph connects them.
  std::lock_guard<std::mutex> hold(navLock_);
  OpenDisc(DvdDiscPath());
}

DvdNavigator::~DvdNavigator() {
  // The reader uses nav_ and needs navLock_ to finish its round, so it must be joined before that
  // lock is taken; the other way round this would wait forever.
  StopReader();
  std::lock_guard<std::mutex> hold(navLock_);
  CloseDisc();
}

STDMETHODIMP DvdNavigator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IDvdControl2)) return GetInterface(static_cast<IDvdControl2*>(this), ppv);
  if (IsEqualGUID(riid, IID_IDvdInfo2)) return GetInterface(static_cast<IDvdInfo2*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The order video, audio, subpicture matches the pin list in the registration at the end. The pins
// exist from construction on, disc or not, and stay owned by the navigator.
CBasePin* DvdNavigator::GetPin(int n) {
  switch (n) {
    case 0:
      return video_.get();
    case 1:
      return audio_.get();
    case 2:
      return subpicture_.get();
    default:
      return nullptr;
  }
}

// The caller holds navLock_. The disc is opened twice: reader_ serves the IFO data and the disc
// identifier, nav_ does the playing. On return either both are set, with discPath_ naming the
// disc, or both are null and discPath_ is empty. An empty path just closes the current disc.
void DvdNavigator::OpenDisc(const std::string& path) {
  CloseDisc();
  format_ = DiscFormat();
  if (path.empty()) return;
  reader_ = DVDOpen2(nullptr, &kQuietRead, path.c_str());
  if (reader_ == nullptr) return;
  // Number 0 opens the video manager's IFO; 1, further down, opens that of the first title set.
  ifo_handle_t* vmg = ifoOpen(reader_, 0);
  if (vmg == nullptr || vmg->vmgi_mat == nullptr) {
    // No readable video manager: no disc this navigator can play.
    if (vmg != nullptr) ifoClose(vmg);
    DVDClose(reader_);
    reader_ = nullptr;
    return;
  }
  // A disc that records 0 here counts as volume 1 of 1.
  volumes_ = std::max<int>(1, vmg->vmgi_mat->vmg_nr_of_volumes);
  volume_ = std::max<int>(1, vmg->vmgi_mat->vmg_this_volume_nr);
  side_ = vmg->vmgi_mat->disc_side == 2 ? DVD_SIDE_B : DVD_SIDE_A;
  ifoClose(vmg);
  // The format offered by the pins comes from title set 1 alone. If that cannot be read, the
  // defaults of DiscFormat stay and the disc is played all the same.
  if (ifo_handle_t* vts = ifoOpen(reader_, 1)) {
    if (vts->vtsi_mat != nullptr) {
      const video_attr_t& v = vts->vtsi_mat->vts_video_attr;
      format_.pal = v.video_format == 1;
      // The picture size is a two-bit code. Codes 2 and 3 share the width of 352, and code 3 also
      // has half the height: 352x288 for PAL, 352x240 otherwise.
      static const int kWidths[4] = {720, 704, 352, 352};
      format_.width = kWidths[v.picture_size & 3];
      format_.height = v.picture_size == 3 ? (format_.pal ? 288 : 240) : (format_.pal ? 576 : 480);
      // Code 3 means 16:9; every other code is taken as 4:3.
      format_.aspectX = v.display_aspect_ratio == 3 ? 16 : 4;
      format_.aspectY = v.display_aspect_ratio == 3 ? 9 : 3;
      if (vts->vtsi_mat->nr_of_vts_audio_streams > 0) {
        // The disc stores the number of channels less one, so a stored 5 means 6 channels. The
        // result is held between 1 and 6.
        format_.audioChannels = std::clamp<int>(vts->vtsi_mat->vts_audio_attr[0].channels + 1, 1, 6);
      }
    }
    ifoClose(vts);
  }
  // If the navigation cannot be opened, the reader is closed too, so that no half-open disc is
  // left behind.
  if (dvdnav_open2(&nav_, nullptr, &kQuietNav, path.c_str()) != DVDNAV_STATUS_OK) {
    nav_ = nullptr;
    DVDClose(reader_);
    reader_ = nullptr;
    return;
  }
  discPath_ = path;
  ConfigureNavigation();
}

// Prepares a freshly opened nav_, which must not be null, with navLock_ held. OpenDisc and
// StopFilterStreaming both call it, so anything that belongs to one run of the navigation must be
// reset here, or it would carry over to the new handle.
void DvdNavigator::ConfigureNavigation() {
  // The library's own read-ahead is off; the queues of the pins do the buffering.
  dvdnav_set_readahead_flag(nav_, 0);
  // Makes positions count over the whole program chain instead of just the current chapter.
  dvdnav_set_PGC_positioning_flag(nav_, 1);
  dvdnav_menu_language_select(nav_, const_cast<char*>("en"));
  dvdnav_audio_language_select(nav_, const_cast<char*>("en"));
  dvdnav_spu_language_select(nav_, const_cast<char*>("en"));
  stopped_ = false;
  mapped_ = false;
  // No navigation packet seen yet. FollowNavPacket compares starts with ends only when this is 0
  // or more.
  lastVobuEnd_ = -1;
  discontinuity_ = true;
  buttons_ = 0;
  // -1 leaves the choice of stream to the disc; 0 and up is a logical stream chosen through
  // SelectAudioStream or SelectSubpictureStream.
  audioOverride_ = -1;
  subpictureOverride_ = -1;
  subpictureOn_ = true;
}

// The caller holds navLock_. Works with nothing open as well. format_ and the volume data are left
// alone; OpenDisc sets the format anew.
void DvdNavigator::CloseDisc() {
  if (nav_ != nullptr) dvdnav_close(nav_);
  nav_ = nullptr;
  if (reader_ != nullptr) DVDClose(reader_);
  reader_ = nullptr;
  discPath_.clear();
}

STDMETHODIMP DvdNavigator::Pause() {
  const FILTER_STATE was = m_State;
  REFERENCE_TIME now = 0;
  // The stream time has to be read before the base class changes the state, because StreamNow
  // answers only while the filter is running.
  const bool wasRunning = StreamNow(&now);
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    running_ = false;
    // Paused on the picture that is due now; from a stop, on the start of the stream.
    pausedAt_ = wasRunning ? std::max<REFERENCE_TIME>(now, 0) : 0;
  }
  NotifyWaiters();
  // Only a start from the stopped state needs a reader; a pause while running keeps the thread,
  // which then waits in PaceTo. It comes after the base class's Pause so that the pins are active
  // and take packs.
  if (was == State_Stopped) StartReader();
  return hr;
}

STDMETHODIMP DvdNavigator::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> hold(WaitLock());
    // Set after the base class has taken over the start time, so that a reader woken from PaceTo
    // finds a clock it can read.
    running_ = true;
  }
  NotifyWaiters();
  return hr;
}

void DvdNavigator::StopFilterStreaming() {
  // The reader goes first, while running_ is still set: with running_ cleared and readerRun_ still
  // true, PaceTo would take the stop for a pause.
  StopReader();
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    running_ = false;
  }
  std::lock_guard<std::mutex> hold(navLock_);
  // As a player's stop button: the next start plays the disc from its first play again. The
  // disc and what the pins offer stay as they are.
  // A disc that went away keeps the navigation it had (opening it again could only fail).
  if (resetOnStop_ && nav_ != nullptr && IsDvdDisc(discPath_)) {
    // The new handle is opened before the old one is closed, so a failure here leaves the old
    // navigation usable.
    dvdnav_t* fresh = nullptr;
    if (dvdnav_open2(&fresh, nullptr, &kQuietNav, discPath_.c_str()) == DVDNAV_STATUS_OK) {
      dvdnav_close(nav_);
      nav_ = fresh;
      ConfigureNavigation();
    }
  }
}

void DvdNavigator::StartReader() {
  // Assigning to a std::thread that is still joinable would end the process, so an earlier reader
  // is joined first. Without a disc no thread is started.
  StopReader();
  {
    std::lock_guard<std::mutex> hold(navLock_);
    if (nav_ == nullptr) return;
    // Stream time starts again at 0 when the graph runs again.
    mapped_ = false;
    discontinuity_ = true;
  }
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // Must be true before the thread starts, since ReaderLoop tests it first and would return at
    // once.
    readerRun_ = true;
  }
  readerThread_ = std::thread([this] { ReaderLoop(); });
}

// The flag is changed under the wait lock and the sleepers are woken, then the thread is joined
// with no lock held here. Callers must not hold navLock_ or the wait lock, both of which the
// reader takes during a round.
void DvdNavigator::StopReader() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    readerRun_ = false;
  }
  NotifyWaiters();
  if (readerThread_.joinable()) readerThread_.join();
}

// Stream time is the clock less the start time given to Run. False means there is none: the filter
// is not running, or it has no clock that answers. FollowNavPacket calls this with navLock_ held,
// so filterLock_ is taken inside navLock_, and code that holds filterLock_ must not wait for
// navLock_.
bool DvdNavigator::StreamNow(REFERENCE_TIME* now) {
  CAutoLock lock(&filterLock_);
  if (m_State != State_Running || m_pClock == nullptr) return false;
  REFERENCE_TIME clock = 0;
  if (FAILED(m_pClock->GetTime(&clock))) return false;
  *now = clock - m_tStart;  // a little below 0 just after Run: the graph starts slightly ahead
  return true;
}

// Turns a disc time stamp into stream time; valid only once FollowNavPacket has set offset_. If
// the first unit starts at 45000 ticks before the graph runs, offset_ is -5,000,000, and a stamp
// of 54000 ticks (6,000,000 units) maps to 1,000,000, a tenth of a second in.
REFERENCE_TIME DvdNavigator::MapPts(int64_t pts) const { return PtsToUnits(pts) + offset_; }

// Keeps one continuous stream time over disc time stamps that jump. It is called for each
// navigation packet with navLock_ held, and adjusts offset_ in two cases: nothing is mapped yet,
// or this unit does not start where the last one ended. When start and previous end agree, offset_
// stays as it is.
void DvdNavigator::FollowNavPacket() {
  pci_t* pci = dvdnav_get_current_nav_pci(nav_);
  if (pci == nullptr) return;
  const int64_t start = pci->pci_gi.vobu_s_ptm;
  const int64_t end = pci->pci_gi.vobu_e_ptm;
  if (!mapped_) {
    // After a start or a flush: the first picture a little ahead of the clock (or at 0 before
    // the graph runs).
    REFERENCE_TIME now = 0;
    // With the clock at 5 s, the unit's first picture is placed at 50,000,000 + 2,000,000, that is
    // at 5.2 s. The clock value is raised to 0 first, because it can be slightly negative right
    // after Run.
    offset_ = (StreamNow(&now) ? std::max<REFERENCE_TIME>(now, 0) + kJumpPreroll : 0) - PtsToUnits(start);
    mapped_ = true;
    discontinuity_ = true;
  } else if (lastVobuEnd_ >= 0 && start != lastVobuEnd_) {
    // A new cell, title or menu: its time stamps start over; it follows on where the last ended.
    offset_ = MapPts(lastVobuEnd_) - PtsToUnits(start);
    // For example, the last unit ended at 900000 ticks with an offset of 0, which is 100,000,000
    // units. If the next starts at 0 ticks, offset_ becomes 100,000,000 and its first picture
    // follows at 10 s without a gap.
    discontinuity_ = true;
  }
  // Kept in disc ticks, not stream time, so that it can be compared directly with the next
  // packet's start.
  lastVobuEnd_ = end;
}

namespace {
// The physical stream that plays logical stream n in the current program chain; -1 when the
// chain has no such stream.
int PhysicalAudio(dvdnav_t* nav, int logical) {
  // The library maps only from physical to logical, so the other direction has to be searched; the
  // first match wins. logical must not be negative, since the library answers -1 for an unused
  // physical stream and that would count as a match.
  for (int p = 0; p < 8; ++p) {
    if (dvdnav_get_audio_logical_stream(nav, static_cast<uint8_t>(p)) == logical) return p;
  }
  return -1;
}
// The same search over the 32 subpicture streams a DVD can have.
int PhysicalSubpicture(dvdnav_t* nav, int logical) {
  for (int p = 0; p < 32; ++p) {
    if (dvdnav_get_spu_logical_stream(nav, static_cast<uint8_t>(p)) == logical) return p;
  }
  return -1;
}
// Counts the physical streams to which the current program chain gives a logical number.
ULONG CountAudio(dvdnav_t* nav) {
  ULONG count = 0;
  for (int p = 0; p < 8; ++p) count += dvdnav_get_audio_logical_stream(nav, static_cast<uint8_t>(p)) >= 0 ? 1 : 0;
  return count;
}
ULONG CountSubpictures(dvdnav_t* nav) {
  ULONG count = 0;
  for (int p = 0; p < 32; ++p) count += dvdnav_get_spu_logical_stream(nav, static_cast<uint8_t>(p)) >= 0 ? 1 : 0;
  return count;
}
}  // namespace

// The physical stream to send to the audio pin, asked for again with each pack so that a new
// choice takes effect at the next one. A chosen stream comes before the disc's own. If logical
// stream 1 is played by physical stream 3, this gives 3. With no active stream it gives 0, and
// with no mapping the logical number itself.
int DvdNavigator::AudioPhysical() {
  const int logical = audioOverride_ >= 0 ? audioOverride_ : dvdnav_get_active_audio_stream(nav_);
  if (logical < 0) return 0;
  const int physical = PhysicalAudio(nav_, logical);
  return physical >= 0 ? physical : logical;
}

// Like AudioPhysical, but -1 is a real answer here: subpictures are off or none is active. No
// packet has that number, so none is delivered.
int DvdNavigator::SubpicturePhysical() {
  if (!subpictureOn_) return -1;
  const int logical = subpictureOverride_ >= 0 ? subpictureOverride_ : dvdnav_get_active_spu_stream(nav_);
  if (logical < 0) return -1;
  const int physical = PhysicalSubpicture(nav_, logical);
  return physical >= 0 ? physical : logical;
}

DVD_DOMAIN DvdNavigator::DomainLocked() {
  // The caller holds navLock_. The navigator's own stopped_ is asked before the library. If the
  // library names no domain at all, the last line reports first play.
  if (nav_ == nullptr || stopped_) return ::DVD_DOMAIN_Stop;
  if (dvdnav_is_domain_fp(nav_)) return ::DVD_DOMAIN_FirstPlay;
  if (dvdnav_is_domain_vmgm(nav_)) return ::DVD_DOMAIN_VideoManagerMenu;
  if (dvdnav_is_domain_vtsm(nav_)) return ::DVD_DOMAIN_VideoTitleSetMenu;
  if (dvdnav_is_domain_vts(nav_)) return ::DVD_DOMAIN_Title;
  return ::DVD_DOMAIN_FirstPlay;
}

// The reader thread. Each round reads one block under navLock_ and only notes what is to be done:
// events, target pins, a time, a still. After releasing the lock it sends the events, waits for
// the clock and queues the pack. Commands therefore get in while the reader waits, and the
// generation taken with the block tells later steps whether one did.
void DvdNavigator::ReaderLoop() {
  std::vector<uint8_t> block(kDvdPackSize);
  std::vector<DvdPesPacket> packets;
  // The place last reported, so that a cell change within the same chapter raises no event. It
  // lives with the thread, so a new reader reports its first title and chapter again.
  int title = 0, chapter = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      if (!readerRun_) return;
    }
    struct Event {
      LONG code;
      LONG_PTR p1, p2;
    };
    // Gathered under navLock_ and sent after it is released, so that whoever receives one can call
    // back into the navigator.
    std::vector<Event> events;
    DvdOutputPin* target[3] = {nullptr, nullptr, nullptr};
    bool timed = false, discontinuity = false, endOfStream = false;
    bool idle = false;  // nothing to read (no disc, or the navigation ended before)
    REFERENCE_TIME start = 0;
    int still = 0;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> hold(navLock_);
      // Command raises the number under the same lock, so this value belongs to the very place the
      // block is read from.
      generation = generation_.load();
      int event = DVDNAV_NOP, length = 0;
      if (nav_ == nullptr || stopped_) {
        idle = true;
      } else if (dvdnav_get_next_block(nav_, block.data(), &event, &length) != DVDNAV_STATUS_OK) {
        // An unreadable sector or a broken program chain: the playback ends with an error.
        events.push_back({EC_DVD_ERROR, DVD_ERROR_Unexpected, 0});
        events.push_back({EC_DVD_PLAYBACK_STOPPED, DVD_PB_STOPPED_DiscReadError, 0});
        stopped_ = true;
        endOfStream = true;
      } else {
        switch (event) {
          case DVDNAV_BLOCK_OK:
            // A pack that cannot be parsed is skipped. One pack may hold several packets, and it
            // can go to more than one pin.
            if (ParseDvdPack(block.data(), kDvdPackSize, &packets)) {
              const int audio = AudioPhysical();
              const int spu = SubpicturePhysical();
              for (const DvdPesPacket& p : packets) {
                DvdOutputPin* pin = nullptr;
                if (p.kind == DvdStreamKind::kVideo) {
                  pin = video_.get();
                } else if (p.kind == DvdStreamKind::kAc3 && DvdStreamNumber(p) == audio) {
                  pin = audio_.get();
                } else if (p.kind == DvdStreamKind::kSubpicture && DvdStreamNumber(p) == spu) {
                  pin = subpicture_.get();
                }
                if (pin == nullptr) continue;
                const int slot = pin == video_.get() ? 0 : pin == audio_.get() ? 1 : 2;
                if (target[slot] != nullptr) continue;  // the pack goes to a pin once
                target[slot] = pin;
                // The first delivered packet with a time stamp times the whole pack, for every pin
                // that gets it. Before the first navigation packet there is no mapping yet, so
                // packs go out untimed.
                if (p.hasPts && mapped_ && !timed) {
                  timed = true;
                  start = MapPts(p.pts);
                }
              }
              // The mark waits for a pack with video: a pack with audio alone leaves
              // discontinuity_ set for later. The pack that carries it carries it to all its pins.
              discontinuity = discontinuity_ && target[0] != nullptr;
              if (discontinuity) discontinuity_ = false;
            }
            break;
          case DVDNAV_NAV_PACKET: {
            FollowNavPacket();
            // The buttons on offer change with the navigation packet (a menu comes or goes).
            pci_t* pci = dvdnav_get_current_nav_pci(nav_);
            const int buttons = pci != nullptr ? (pci->hli.hl_gi.btn_ns & 0x3F) : 0;
            // Only a change in the number of buttons is reported from here; a moved selection
            // arrives as a highlight event below.
            if (buttons != buttons_) {
              int32_t button = 0;
              if (buttons > 0) dvdnav_get_current_highlight(nav_, &button);
              events.push_back({EC_DVD_BUTTON_CHANGE, buttons, button});
              buttons_ = buttons;
            }
            break;
          }
          case DVDNAV_STILL_FRAME:
            // The library writes the still's data into the block itself. The length is in seconds,
            // with 0xFF meaning no limit; a length of 0 is skipped at once, without still events.
            still = reinterpret_cast<dvdnav_still_event_t*>(block.data())->length;
            if (still <= 0) {
              dvdnav_still_skip(nav_);
              still = 0;
            }
            break;
          case DVDNAV_WAIT:
            // Everything read before is handed on by the pins; the navigation need not wait.
            dvdnav_wait_skip(nav_);
            break;
          case DVDNAV_CELL_CHANGE: {
            int32_t t = 0, part = 0;
            // Title 0 or a failed query means the navigation is in no title, as in a menu. The
            // remembered place is then cleared, so coming back to the same title reports it again.
            if (dvdnav_current_title_info(nav_, &t, &part) == DVDNAV_STATUS_OK && t > 0) {
              if (t != title) events.push_back({EC_DVD_TITLE_CHANGE, t, 0});
              // A new title brings a chapter event even if the chapter number is the same: going
              // from title 1, chapter 1 to title 2, chapter 1 raises both events.
              if (t != title || part != chapter) events.push_back({EC_DVD_CHAPTER_START, part, 0});
              title = t;
              chapter = part;
            } else {
              title = 0;
              chapter = 0;
            }
            break;
          }
          case DVDNAV_VTS_CHANGE:
            events.push_back({EC_DVD_DOMAIN_CHANGE, DomainLocked(), 0});
            break;
          case DVDNAV_HIGHLIGHT: {
            pci_t* pci = dvdnav_get_current_nav_pci(nav_);
            int32_t button = 0;
            dvdnav_get_current_highlight(nav_, &button);
            // Sent even if the number of buttons is unchanged, since it is the selected button
            // that moved.
            events.push_back({EC_DVD_BUTTON_CHANGE, pci != nullptr ? (pci->hli.hl_gi.btn_ns & 0x3F) : 0, button});
            break;
          }
          case DVDNAV_AUDIO_STREAM_CHANGE:
            // While a stream has been chosen through SelectAudioStream, that one is delivered
            // whatever the disc switches to, so the disc's switch is not reported.
            if (audioOverride_ < 0) {
              events.push_back({EC_DVD_AUDIO_STREAM_CHANGE, dvdnav_get_active_audio_stream(nav_), 0});
            }
            break;
          case DVDNAV_SPU_STREAM_CHANGE:
            if (subpictureOverride_ < 0) {
              events.push_back({EC_DVD_SUBPICTURE_STREAM_CHANGE, dvdnav_get_active_spu_stream(nav_), subpictureOn_});
            }
            break;
          case DVDNAV_HOP_CHANNEL:
            discontinuity_ = true;
            break;
          case DVDNAV_STOP:
            events.push_back({EC_DVD_DOMAIN_CHANGE, ::DVD_DOMAIN_Stop, 0});
            events.push_back({EC_DVD_PLAYBACK_STOPPED, DVD_PB_STOPPED_Other, 0});
            stopped_ = true;
            endOfStream = true;
            break;
          default:
            break;
        }
      }
    }
    for (const Event& e : events) NotifyEvent(e.code, e.p1, e.p2);
    // Only packs with a time are held back; untimed ones follow straight after the pack before
    // them.
    if (timed) PaceTo(start, generation);
    for (DvdOutputPin* pin : target) {
      // The result is ignored on purpose of flow: a refused pack belongs to a stopped pin or an
      // old place, and the next round reads afresh.
      if (pin != nullptr) pin->QueuePack(block.data(), timed, start, discontinuity, generation);
    }
    if (endOfStream || idle) {
      if (endOfStream || nav_ == nullptr) {
        for (DvdOutputPin* pin : {video_.get(), audio_.get(), subpicture_.get()}) pin->QueueEndOfStream();
      }
      // Nothing more to read until a command moves the navigation or the filter stops.
      std::unique_lock<std::mutex> lock(WaitLock());
      WaitUntil(lock, kNoDeadline, [&] { return !readerRun_ || generation_.load() != generation; });
      continue;
    }
    if (still > 0) {
      NotifyEvent(EC_DVD_STILL_ON, FALSE, 0);
      bool off = false;
      // The clock is read before the wait lock is taken (reading it takes that lock).
      const int64_t deadlineAfterStill = still >= 0xFF ? kNoDeadline : NowIn100ns() + still * UNITS;
      {
        std::unique_lock<std::mutex> lock(WaitLock());
        // Forgets a StillOff that came before this still began, so that it cannot cut this one
        // short.
        stillOff_ = false;
        const int64_t deadline = deadlineAfterStill;
        WaitUntil(lock, deadline,
                  [&] { return !readerRun_ || stillOff_ || generation_.load() != generation; });
        // False when the wait ended because the reader is to stop; the navigation is then left
        // standing on the still.
        off = readerRun_;
      }
      if (off) {
        std::lock_guard<std::mutex> hold(navLock_);
        // The navigation stays on a still until it is skipped. After a command it is somewhere
        // else already, and a skip would act on the new place, hence the second look at the
        // generation under navLock_.
        if (nav_ != nullptr && generation_.load() == generation) dvdnav_still_skip(nav_);
      }
      NotifyEvent(EC_DVD_STILL_OFF, 0, 0);
    }
  }
}

// Holds the reader until start is no more than kReadAhead past the clock. With start at 10 s and
// the clock at 9 s it sleeps 0.7 s. It also returns when the reader is to stop or a command has
// moved the navigation; QueuePack then turns away the outdated pack.
void DvdNavigator::PaceTo(REFERENCE_TIME start, uint64_t generation) {
  for (;;) {
    REFERENCE_TIME now = 0;
    if (StreamNow(&now)) {
      if (start - now <= kReadAhead) return;
      const int64_t deadline = NowIn100ns() + (start - now - kReadAhead);
      std::unique_lock<std::mutex> lock(WaitLock());
      WaitUntil(lock, deadline, [&] { return !readerRun_ || generation_.load() != generation || !running_; });
      // With running_ still set the deadline has passed, or the pack is outdated, and either way
      // the wait is over.
      if (!readerRun_ || generation_.load() != generation || running_) return;
      continue;  // paused meanwhile
    }
    // Paused: no further than the read-ahead past the picture it stands on, until it runs.
    std::unique_lock<std::mutex> lock(WaitLock());
    // From a stop pausedAt_ is 0, so packs stamped up to 0.3 s go through before the graph runs.
    // That gives the renderer a first picture to stand on.
    WaitUntil(lock, kNoDeadline, [&] {
      return !readerRun_ || generation_.load() != generation || running_ || start - pausedAt_ <= kReadAhead;
    });
    // A stop ends the reader before it clears running_: the filter is stopped, not paused, and
    // the reader must leave rather than come round again.
    if (!readerRun_ || generation_.load() != generation || !running_) return;
  }
}

// The common path of the commands that move the navigation. body runs under navLock_ with nav_
// set, and returns whether the library accepted the move. If it did not, the generation, the
// mapping and the pins stay untouched, and playback goes on where it was. If it did, the
// generation goes up, which makes packs already read but not yet queued outdated, and with the
// flush flag the pins are emptied too.
template <class F>
HRESULT DvdNavigator::Command(DWORD flags, F body) {
  {
    std::lock_guard<std::mutex> hold(navLock_);
    if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
    if (!body()) return VFW_E_DVD_OPERATION_INHIBITED;
    stopped_ = false;
    // With a flush the new place starts at the clock; without one it follows on after what was
    // read before (the next navigation packet's start differs from the last one's end).
    if ((flags & DVD_CMD_FLAG_Flush) != 0) mapped_ = false;
    discontinuity_ = true;
    // The pins stop taking packs before the reader may read at the new place, so that nothing
    // of it is flushed away.
    std::lock_guard<std::mutex> wait(WaitLock());
    // Changed under both locks: navLock_ ties it to what the reader reads, and the wait lock keeps
    // a thread that is just testing it from going to sleep and missing the change.
    generation_.fetch_add(1);
    if ((flags & DVD_CMD_FLAG_Flush) != 0) {
      for (DvdOutputPin* pin : {video_.get(), audio_.get(), subpicture_.get()}) pin->BeginFlushLocked();
    }
  }
  // Wakes a reader that is sleeping in PaceTo, on a still, at a full queue or after the end of the
  // stream.
  NotifyWaiters();
  // After both locks are released, as Flush takes the wait lock itself and calls downstream.
  // Without the flush flag no pin was marked by this command.
  for (DvdOutputPin* pin : {video_.get(), audio_.get(), subpicture_.get()}) pin->Flush();
  return S_OK;
}

// ---- IDvdControl2 -------------------------------------------------------------------------------

namespace {
inline bool Ok(dvdnav_status_t s) { return s == DVDNAV_STATUS_OK; }
}  // namespace

// Titles count from 1. As in the other commands, ppCmd is set to null: no command object is handed
// out, and the move has been made or refused by the time of return.
STDMETHODIMP DvdNavigator::PlayTitle(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t titles = 0;
    if (!Ok(dvdnav_get_number_of_titles(nav_, &titles)) || ulTitle < 1 || ulTitle > static_cast<ULONG>(titles)) {
      return false;
    }
    return Ok(dvdnav_title_play(nav_, static_cast<int32_t>(ulTitle)));
  });
}

STDMETHODIMP DvdNavigator::PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t parts = 0;
    // The title needs no range check of its own, because asking for its number of parts fails when
    // there is no such title.
    if (!Ok(dvdnav_get_number_of_parts(nav_, static_cast<int32_t>(ulTitle), &parts)) || ulChapter < 1 ||
        ulChapter > static_cast<ULONG>(parts)) {
      return false;
    }
    return Ok(dvdnav_part_play(nav_, static_cast<int32_t>(ulTitle), static_cast<int32_t>(ulChapter)));
  });
}

STDMETHODIMP DvdNavigator::PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags,
                                             IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  if (pStartTime == nullptr) return E_POINTER;
  return Command(dwFlags, [&] {
    // The frame field is not used; the search goes to whole seconds. 1:02:03 is 3723 s, or
    // 335,070,000 ticks of the 90 kHz clock.
    const uint64_t seconds = pStartTime->bHours * 3600u + pStartTime->bMinutes * 60u + pStartTime->bSeconds;
    return Ok(dvdnav_title_play(nav_, static_cast<int32_t>(ulTitle))) &&
           Ok(dvdnav_time_search(nav_, seconds * 90000));
  });
}

// This goes through Command, so stopped_ is cleared and the reader keeps reading. It then meets
// the library's DVDNAV_STOP, and ReaderLoop sets stopped_, reports the stop and ends the stream.
HRESULT DvdNavigator::StopNavigation() {
  return Command(DVD_CMD_FLAG_Flush, [&] {
    if (!Ok(dvdnav_stop(nav_))) return false;
    return true;
  });
}

STDMETHODIMP DvdNavigator::ReturnFromSubmenu(DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] { return Ok(dvdnav_go_up(nav_)); });
}

STDMETHODIMP DvdNavigator::PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  if (pTime == nullptr) return E_POINTER;
  return Command(dwFlags, [&] {
    // The same conversion as in PlayAtTimeInTitle, but the search stays in the current title.
    const uint64_t seconds = pTime->bHours * 3600u + pTime->bMinutes * 60u + pTime->bSeconds;
    return Ok(dvdnav_time_search(nav_, seconds * 90000));
  });
}

STDMETHODIMP DvdNavigator::PlayChapter(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t title = 0, part = 0, parts = 0;
    // A chapter without a title number makes sense only inside a title, so in menus this is
    // refused, as it is for the previous, next and repeated chapter.
    if (!dvdnav_is_domain_vts(nav_) || !Ok(dvdnav_current_title_info(nav_, &title, &part)) ||
        !Ok(dvdnav_get_number_of_parts(nav_, title, &parts)) || ulChapter < 1 ||
        ulChapter > static_cast<ULONG>(parts)) {
      return false;
    }
    return Ok(dvdnav_part_play(nav_, title, static_cast<int32_t>(ulChapter)));
  });
}

STDMETHODIMP DvdNavigator::PlayPrevChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t title = 0, part = 0;
    // In the first chapter there is no step back: the command is refused and playback goes on.
    if (!dvdnav_is_domain_vts(nav_) || !Ok(dvdnav_current_title_info(nav_, &title, &part)) || part <= 1) {
      return false;
    }
    return Ok(dvdnav_part_play(nav_, title, part - 1));
  });
}

STDMETHODIMP DvdNavigator::ReplayChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t title = 0, part = 0;
    if (!dvdnav_is_domain_vts(nav_) || !Ok(dvdnav_current_title_info(nav_, &title, &part))) return false;
    return Ok(dvdnav_part_play(nav_, title, part));
  });
}

STDMETHODIMP DvdNavigator::PlayNextChapter(DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    int32_t title = 0, part = 0, parts = 0;
    // In the last chapter the command is refused; it does not run on into another title.
    if (!dvdnav_is_domain_vts(nav_) || !Ok(dvdnav_current_title_info(nav_, &title, &part)) ||
        !Ok(dvdnav_get_number_of_parts(nav_, title, &parts)) || part >= parts) {
      return false;
    }
    return Ok(dvdnav_part_play(nav_, title, part + 1));
  });
}

STDMETHODIMP DvdNavigator::PlayForwards(double, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DvdNavigator::PlayBackwards(double, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DvdNavigator::ShowMenu(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  // The menu numbers are the disc's own (title 2, root 3 ... chapter 7) on both sides.
  if (MenuID < ::DVD_MENU_Title || MenuID > ::DVD_MENU_Chapter) return E_INVALIDARG;
  const DVDMenuID_t menu = static_cast<DVDMenuID_t>(MenuID);
  // Flushes whatever the caller's flags say. A refusal by the library is reported as a menu the
  // disc does not have.
  HRESULT hr = Command(dwFlags | DVD_CMD_FLAG_Flush, [&] { return Ok(dvdnav_menu_call(nav_, menu)); });
  return hr == VFW_E_DVD_OPERATION_INHIBITED ? VFW_E_DVD_MENU_DOES_NOT_EXIST : hr;
}

STDMETHODIMP DvdNavigator::Resume(DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  // The library's Escape call leaves the menu and returns to the place the title was left at.
  return Command(dwFlags | DVD_CMD_FLAG_Flush, [&] { return Ok(dvdnav_menu_call(nav_, dvdnav_c::DVD_MENU_Escape)); });
}

namespace {
// The navigation packet's buttons, or null outside a menu.
pci_t* MenuButtons(dvdnav_t* nav) {
  // Accepts a null nav, so callers without a disc get null as well. The low six bits of btn_ns
  // hold the number of buttons. The result points into the library's own data, so navLock_ must be
  // held while it is in use.
  pci_t* pci = nav != nullptr ? dvdnav_get_current_nav_pci(nav) : nullptr;
  return pci != nullptr && (pci->hli.hl_gi.btn_ns & 0x3F) > 0 ? pci : nullptr;
}
}  // namespace

// Moves the highlight without going through Command: playback stays where it is, so nothing is
// flushed and no generation changes.
STDMETHODIMP DvdNavigator::SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) {
  std::lock_guard<std::mutex> hold(navLock_);
  pci_t* pci = MenuButtons(nav_);
  if (pci == nullptr) return VFW_E_DVD_NO_BUTTON;
  dvdnav_status_t s;
  switch (buttonDir) {
    case DVD_Relative_Upper:
      s = dvdnav_upper_button_select(nav_, pci);
      break;
    case DVD_Relative_Lower:
      s = dvdnav_lower_button_select(nav_, pci);
      break;
    case DVD_Relative_Left:
      s = dvdnav_left_button_select(nav_, pci);
      break;
    case DVD_Relative_Right:
      s = dvdnav_right_button_select(nav_, pci);
      break;
    default:
      return E_INVALIDARG;
  }
  return Ok(s) ? S_OK : VFW_E_DVD_NO_BUTTON;
}

STDMETHODIMP DvdNavigator::ActivateButton() {
  // Pressing a button usually jumps elsewhere on the disc, so unlike a mere selection it goes
  // through Command with a flush. A refused press comes back as a missing button, while no disc
  // keeps its own error.
  HRESULT hr = Command(DVD_CMD_FLAG_Flush, [&] {
    pci_t* pci = MenuButtons(nav_);
    return pci != nullptr && Ok(dvdnav_button_activate(nav_, pci));
  });
  return hr == VFW_E_DVD_OPERATION_INHIBITED ? VFW_E_DVD_NO_BUTTON : hr;
}

// Buttons count from 1 up to the number in the current navigation packet.
STDMETHODIMP DvdNavigator::SelectButton(ULONG ulButton) {
  std::lock_guard<std::mutex> hold(navLock_);
  pci_t* pci = MenuButtons(nav_);
  if (pci == nullptr || ulButton < 1 || ulButton > static_cast<ULONG>(pci->hli.hl_gi.btn_ns & 0x3F)) {
    return VFW_E_DVD_NO_BUTTON;
  }
  return Ok(dvdnav_button_select(nav_, pci, static_cast<int32_t>(ulButton))) ? S_OK : VFW_E_DVD_NO_BUTTON;
}

STDMETHODIMP DvdNavigator::SelectAndActivateButton(ULONG ulButton) {
  HRESULT hr = Command(DVD_CMD_FLAG_Flush, [&] {
    pci_t* pci = MenuButtons(nav_);
    return pci != nullptr && ulButton >= 1 && ulButton <= static_cast<ULONG>(pci->hli.hl_gi.btn_ns & 0x3F) &&
           Ok(dvdnav_button_select_and_activate(nav_, pci, static_cast<int32_t>(ulButton)));
  });
  return hr == VFW_E_DVD_OPERATION_INHIBITED ? VFW_E_DVD_NO_BUTTON : hr;
}

STDMETHODIMP DvdNavigator::StillOff() {
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // Ends the wait of a still in progress. ReaderLoop clears the flag as each timed still begins,
    // so a call at another time has no effect.
    stillOff_ = true;
  }
  NotifyWaiters();
  return S_OK;
}

// The DVD control's own pause, an overload apart from the filter's Pause() without arguments,
// which does the work.
STDMETHODIMP DvdNavigator::Pause(BOOL) { return E_NOTIMPL; }

STDMETHODIMP DvdNavigator::SelectAudioStream(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  {
    std::lock_guard<std::mutex> hold(navLock_);
    if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
    // The stream must exist in the current program chain. The range test comes first, so that the
    // cast to int cannot turn a huge number into a negative one.
    if (ulAudio > 7 || PhysicalAudio(nav_, static_cast<int>(ulAudio)) < 0) {
      return VFW_E_DVD_STREAM_DISABLED;
    }
    // Takes effect at the next pack the reader reads, without a flush, so what is queued of the
    // old stream still plays. The choice holds until ConfigureNavigation resets it.
    audioOverride_ = static_cast<int>(ulAudio);
  }
  NotifyEvent(EC_DVD_AUDIO_STREAM_CHANGE, static_cast<LONG_PTR>(ulAudio), 0);
  (void)dwFlags;
  return S_OK;
}

STDMETHODIMP DvdNavigator::SelectSubpictureStream(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  BOOL on = FALSE;
  {
    std::lock_guard<std::mutex> hold(navLock_);
    if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
    if (ulSubPicture > 31 || PhysicalSubpicture(nav_, static_cast<int>(ulSubPicture)) < 0) {
      return VFW_E_DVD_STREAM_DISABLED;
    }
    subpictureOverride_ = static_cast<int>(ulSubPicture);
    // Choosing a stream does not switch subpictures on; the event carries the present on/off state
    // along with the stream.
    on = subpictureOn_;
  }
  NotifyEvent(EC_DVD_SUBPICTURE_STREAM_CHANGE, static_cast<LONG_PTR>(ulSubPicture), on);
  (void)dwFlags;
  return S_OK;
}

STDMETHODIMP DvdNavigator::SetSubpictureState(BOOL bState, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  LONG_PTR stream = 0;
  {
    std::lock_guard<std::mutex> hold(navLock_);
    if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
    // Only the switch changes. The chosen stream is kept and is used again when subpictures are
    // turned back on.
    subpictureOn_ = bState != FALSE;
    stream = subpictureOverride_ >= 0 ? subpictureOverride_ : dvdnav_get_active_spu_stream(nav_);
  }
  NotifyEvent(EC_DVD_SUBPICTURE_STREAM_CHANGE, stream, bState);
  return S_OK;
}

STDMETHODIMP DvdNavigator::SelectAngle(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  HRESULT hr = Command(dwFlags, [&] {
    int32_t current = 0, count = 0;
    return Ok(dvdnav_get_angle_info(nav_, &current, &count)) && ulAngle >= 1 &&
           ulAngle <= static_cast<ULONG>(count) && Ok(dvdnav_angle_change(nav_, static_cast<int32_t>(ulAngle)));
  });
  // Raised only after a successful change, when Command has released its locks.
  if (SUCCEEDED(hr)) NotifyEvent(EC_DVD_ANGLE_CHANGE, 0, static_cast<LONG_PTR>(ulAngle));
  return hr;
}

STDMETHODIMP DvdNavigator::SelectParentalLevel(ULONG) { return E_NOTIMPL; }
STDMETHODIMP DvdNavigator::SelectParentalCountry(BYTE[2]) { return E_NOTIMPL; }
STDMETHODIMP DvdNavigator::SelectKaraokeAudioPresentationMode(ULONG) { return VFW_E_DVD_NOT_IN_KARAOKE_MODE; }
STDMETHODIMP DvdNavigator::SelectVideoModePreference(ULONG) { return S_OK; }

STDMETHODIMP DvdNavigator::SetDVDDirectory(LPCWSTR pszwPath) {
  if (pszwPath == nullptr) return E_POINTER;
  // Only while stopped: no reader may be using the navigation, and the pins' formats come from the
  // disc.
  if (m_State != State_Stopped) return VFW_E_DVD_INVALIDDOMAIN;
  const std::string path = NarrowPath(pszwPath);
  std::lock_guard<std::mutex> hold(navLock_);
  // A path that is no DVD closes the present disc as well, since OpenDisc gets an empty path; the
  // call then fails and leaves the navigator without a disc.
  OpenDisc(IsDvdDisc(path) ? path : std::string());
  return nav_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP DvdNavigator::ActivateAtPosition(POINT point) {
  HRESULT hr = Command(DVD_CMD_FLAG_Flush, [&] {
    pci_t* pci = MenuButtons(nav_);
    return pci != nullptr && Ok(dvdnav_mouse_activate(nav_, pci, point.x, point.y));
  });
  return hr == VFW_E_DVD_OPERATION_INHIBITED ? VFW_E_DVD_NO_BUTTON : hr;
}

STDMETHODIMP DvdNavigator::SelectAtPosition(POINT point) {
  std::lock_guard<std::mutex> hold(navLock_);
  pci_t* pci = MenuButtons(nav_);
  if (pci == nullptr) return VFW_E_DVD_NO_BUTTON;
  return Ok(dvdnav_mouse_select(nav_, pci, point.x, point.y)) ? S_OK : VFW_E_DVD_NO_BUTTON;
}

STDMETHODIMP DvdNavigator::PlayChaptersAutoStop(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                                IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return Command(dwFlags, [&] {
    // The library takes the last chapter, not a count: chapter 3 with 2 chapters to play gives 3 +
    // 2 - 1 = 4 as the last.
    return Ok(dvdnav_part_play_auto_stop(nav_, static_cast<int32_t>(ulTitle), static_cast<int32_t>(ulChapter),
                                         static_cast<int32_t>(ulChapter + ulChaptersToPlay - 1)));
  });
}

STDMETHODIMP DvdNavigator::AcceptParentalLevelChange(BOOL) { return S_OK; }
STDMETHODIMP DvdNavigator::SetOption(DVD_OPTION_FLAG flag, BOOL fState) {
  // The one option that is stored; StopFilterStreaming looks at it. Others are accepted without
  // effect.
  if (flag == DVD_ResetOnStop) {
    std::lock_guard<std::mutex> hold(navLock_);
    resetOnStop_ = fState != FALSE;
  }
  return S_OK;
}
STDMETHODIMP DvdNavigator::SetState(IDvdState*, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DvdNavigator::PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD,
                                                     IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DvdNavigator::SetGPRM(ULONG, WORD, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd != nullptr) *ppCmd = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DvdNavigator::SelectDefaultMenuLanguage(LCID) { return S_OK; }
STDMETHODIMP DvdNavigator::SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT) { return S_OK; }
STDMETHODIMP DvdNavigator::SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT) { return S_OK; }

// ---- IDvdInfo2 ----------------------------------------------------------------------------------

STDMETHODIMP DvdNavigator::GetCurrentDomain(DVD_DOMAIN* pDomain) {
  if (pDomain == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  // No disc is an error, while a navigation that has ended is a normal answer, the stop domain.
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  *pDomain = DomainLocked();
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) {
  if (pLocation == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  // Menus have no title, chapter or time to report.
  if (nav_ == nullptr || !dvdnav_is_domain_vts(nav_)) return VFW_E_DVD_INVALIDDOMAIN;
  int32_t title = 0, part = 0;
  if (!Ok(dvdnav_current_title_info(nav_, &title, &part)) || title <= 0) return VFW_E_DVD_INVALIDDOMAIN;
  *pLocation = DVD_PLAYBACK_LOCATION2{};
  pLocation->TitleNum = static_cast<ULONG>(title);
  pLocation->ChapterNum = static_cast<ULONG>(part);
  SetTimecode(dvdnav_get_current_time(nav_), format_.pal, &pLocation->TimeCode);
  pLocation->TimeCodeFlags = format_.pal ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) {
  if (pTotalTime == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr || !dvdnav_is_domain_vts(nav_)) return VFW_E_DVD_INVALIDDOMAIN;
  int32_t title = 0, part = 0;
  if (!Ok(dvdnav_current_title_info(nav_, &title, &part)) || title <= 0) return VFW_E_DVD_INVALIDDOMAIN;
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  // The library allocates the chapter times, which are not needed here but must be freed. If it
  // fails, both values keep their zeros: free accepts null, and the total comes out as 0:00:00:00.
  dvdnav_describe_title_chapters(nav_, title, &times, &duration);
  std::free(times);
  SetTimecode(static_cast<int64_t>(duration), format_.pal, pTotalTime);
  if (ulTimeCodeFlags != nullptr) *ulTimeCodeFlags = format_.pal ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) {
  if (pulButtonsAvailable == nullptr || pulCurrentButton == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  pci_t* pci = MenuButtons(nav_);
  int32_t button = 0;
  // Outside a menu the call still succeeds and reports 0 buttons with 0 selected.
  if (pci != nullptr) dvdnav_get_current_highlight(nav_, &button);
  *pulButtonsAvailable = pci != nullptr ? (pci->hli.hl_gi.btn_ns & 0x3F) : 0;
  *pulCurrentButton = pci != nullptr ? static_cast<ULONG>(button) : 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) {
  if (pulAnglesAvailable == nullptr || pulCurrentAngle == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  int32_t current = 1, count = 1;
  // A disc is taken to have one angle, the first, when the library cannot say, so neither number
  // comes back as 0.
  if (!Ok(dvdnav_get_angle_info(nav_, &current, &count))) current = count = 1;
  *pulAnglesAvailable = static_cast<ULONG>(std::max(count, 1));
  *pulCurrentAngle = static_cast<ULONG>(std::max(current, 1));
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) {
  if (pulStreamsAvailable == nullptr || pulCurrentStream == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  const ULONG count = CountAudio(nav_);
  // The same choice as in AudioPhysical, but reported as the logical number that SelectAudioStream
  // takes. With no active stream the answer is 0.
  const int current = audioOverride_ >= 0 ? audioOverride_ : dvdnav_get_active_audio_stream(nav_);
  *pulStreamsAvailable = count;
  *pulCurrentStream = current < 0 ? 0 : static_cast<ULONG>(current);
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream,
                                                BOOL* pbIsDisabled) {
  if (pulStreamsAvailable == nullptr || pulCurrentStream == nullptr || pbIsDisabled == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  const ULONG count = CountSubpictures(nav_);
  // The number of the stream is reported even while subpictures are off; the separate flag tells
  // that.
  const int current = subpictureOverride_ >= 0 ? subpictureOverride_ : dvdnav_get_active_spu_stream(nav_);
  *pulStreamsAvailable = count;
  *pulCurrentStream = current < 0 ? 0 : static_cast<ULONG>(current);
  *pbIsDisabled = subpictureOn_ ? FALSE : TRUE;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetCurrentUOPS(ULONG* pulUOPs) {
  if (pulUOPs == nullptr) return E_POINTER;
  *pulUOPs = 0;
  // No operation is marked here. What the disc does not allow shows when the command itself is
  // refused.
  return S_OK;
}
STDMETHODIMP DvdNavigator::GetAllSPRMs(SPRMARRAY*) { return E_NOTIMPL; }
STDMETHODIMP DvdNavigator::GetAllGPRMs(GPRMARRAY*) { return E_NOTIMPL; }

STDMETHODIMP DvdNavigator::GetAudioLanguage(ULONG ulStream, LCID* pLanguage) {
  if (pLanguage == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr || ulStream > 7 || PhysicalAudio(nav_, static_cast<int>(ulStream)) < 0) return E_INVALIDARG;
  *pLanguage = 0;  // the disc's two-letter code has no LCID here
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) {
  if (pLanguage == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr || ulStream > 31 || PhysicalSubpicture(nav_, static_cast<int>(ulStream)) < 0) {
    return E_INVALIDARG;
  }
  *pLanguage = 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) { return E_NOTIMPL; }
STDMETHODIMP DvdNavigator::GetVMGAttributes(DVD_MenuAttributes*) { return E_NOTIMPL; }

STDMETHODIMP DvdNavigator::GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) {
  if (pATR == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  *pATR = DVD_VideoAttributes{};
  uint32_t width = 0, height = 0;
  // The values of what plays now are preferred; format_, read from title set 1, stands in while
  // the library has none.
  const bool current = dvdnav_get_video_resolution(nav_, &width, &height) == 0 && width > 0 && height > 0;
  // The fallback is put into the disc's own code, where 3 is 16:9, so that one test serves both
  // sources below.
  const uint8_t aspect = current ? dvdnav_get_video_aspect(nav_) : (format_.aspectX == 16 ? 3 : 0);
  pATR->ulSourceResolutionX = current ? width : static_cast<ULONG>(format_.width);
  pATR->ulSourceResolutionY = current ? height : static_cast<ULONG>(format_.height);
  pATR->ulAspectX = aspect == 3 ? 16 : 4;
  pATR->ulAspectY = aspect == 3 ? 9 : 3;
  // Counts fields, two to a frame: 50 for PAL, 60 for the nominal 30 frames.
  pATR->ulFrameRate = format_.pal ? 50 : 60;
  pATR->ulFrameHeight = format_.pal ? 576 : 525;
  pATR->Compression = DVD_VideoCompression_MPEG2;
  pATR->fPanscanPermitted = TRUE;
  pATR->fLetterboxPermitted = TRUE;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) {
  if (pATR == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  // The default stream means the active one, or 0 if none is. Other numbers are capped at 255
  // before they are narrowed to a byte: 256 would otherwise wrap to 0 and pass as a valid stream.
  const uint8_t stream = ulStream == DVD_DEFAULT_AUDIO_STREAM
                             ? static_cast<uint8_t>(std::max<int>(0, dvdnav_get_active_audio_stream(nav_)))
                             : static_cast<uint8_t>(std::min<ULONG>(ulStream, 0xFF));
  audio_attr_t attr{};
  if (stream > 7 || !Ok(dvdnav_get_audio_attr(nav_, stream, &attr))) return E_INVALIDARG;
  *pATR = DVD_AudioAttributes{};
  static const DVD_AUDIO_FORMAT kFormats[8] = {DVD_AudioFormat_AC3,  DVD_AudioFormat_Other, DVD_AudioFormat_MPEG1,
                                               DVD_AudioFormat_MPEG2, DVD_AudioFormat_LPCM,  DVD_AudioFormat_Other,
                                               DVD_AudioFormat_DTS,   DVD_AudioFormat_SDDS};
  pATR->AudioFormat = kFormats[attr.audio_format & 7];
  pATR->dwFrequency = attr.sample_frequency == 1 ? 96000 : 48000;
  pATR->bNumberOfChannels = static_cast<BYTE>(attr.channels + 1);
  // The codes 0, 1 and 2 stand for 16, 20 and 24 bits. The channels are stored less one, as in
  // OpenDisc.
  pATR->bQuantization = static_cast<BYTE>(16 + 4 * attr.quantization);
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) { return VFW_E_DVD_NOT_IN_KARAOKE_MODE; }
STDMETHODIMP DvdNavigator::GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) { return E_NOTIMPL; }

STDMETHODIMP DvdNavigator::GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                                            ULONG* pulNumOfTitles) {
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  int32_t titles = 0;
  if (!Ok(dvdnav_get_number_of_titles(nav_, &titles))) return E_FAIL;
  // Each result is optional, and a null pointer is passed over. The volume data was read by
  // OpenDisc; the number of titles is asked for now.
  if (pulNumOfVolumes != nullptr) *pulNumOfVolumes = static_cast<ULONG>(volumes_);
  if (pulVolume != nullptr) *pulVolume = static_cast<ULONG>(volume_);
  if (pSide != nullptr) *pSide = side_;
  if (pulNumOfTitles != nullptr) *pulNumOfTitles = static_cast<ULONG>(titles);
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) {
  if (pulNumOfLangs == nullptr) return E_POINTER;
  *pulNumOfLangs = 0;
  // No text is offered, and with zero languages there is no valid index, so the text queries below
  // refuse every call.
  return S_OK;
}
STDMETHODIMP DvdNavigator::GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, enum DVD_TextCharSet*) { return E_INVALIDARG; }
STDMETHODIMP DvdNavigator::GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, enum DVD_TextStringType*) {
  return E_INVALIDARG;
}
STDMETHODIMP DvdNavigator::GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, enum DVD_TextStringType*) {
  return E_INVALIDARG;
}
STDMETHODIMP DvdNavigator::GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) {
  if (pulParentalLevel != nullptr) *pulParentalLevel = 0xFFFFFFFF;
  if (pbCountryCode != nullptr) pbCountryCode[0] = pbCountryCode[1] = 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) {
  if (pulNumOfChapters == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  int32_t titles = 0, parts = 0;
  // The title is checked before its parts are asked for.
  if (!Ok(dvdnav_get_number_of_titles(nav_, &titles)) || ulTitle < 1 || ulTitle > static_cast<ULONG>(titles) ||
      !Ok(dvdnav_get_number_of_parts(nav_, static_cast<int32_t>(ulTitle), &parts))) {
    return E_INVALIDARG;
  }
  *pulNumOfChapters = static_cast<ULONG>(parts);
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetTitleParentalLevels(ULONG, ULONG* pulParentalLevels) {
  if (pulParentalLevels == nullptr) return E_POINTER;
  *pulParentalLevels = 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) {
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr) return VFW_E_DVD_INVALIDDOMAIN;
  const std::wstring path = Utf8ToWideLenient(discPath_);
  // Counted in characters, with the closing zero: a path of 8 characters needs 9. The size is
  // stored before the buffer is tested, so a caller can pass a null buffer to learn it, or read it
  // after a refusal for too small a buffer.
  const ULONG needed = static_cast<ULONG>(path.size() + 1);
  if (pulActualSize != nullptr) *pulActualSize = needed;
  if (pszwPath == nullptr) return S_OK;
  if (ulMaxSize < needed) return E_INVALIDARG;
  std::copy(path.begin(), path.end(), pszwPath);
  pszwPath[path.size()] = 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) {
  if (pbEnabled == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr || ulStreamNum > 7) return E_INVALIDARG;
  *pbEnabled = PhysicalAudio(nav_, static_cast<int>(ulStreamNum)) >= 0 ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetDiscID(LPCWSTR pszwPath, ULONGLONG* pullDiscID) {
  if (pullDiscID == nullptr) return E_POINTER;
  unsigned char digest[16] = {};
  // A given path is opened with a reader of its own, closed again here, so the disc being played
  // is not touched and navLock_ is not needed. A null path means the disc that is open now.
  if (pszwPath != nullptr) {
    const std::string path = NarrowPath(pszwPath);
    if (!IsDvdDisc(path)) return E_FAIL;
    dvd_reader_t* other = DVDOpen2(nullptr, &kQuietRead, path.c_str());
    if (other == nullptr) return E_FAIL;
    const int r = DVDDiscID(other, digest);
    DVDClose(other);
    if (r < 0) return E_FAIL;
  } else {
    std::lock_guard<std::mutex> hold(navLock_);
    if (reader_ == nullptr || DVDDiscID(reader_, digest) < 0) return E_FAIL;
  }
  // The first eight bytes of the digest of the disc's IFO files.
  ULONGLONG id = 0;
  // The first byte ends up highest: a digest beginning 01 02 03 04 05 06 07 08 gives
  // 0x0102030405060708.
  for (int i = 0; i < 8; ++i) id = (id << 8) | digest[i];
  *pullDiscID = id;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetState(IDvdState** pStateData) {
  if (pStateData != nullptr) *pStateData = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DvdNavigator::GetMenuLanguages(LCID*, ULONG, ULONG* pulActualLanguages) {
  if (pulActualLanguages == nullptr) return E_POINTER;
  *pulActualLanguages = 0;
  return S_OK;
}

STDMETHODIMP DvdNavigator::GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) {
  if (pulButtonIndex == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  pci_t* pci = MenuButtons(nav_);
  if (pci == nullptr) return VFW_E_DVD_NO_BUTTON;
  // The six-bit count can say up to 63, but the packet's table has 36 entries; the cap keeps the
  // loop inside it.
  const int count = std::min(pci->hli.hl_gi.btn_ns & 0x3F, 36);
  for (int i = 0; i < count; ++i) {
    const btni_t& b = pci->hli.btnit[i];
    // The edges belong to the button. Where buttons overlap, the lowest number wins. The array
    // counts from 0 and button numbers from 1.
    if (point.x >= static_cast<LONG>(b.x_start) && point.x <= static_cast<LONG>(b.x_end) &&
        point.y >= static_cast<LONG>(b.y_start) && point.y <= static_cast<LONG>(b.y_end)) {
      *pulButtonIndex = static_cast<ULONG>(i + 1);
      return S_OK;
    }
  }
  return VFW_E_DVD_NO_BUTTON;
}

STDMETHODIMP DvdNavigator::GetCmdFromEvent(LONG_PTR, IDvdCmd** pCmdObj) {
  if (pCmdObj != nullptr) *pCmdObj = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DvdNavigator::GetDefaultMenuLanguage(LCID* pLanguage) {
  if (pLanguage == nullptr) return E_POINTER;
  *pLanguage = 0;
  return S_OK;
}
STDMETHODIMP DvdNavigator::GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) {
  if (pLanguage == nullptr || pAudioExtension == nullptr) return E_POINTER;
  *pLanguage = 0;
  *pAudioExtension = DVD_AUD_EXT_NotSpecified;
  return S_OK;
}
STDMETHODIMP DvdNavigator::GetDefaultSubpictureLanguage(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) {
  if (pLanguage == nullptr || pSubpictureExtension == nullptr) return E_POINTER;
  *pLanguage = 0;
  *pSubpictureExtension = DVD_SP_EXT_NotSpecified;
  return S_OK;
}
STDMETHODIMP DvdNavigator::GetDecoderCaps(DVD_DECODER_CAPS*) { return E_NOTIMPL; }

STDMETHODIMP DvdNavigator::GetButtonRect(ULONG ulButton, RECT* pRect) {
  if (pRect == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  pci_t* pci = MenuButtons(nav_);
  // The same cap of 36 as in GetButtonAtPosition, so the index below is at most 35.
  if (pci == nullptr || ulButton < 1 || ulButton > static_cast<ULONG>(std::min(pci->hli.hl_gi.btn_ns & 0x3F, 36))) {
    return VFW_E_DVD_NO_BUTTON;
  }
  const btni_t& b = pci->hli.btnit[ulButton - 1];
  *pRect = RECT{static_cast<LONG>(b.x_start), static_cast<LONG>(b.y_start), static_cast<LONG>(b.x_end),
                static_cast<LONG>(b.y_end)};
  return S_OK;
}

STDMETHODIMP DvdNavigator::IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) {
  if (pbEnabled == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(navLock_);
  if (nav_ == nullptr || ulStreamNum > 31) return E_INVALIDARG;
  *pbEnabled = PhysicalSubpicture(nav_, static_cast<int>(ulStreamNum)) >= 0 ? TRUE : FALSE;
  return S_OK;
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

// The pin entries follow the order of GetPin, and their types repeat what GetMediaType offers, so
// a change in one place must be made in the other. The merit keeps graph building from picking
// this filter on its own; it has to be asked for by its class.
const StockFilterRegistration kNavigator(RegisteredFilter{
    CLSID_DVDNavigator,
    L"DVD Navigator",
    kMeritDoNotUse,
    CLSID_LegacyAmFilterCategory,
    {{true, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO}}},
     {true, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DOLBY_AC3}}},
     {true, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DVD_SUBPICTURE}}}},
    &CreateBaseFilter<DvdNavigator>,
    {},
    {}});

}  // namespace

}  // namespace zel_platform
