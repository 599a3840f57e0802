// dvd_navigator.h — the "DVD Navigator" stock filter (CLSID_DVDNavigator) on libdvdnav and
// libdvdread: it plays the disc in the platform's drive (devices/dvd_drive.h) through its
// program chains, menus and buttons, and hands the disc's packs to three output pins:
//  - "Video": MEDIATYPE_DVD_ENCRYPTED_PACK / MEDIASUBTYPE_MPEG2_VIDEO (FORMAT_MPEG2Video with the
//    title set's picture size and aspect ratio);
//  - "AC3": MEDIATYPE_DVD_ENCRYPTED_PACK / MEDIASUBTYPE_DOLBY_AC3 (FORMAT_WaveFormatEx), the
//    packs of the selected audio stream;
//  - "SubPicture": MEDIATYPE_DVD_ENCRYPTED_PACK / MEDIASUBTYPE_DVD_SUBPICTURE, the packs of the
//    selected sub-picture stream.
// Each sample is one whole 2048-byte pack (dvd_pack.h); a pack that starts a PES packet with a
// time stamp carries it as the sample's start time, mapped into stream time so that playback
// runs on across cells, titles and jumps. It answers IDvdControl2 and IDvdInfo2 from the disc's
// IFO data and the navigation packets, and sends the EC_DVD events (dvdevcod.h).
//
// Threads:
// - the application's threads change state and call IDvdControl2 / IDvdInfo2; navLock_ guards
//   the libdvdnav handle, the reader's time mapping and the navigation state, and is held only
//   around calls into libdvdnav and libdvdread, never while a pack is handed on;
// - one reader thread, while the filter is paused or running, reads blocks from libdvdnav,
//   waits out still frames and queues packs on the pins;
// - one delivery thread per connected pin hands its queue downstream, so a renderer that holds
//   its first sample while paused blocks only its own stream. A pin's queue is bounded, which
//   paces the reader. Queues, flags and the command generation change under the platform's
//   wait lock (kernel/clock.h), so every wait goes through the one clock.
// While running, the reader keeps a little ahead of the clock; while paused, as far ahead of
// the picture the graph stands on; the pin queues bound it too. A stop sends the navigation
// back to the disc's first play (DVD_ResetOnStop, which SetOption can switch off).
// A command with DVD_CMD_FLAG_Flush flushes every connected pin downstream before the reader
// goes on at the new place; every command drops the block the reader had in hand.
#pragma once

#include <dshow.h>
#include <dvdif.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/dvd/dvd_pack.h"

// libdvdnav and libdvdread live in a namespace of their own: their menu names are those of
// dvdif.h, and the two must not meet.
namespace dvdnav_c {
struct dvdnav_s;
struct dvd_reader_s;
}  // namespace dvdnav_c

namespace zel_platform {

class DvdNavigator;

class DvdOutputPin : public CBaseOutputPin {
 public:
  DvdOutputPin(DvdNavigator* navigator, CCritSec* lock, HRESULT* phr, LPCWSTR name, DvdStreamKind kind);
  ~DvdOutputPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  DvdStreamKind Kind() const { return kind_; }
  // Reader thread: queues a copy of the pack; waits while the queue is full. False (nothing
  // queued) when the pin stops or a command moved the generation past `generation`.
  bool QueuePack(const uint8_t* pack, bool timed, REFERENCE_TIME start, bool discontinuity, uint64_t generation);
  void QueueEndOfStream();
  // A command's flush in two steps: under WaitLock() the queue is dropped and the pin takes no
  // packs; then (application thread, no lock) what is in flight downstream is flushed, a new
  // segment starts and the pin takes packs again. Flush does nothing without the first step.
  void BeginFlushLocked();
  void Flush();

 private:
  struct Item {
    std::vector<uint8_t> pack;  // empty: end of stream
    bool timed = false;
    REFERENCE_TIME start = 0;
    bool discontinuity = false;
  };
  void DeliveryLoop();
  void StopDelivery();

  DvdNavigator* navigator_;
  const DvdStreamKind kind_;
  // Under WaitLock().
  std::deque<Item> queue_;
  bool running_ = false;
  bool busy_ = false;      // the delivery thread is inside a call downstream
  bool flushing_ = false;
  std::thread thread_;
};

// IMediaFilter::Stop and IDvdControl2::Stop share a name and a signature; each gets its own
// overrider here, so that stopping the filter and stopping the navigation stay apart.
class DvdFilterBase : public CBaseFilter {
 public:
  using CBaseFilter::CBaseFilter;
  STDMETHODIMP Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    StopFilterStreaming();
    return hr;
  }

