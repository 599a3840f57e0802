// seeking_passthru.h — IMediaSeeking handed on upstream. The graph manager seeks through its
// renderers; a renderer, and every filter between it and the source that changes nothing in
// time (the grabber, the tees), answers IMediaSeeking by asking the output pin that feeds its
// input, so a seek or a duration query travels up to the splitter or source that can answer.
//
// Use: a class that answers IMediaSeeking defines `IPin* SeekingInput()` (its input pin, no
// reference) and puts ZEL_SEEKING_PASSTHRU in its declaration. Without an upstream pin that
// seeks, every method answers E_NOTIMPL (E_POINTER first for a null out parameter).
// Header only; each call reads the connection anew, so it follows reconnections. Any thread.
#pragma once

#include <strmif.h>

namespace zel_platform {

// The IMediaSeeking of the pin connected to `input`, referenced; null when there is none.
inline IMediaSeeking* UpstreamSeekingOf(IPin* input) {
  if (input == nullptr) return nullptr;
  IPin* peer = nullptr;
  if (FAILED(input->ConnectedTo(&peer)) || peer == nullptr) return nullptr;
  IMediaSeeking* seeking = nullptr;
  if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) seeking = nullptr;
  peer->Release();
  return seeking;
}

}  // namespace zel_platform

#define ZEL_SEEKING_METHOD_LIST(X)                                                                   \
  X(GetCapabilities, (DWORD * a), (a))                                                               \
  X(CheckCapabilities, (DWORD * a), (a))                                                             \
  X(IsFormatSupported, (const GUID* a), (a))                                                         \
  X(QueryPreferredFormat, (GUID * a), (a))                                                           \
  X(GetTimeFormat, (GUID * a), (a))                                                                  \
  X(IsUsingTimeFormat, (const GUID* a), (a))                                                         \
  X(SetTimeFormat, (const GUID* a), (a))                                                             \
  X(GetDuration, (LONGLONG * a), (a))                                                                \
  X(GetStopPosition, (LONGLONG * a), (a))                                                            \
  X(GetCurrentPosition, (LONGLONG * a), (a))                                                         \
  X(ConvertTimeFormat, (LONGLONG * a, const GUID* b, LONGLONG c, const GUID* d), (a, b, c, d))        \
  X(SetPositions, (LONGLONG * a, DWORD b, LONGLONG* c, DWORD d), (a, b, c, d))                       \
  X(GetPositions, (LONGLONG * a, LONGLONG* b), (a, b))                                               \
  X(GetAvailable, (LONGLONG * a, LONGLONG* b), (a, b))                                               \
  X(SetRate, (double a), (a))                                                                        \
  X(GetRate, (double* a), (a))                                                                       \
  X(GetPreroll, (LONGLONG * a), (a))

#define ZEL_SEEKING_FORWARD_ONE(Method, Params, Args)                               \
  STDMETHODIMP Method Params override {                                              \
    IMediaSeeking* upstream = ::zel_platform::UpstreamSeekingOf(SeekingInput());     \
    if (upstream == nullptr) return E_NOTIMPL;                                       \
    HRESULT hr = upstream->Method Args;                                              \
    upstream->Release();                                                             \
    return hr;                                                                       \
  }

#define ZEL_SEEKING_PASSTHRU ZEL_SEEKING_METHOD_LIST(ZEL_SEEKING_FORWARD_ONE)
