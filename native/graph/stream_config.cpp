#include "graph/stream_config.h"

#include <atlbase.h>
#include <bdaiface.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <vector>

#include "graph/debug.h"
#include "graph/graph_walk.h"
#include "graph/pin_lookup.h"

namespace {

constexpr ULONG kVideoStreamId = 0xE0;
constexpr ULONG kAudioStreamId = 0xC0;

// A type of variable-size samples with its format block (which stays the caller's).
void PinType(AM_MEDIA_TYPE* mt, REFGUID major, REFGUID subtype, REFGUID format, bool temporal, void* block,
             ULONG size) {
  *mt = AM_MEDIA_TYPE{};
  mt->majortype = major;
  mt->subtype = subtype;
  mt->formattype = format;
  mt->bFixedSizeSamples = FALSE;
  mt->bTemporalCompression = temporal ? TRUE : FALSE;
  mt->cbFormat = size;
  mt->pbFormat = static_cast<BYTE*>(block);
}

// The "Video" pin's type: MPEG-2 video with an empty MPEG2VIDEOINFO but for the bit rate.
void Mpeg2VideoType(AM_MEDIA_TYPE* mt, MPEG2VIDEOINFO* info) {
  *info = MPEG2VIDEOINFO{};
  info->hdr.dwBitRate = 24000;
  PinType(mt, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, true, info, sizeof *info);
}

// The "Audio" pin's type: layer-2 MPEG audio, 44.1 kHz stereo at 256 kbit/s.
void Mpeg2AudioType(AM_MEDIA_TYPE* mt, MPEG1WAVEFORMAT* wfx) {
  *wfx = MPEG1WAVEFORMAT{};
  wfx->wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wfx->wfx.nChannels = 2;
  wfx->wfx.nSamplesPerSec = 44100;
  wfx->wfx.nAvgBytesPerSec = 0;
  wfx->wfx.nBlockAlign = 4;
  wfx->wfx.wBitsPerSample = 16;
  wfx->wfx.cbSize = 0;
  wfx->fwHeadLayer = 2;
  wfx->dwHeadBitrate = 256000;
  wfx->fwHeadMode = 1;
  wfx->fwHeadModeExt = 1;
  wfx->wHeadEmphasis = 1;
  wfx->fwHeadFlags = 0x1C;
  wfx->dwPTSLow = 0;
  wfx->dwPTSHigh = 0;
  PinType(mt, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx, false, wfx, sizeof *wfx);
}

HRESULT MapPin(IPin* pin, ULONG streamId) {
  // Asked for by IID: not every header set gives this interface a __uuidof.
  ATL::CComPtr<IMPEG2StreamIdMap> map;
  if (FAILED(pin->QueryInterface(IID_IMPEG2StreamIdMap, reinterpret_cast<void**>(&map))) || map == nullptr) {
    return E_NOINTERFACE;
  }
  return map->MapStreamId(streamId, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0);
}

bool IsInterleaved(const AM_MEDIA_TYPE& mt) { return IsEqualGUID(mt.majortype, MEDIATYPE_Interleaved) != 0; }

// A pin of the interleaved major type is one whose first type is interleaved; a pin without
// types is none (it would be taken for any type).
bool FirstTypeIsInterleaved(IPin* pin) {
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG fetched = 0;
  const bool interleaved = types->Next(1, &mt, &fetched) == S_OK && fetched == 1 && mt != nullptr && IsInterleaved(*mt);
  zel_graph::FreeEnumeratedType(mt);
  return interleaved;
}

}  // namespace

