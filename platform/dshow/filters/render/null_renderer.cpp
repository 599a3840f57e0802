// null_renderer.cpp — the "Null Renderer" stock filter.
#include "dshow/filters/render/null_renderer.h"

#include <uuids.h>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// Registers and implements a renderer that accepts any non-null media type and does nothing with
// the samples, adding only IMediaSeeking to what the renderer base class provides.
const StockFilterRegistration kNullRenderer({CLSID_NullRenderer,
                                             L"Null Renderer",
                                             kMeritDoNotUse,
                                             CLSID_LegacyAmFilterCategory,
                                             {{false, true, false, {{GUID_NULL, GUID_NULL}}}},
                                             &CreateBaseFilter<NullRenderer>,
                                             {},
                                             {}});

}  // namespace

NullRenderer::NullRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_NullRenderer, NAME("Null Renderer"), pUnk, phr) {}

STDMETHODIMP NullRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The cast picks the IMediaSeeking base, whose vtable pointer differs from that of the renderer
  // base.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Null is the one thing refused; the type itself is not looked at, in line with the wildcard pair
// in the registration.
HRESULT NullRenderer::CheckMediaType(const CMediaType* pmt) { return pmt != nullptr ? S_OK : E_POINTER; }

// Nothing of the sample is kept, so no reference to it is taken.
HRESULT NullRenderer::DoRenderSample(IMediaSample* /*pMediaSample*/) { return S_OK; }

}  // namespace zel_platform