 protected:
  virtual void StopFilterStreaming() = 0;
};
class DvdControlBase : public IDvdControl2 {
 public:
  STDMETHODIMP Stop() final { return StopNavigation(); }

 protected:
  virtual HRESULT StopNavigation() = 0;
};

class DvdNavigator : public DvdFilterBase, public DvdControlBase, public IDvdInfo2 {
  friend class DvdOutputPin;

 public:
  DvdNavigator(LPUNKNOWN outer, HRESULT* phr);
  ~DvdNavigator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IDvdControl2
  STDMETHODIMP PlayTitle(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ReturnFromSubmenu(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayChapter(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayPrevChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ReplayChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayNextChapter(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayForwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayBackwards(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP ShowMenu(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP Resume(DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) override;
  STDMETHODIMP ActivateButton() override;
  STDMETHODIMP SelectButton(ULONG ulButton) override;
  STDMETHODIMP SelectAndActivateButton(ULONG ulButton) override;
  STDMETHODIMP StillOff() override;
  STDMETHODIMP Pause(BOOL bState) override;
  STDMETHODIMP SelectAudioStream(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectSubpictureStream(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SetSubpictureState(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectAngle(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectParentalLevel(ULONG ulParentalLevel) override;
  STDMETHODIMP SelectParentalCountry(BYTE bCountry[2]) override;
  STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG ulMode) override;
  STDMETHODIMP SelectVideoModePreference(ULONG ulPreferredDisplayMode) override;
  STDMETHODIMP SetDVDDirectory(LPCWSTR pszwPath) override;
  STDMETHODIMP ActivateAtPosition(POINT point) override;
  STDMETHODIMP SelectAtPosition(POINT point) override;
  STDMETHODIMP PlayChaptersAutoStop(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                    IDvdCmd** ppCmd) override;
  STDMETHODIMP AcceptParentalLevelChange(BOOL bAccept) override;
  STDMETHODIMP SetOption(DVD_OPTION_FLAG flag, BOOL fState) override;
  STDMETHODIMP SetState(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime,
                                         DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SetGPRM(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) override;
  STDMETHODIMP SelectDefaultMenuLanguage(LCID Language) override;
  STDMETHODIMP SelectDefaultAudioLanguage(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) override;
  STDMETHODIMP SelectDefaultSubpictureLanguage(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) override;

  // IDvdInfo2
  STDMETHODIMP GetCurrentDomain(DVD_DOMAIN* pDomain) override;
  STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) override;
  STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) override;
  STDMETHODIMP GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) override;
  STDMETHODIMP GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) override;
  STDMETHODIMP GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) override;
  STDMETHODIMP GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) override;
  STDMETHODIMP GetCurrentUOPS(ULONG* pulUOPs) override;
  STDMETHODIMP GetAllSPRMs(SPRMARRAY* pRegisterArray) override;
  STDMETHODIMP GetAllGPRMs(GPRMARRAY* pRegisterArray) override;
  STDMETHODIMP GetAudioLanguage(ULONG ulStream, LCID* pLanguage) override;
  STDMETHODIMP GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) override;
  STDMETHODIMP GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) override;
  STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes* pATR) override;
  STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) override;
  STDMETHODIMP GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) override;
  STDMETHODIMP GetKaraokeAttributes(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) override;
  STDMETHODIMP GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) override;
  STDMETHODIMP GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                                ULONG* pulNumOfTitles) override;
  STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG* pulNumOfLangs) override;
  STDMETHODIMP GetDVDTextLanguageInfo(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode,
                                      enum DVD_TextCharSet* pbCharacterSet) override;
  STDMETHODIMP GetDVDTextStringAsNative(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize,
                                        ULONG* pulActualSize, enum DVD_TextStringType* pType) override;
  STDMETHODIMP GetDVDTextStringAsUnicode(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer,
                                         ULONG ulMaxBufferSize, ULONG* pulActualSize,
                                         enum DVD_TextStringType* pType) override;
  STDMETHODIMP GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) override;
  STDMETHODIMP GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) override;
  STDMETHODIMP GetTitleParentalLevels(ULONG ulTitle, ULONG* pulParentalLevels) override;
  STDMETHODIMP GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) override;
  STDMETHODIMP IsAudioStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override;
  STDMETHODIMP GetDiscID(LPCWSTR pszwPath, ULONGLONG* pullDiscID) override;
  STDMETHODIMP GetState(IDvdState** pStateData) override;
  STDMETHODIMP GetMenuLanguages(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) override;
  STDMETHODIMP GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) override;
  STDMETHODIMP GetCmdFromEvent(LONG_PTR lParam1, IDvdCmd** pCmdObj) override;
  STDMETHODIMP GetDefaultMenuLanguage(LCID* pLanguage) override;
  STDMETHODIMP GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) override;
  STDMETHODIMP GetDefaultSubpictureLanguage(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) override;
  STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS* pCaps) override;
  STDMETHODIMP GetButtonRect(ULONG ulButton, RECT* pRect) override;
  STDMETHODIMP IsSubpictureStreamEnabled(ULONG ulStreamNum, BOOL* pbEnabled) override;

 private:
  // What the output pins offer, read from the first title set when the disc opens.
  struct DiscFormat {
    int width = 720, height = 576;
    bool pal = true;
    int aspectX = 4, aspectY = 3;
    int audioChannels = 2;
  };
  // Opens the disc at path (empty: none); under navLock_.
  void OpenDisc(const std::string& path);
  void CloseDisc();
  // A fresh navigation's settings and the reader's state for it; under navLock_.
  void ConfigureNavigation();
  // The body of a navigation command under navLock_; true when libdvdnav took it. Then the
  // reader drops the block it has in hand and, with flush, the pins are flushed.
  template <class F>
  HRESULT Command(DWORD flags, F body);
  void StartReader();
  void StopReader();
  void ReaderLoop();
  // Under navLock_: the PTS of a pack in stream time, the mapping kept up by the navigation
  // packets.
  REFERENCE_TIME MapPts(int64_t pts) const;
  void FollowNavPacket();
  // Stream time now; false unless the filter runs.
  bool StreamNow(REFERENCE_TIME* now);
  // Reader thread: waits until a pack due at `start` is no further ahead than the read-ahead
  // (while running), or a command or stop comes first.
  void PaceTo(REFERENCE_TIME start, uint64_t generation);
  // Under navLock_: the physical stream of the selected logical audio / sub-picture stream.
  int AudioPhysical();
  int SubpicturePhysical();
  DVD_DOMAIN DomainLocked();

  void StopFilterStreaming() override;
  HRESULT StopNavigation() override;

  CCritSec filterLock_;
  std::unique_ptr<DvdOutputPin> video_;
  std::unique_ptr<DvdOutputPin> audio_;
  std::unique_ptr<DvdOutputPin> subpicture_;
  // Read from the first title set when the disc opens: at creation, or by SetDVDDirectory while
  // the filter is stopped. Read by the pins as they connect and by IDvdInfo2.
  DiscFormat format_;

  std::mutex navLock_;
  dvdnav_c::dvdnav_s* nav_ = nullptr;              // navLock_
  dvdnav_c::dvd_reader_s* reader_ = nullptr;       // navLock_: the IFO data and the disc id
  int volumes_ = 1, volume_ = 1;         // navLock_: from the video manager
  DVD_DISC_SIDE side_ = DVD_SIDE_A;      // navLock_
  std::string discPath_;                 // navLock_
  bool stopped_ = false;                 // navLock_: the navigation ended (DVDNAV_STOP)
  int audioOverride_ = -1;               // navLock_: logical stream chosen by Java, -1 the disc's
  int subpictureOverride_ = -1;          // navLock_
  bool subpictureOn_ = true;             // navLock_
  bool resetOnStop_ = true;              // navLock_: DVD_ResetOnStop, on by default
  // The mapping of PTS to stream time (navLock_): offset_ is added to a PTS in 100 ns units.
  bool mapped_ = false;
  REFERENCE_TIME offset_ = 0;
  int64_t lastVobuEnd_ = -1;  // 90 kHz, of the last navigation packet
  bool discontinuity_ = true;
  int buttons_ = 0;  // navLock_: buttons of the last navigation packet

  // Under WaitLock(): the reader runs; commands count up the generation and end a still.
  bool readerRun_ = false;
  std::atomic<uint64_t> generation_{0};
  bool stillOff_ = false;
  bool running_ = false;            // the filter runs
  REFERENCE_TIME pausedAt_ = 0;     // stream time of the picture a paused filter stands on
  std::thread readerThread_;
};

}  // namespace zel_platform