HRESULT ConfigureMpeg2Demux(IGraphBuilder* graph, IBaseFilter* demux) {
  if (graph == nullptr || demux == nullptr || FAILED(graph->AddFilter(demux, L"MPEG2 Demux"))) return E_FAIL;
  ATL::CComQIPtr<IMpeg2Demultiplexer> config(demux);
  if (config == nullptr) return E_FAIL;
  AM_MEDIA_TYPE video;
  MPEG2VIDEOINFO videoInfo;
  Mpeg2VideoType(&video, &videoInfo);
  AM_MEDIA_TYPE audio;
  MPEG1WAVEFORMAT audioFormat;
  Mpeg2AudioType(&audio, &audioFormat);
  ATL::CComPtr<IPin> videoPin;
  HRESULT hr = config->CreateOutputPin(&video, const_cast<LPWSTR>(L"Video"), &videoPin);
  if (FAILED(hr)) {
    AlwaysPrint("cant create out");
    return hr;
  }
  ATL::CComPtr<IPin> audioPin;
  hr = config->CreateOutputPin(&audio, const_cast<LPWSTR>(L"Audio"), &audioPin);
  if (FAILED(hr)) {
    AlwaysPrint("cant create aout");
    return hr;
  }
  hr = MapPin(videoPin, kVideoStreamId);
  if (FAILED(hr)) return hr;
  return MapPin(audioPin, kAudioStreamId);
}

HRESULT SetAudioCaptureFormat(IPin* pin, int rate, int channels, int bytesPerSample) {
  if (pin == nullptr) return E_POINTER;
  const int bytesPerSecond = rate * channels * bytesPerSample;
  ATL::CComQIPtr<IAMBufferNegotiation> negotiation(pin);
  if (negotiation == nullptr) return E_FAIL;
  ALLOCATOR_PROPERTIES props = {};
  props.cBuffers = 6;
  props.cbBuffer = static_cast<LONG>(static_cast<float>(bytesPerSecond) * 0.05f);  // 50 ms
  props.cbAlign = channels * bytesPerSample;
  props.cbPrefix = 0;
  negotiation->SuggestAllocatorProperties(&props);  // a pin that refuses still gets the format

  ATL::CComQIPtr<IAMStreamConfig> config(pin);
  if (config == nullptr) return E_FAIL;
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = config->GetFormat(&mt);
  if (FAILED(hr)) return hr;
  if (mt == nullptr) return E_FAIL;
  // Written only into a block that is a whole WAVEFORMATEX.
  if (mt->pbFormat == nullptr || mt->cbFormat < sizeof(WAVEFORMATEX)) {
    zel_graph::FreeEnumeratedType(mt);
    return E_FAIL;
  }
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
  wfx->nChannels = static_cast<WORD>(channels);
  wfx->nSamplesPerSec = static_cast<DWORD>(rate);
  wfx->nAvgBytesPerSec = static_cast<DWORD>(bytesPerSecond);
  wfx->wBitsPerSample = static_cast<WORD>(8 * bytesPerSample);
  wfx->nBlockAlign = static_cast<WORD>(channels * bytesPerSample);
  hr = config->SetFormat(mt);
  zel_graph::FreeEnumeratedType(mt);
  return hr;
}

int FindInterleavedFormat(IBaseFilter* device, int* index) {
  if (device == nullptr || index == nullptr) return 0;
  std::vector<ATL::CComPtr<IPin>> pins;
  if (FAILED(zel_graph::SnapshotPins(device, &pins))) return 0;
  IPin* firstFree = nullptr;
  for (IPin* pin : pins) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    if (zel_graph::ConnectedPeer(pin) != nullptr) continue;
    if (firstFree == nullptr) firstFree = pin;
    if (FirstTypeIsInterleaved(pin)) {
      DebugLine("device has interleaved AV pin");
      *index = 0;
      return 1;
    }
  }
  if (firstFree == nullptr) return 0;
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(firstFree->EnumMediaTypes(&types)) || types == nullptr) return 0;
  bool defaultInterleaved = false;
  for (int position = 0;; ++position) {
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1 || mt == nullptr) {
      zel_graph::FreeEnumeratedType(mt);
      break;
    }
    if (IsInterleaved(*mt)) {
      if (position == 0) {
        defaultInterleaved = true;
      } else {
        *index = position;
      }
    }
    zel_graph::FreeEnumeratedType(mt);
  }
  DebugPrintInt("default interleaved: %i, ", defaultInterleaved ? 1 : 0);
  DebugLineInt("index of interleaved format: %i", *index);
  return defaultInterleaved ? 1 : 0;
}
