// mpeg2_video_analyzer.cpp — "MPEG2 Video Analyzer" (CLSID_Mpeg2VideoStreamAnalyzer): an
// in-place pass-through for MPEG-2 video, placed between a demultiplexer's video output and
// the stream buffer sink. Samples, their times and flags go through untouched, on the
// upstream streaming thread; the transform filter's locks are all there is.
#include <dshow.h>

#include "base/transip.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {
namespace {

class Mpeg2VideoAnalyzer : public CTransInPlaceFilter {
 public:
  Mpeg2VideoAnalyzer(LPUNKNOWN pUnk, HRESULT* phr)
      : CTransInPlaceFilter(NAME("MPEG2 Video Analyzer"), pUnk, CLSID_Mpeg2VideoStreamAnalyzer, phr, false) {}

  HRESULT CheckInputType(const CMediaType* mt) override {
    if (mt == nullptr) return E_POINTER;
    return IsEqualGUID(*mt->Type(), MEDIATYPE_Video) && IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_MPEG2_VIDEO)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

const StockFilterRegistration kMpeg2VideoAnalyzer({CLSID_Mpeg2VideoStreamAnalyzer,
                                                   L"MPEG2 Video Analyzer",
                                                   kMeritDoNotUse,
                                                   CLSID_LegacyAmFilterCategory,
                                                   {{false, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}},
                                                    {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}}},
                                                   &CreateBaseFilter<Mpeg2VideoAnalyzer>,
                                                   {},
                                                   {}});

}  // namespace
}  // namespace zel_platform
