// wm_profile.h — Windows Media profiles: the XML text of a profile read into its streams
// (ParseProfileXml), and the COM objects that hand a profile out (WMCreateProfileManager,
// IWMProfile, IWMStreamConfig with IWMMediaProps).
//
// The profile text is a <profile> element holding one <streamconfig> per stream; each carries a
// <wmmediatype> whose format element is <waveformatex> for audio or <videoinfoheader> (with
// <rcsource>, <rctarget> and <bitmapinfoheader>) for video. Element and attribute names are
// matched without regard to case, as the runtime's own profiles mix "wFormatTag" and
// "biwidth". Elements the writer has no use for (<videomediaprops> ...) are skipped whole.
// The reader is bounded: text, nesting, elements and streams have ceilings, and a text that
// ends inside an element or leaves one open is refused, never read as far as it goes.
//
// A profile object owns copies of its streams; a stream configuration handed out by GetStream
// is the profile's own (changes through it show in the profile). Mutual exclusions are not
// kept (their methods answer E_NOTIMPL). The objects are used by one thread at a time, like
// the runtime's; they take no locks.
#pragma once

#include <wmsdk.h>

#include <atlbase.h>

#include <string>
#include <string_view>
#include <vector>

#include "com/com_object.h"

namespace zel_platform {

// One stream of a profile, as its XML says.
struct ProfileStream {
  GUID streamType = GUID_NULL;  // WMMEDIATYPE_Video or WMMEDIATYPE_Audio
  WORD number = 0;              // 1..127
  std::wstring name;            // streamname
  std::wstring connectionName;  // inputname
  DWORD bitrate = 0;
  DWORD bufferWindow = 0;
  // The media type: WMFORMAT_WaveFormatEx (a WAVEFORMATEX and its codec data) or
  // WMFORMAT_VideoInfo (a VIDEOINFOHEADER).
  GUID subtype = GUID_NULL;
  BOOL fixedSizeSamples = FALSE;
  BOOL temporalCompression = FALSE;
  ULONG sampleSize = 0;
  GUID formatType = GUID_NULL;
  std::vector<BYTE> format;
};

struct ProfileData {
  WMT_VERSION version = WMT_VER_8_0;
  std::wstring name;
  std::wstring description;
  std::vector<ProfileStream> streams;
};

// Reads a profile's XML text. NS_E_INVALID_DATA (with the reason in *error) for text that is not
// a well-formed profile: malformed or cut XML, a stream without a usable media type, stream
// numbers out of range or repeated, a ceiling passed.
HRESULT ParseProfileXml(std::wstring_view text, ProfileData* out, std::string* error);

// The profile the ASF writer starts with: one video stream (Windows Media Video 8, 320x240,
// 15 frames a second, 300 kbit/s) and one audio stream (Windows Media Audio 2, 44.1 kHz stereo,
// 64 kbit/s).
const ProfileData& DefaultWriterProfile();

class WMStreamConfig : public ComObject<IWMStreamConfig, IWMMediaProps> {
 public:
  explicit WMStreamConfig(ProfileStream stream) : stream_(std::move(stream)) {}
  const ProfileStream& Stream() const { return stream_; }

  // IWMStreamConfig
  STDMETHODIMP GetStreamType(GUID* pguidStreamType) override;
  STDMETHODIMP GetStreamNumber(WORD* pwStreamNum) override;
  STDMETHODIMP SetStreamNumber(WORD wStreamNum) override;
  STDMETHODIMP GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
  STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE pwszStreamName) override;
  STDMETHODIMP GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override;
  STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE pwszInputName) override;
  STDMETHODIMP GetBitrate(DWORD* pdwBitrate) override;
  STDMETHODIMP SetBitrate(DWORD pdwBitrate) override;
  STDMETHODIMP GetBufferWindow(DWORD* pmsBufferWindow) override;
  STDMETHODIMP SetBufferWindow(DWORD msBufferWindow) override;

  // IWMMediaProps
  STDMETHODIMP GetType(GUID* pguidType) override;
  STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* pType) override;

 private:
  ProfileStream stream_;
};

class WMProfile : public ComObject<IWMProfile> {
 public:
  explicit WMProfile(const ProfileData& data);
  // The profile as it stands now, streams included.
  ProfileData Data() const;

  STDMETHODIMP GetVersion(WMT_VERSION* pdwVersion) override;
  STDMETHODIMP GetName(WCHAR* pwszName, DWORD* pcchName) override;
  STDMETHODIMP SetName(const WCHAR* pwszName) override;
  STDMETHODIMP GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override;
  STDMETHODIMP SetDescription(const WCHAR* pwszDescription) override;
  STDMETHODIMP GetStreamCount(DWORD* pcStreams) override;
  STDMETHODIMP GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
  STDMETHODIMP GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
  STDMETHODIMP RemoveStream(IWMStreamConfig* pConfig) override;
  STDMETHODIMP RemoveStreamByNumber(WORD wStreamNum) override;
  STDMETHODIMP AddStream(IWMStreamConfig* pConfig) override;
  STDMETHODIMP ReconfigStream(IWMStreamConfig* pConfig) override;
  STDMETHODIMP CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;
  STDMETHODIMP GetMutualExclusionCount(DWORD* pcME) override;
  STDMETHODIMP GetMutualExclusion(DWORD dwMEIndex, IWMMutualExclusion** ppME) override;
  STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion* pME) override;
  STDMETHODIMP AddMutualExclusion(IWMMutualExclusion* pME) override;
  STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion** ppME) override;

 private:
  WMT_VERSION version_;
  std::wstring name_;
  std::wstring description_;
  std::vector<ATL::CComPtr<WMStreamConfig>> streams_;
};

// The profile behind an IWMProfile: ours read directly, anyone else's through its interfaces.
HRESULT ProfileDataOf(IWMProfile* profile, ProfileData* out);

}  // namespace zel_platform
