// null_renderer.h — the "Null Renderer" stock filter (CLSID_NullRenderer): a renderer that
// takes any media type and throws each sample away once it is due.
//
// Presentation and end of stream are the renderer base's: while paused the first sample is
// held; while running each sample waits for its time on the graph's clock (at once without a
// clock or without a time stamp); EC_COMPLETE goes to the graph at end of stream.
// Seeking is handed upstream (seeking_passthru.h).
// Threads: Receive runs on the upstream streaming thread; nothing of its own is shared.
#pragma once

#include <qedit.h>

#include "base/renbase.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

class NullRenderer : public CBaseRenderer, public IMediaSeeking {
 public:
  NullRenderer(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaSeeking: handed to the pin that feeds the input.
  IPin* SeekingInput() { return InputPin(); }
  ZEL_SEEKING_PASSTHRU

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
};

}  // namespace zel_platform
