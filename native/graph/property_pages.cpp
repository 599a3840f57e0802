#include "graph/property_pages.h"

#include <atlbase.h>
#include <olectl.h>

namespace {

// Opens the frame for the filter's pages. *frameShown tells whether it was opened; the result
// is the QueryFilterInfo result when it was, else the failure that prevented it.
HRESULT OpenFrame(IBaseFilter* filter, ISpecifyPropertyPages* specify, bool* frameShown) {
  *frameShown = false;
  FILTER_INFO info = {};
  const HRESULT infoResult = filter->QueryFilterInfo(&info);
  if (SUCCEEDED(infoResult)) {
    info.achName[MAX_FILTER_NAME - 1] = 0;
  } else {
    info.achName[0] = 0;
    info.pGraph = nullptr;
  }
  ATL::CComPtr<IFilterGraph> graph;
  graph.Attach(info.pGraph);  // the graph reference the information carries

  ATL::CComPtr<IUnknown> object;
  HRESULT hr = filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;

  CAUUID pages = {0, nullptr};
  hr = specify->GetPages(&pages);
  if (FAILED(hr)) {
    if (pages.pElems != nullptr) CoTaskMemFree(pages.pElems);
    return hr;
  }
  // A page count without a page array would be read past its end: such a filter lists none.
  const ULONG count = pages.pElems != nullptr ? pages.cElems : 0;
  IUnknown* objects[1] = {object.p};
  OleCreatePropertyFrame(nullptr, 0, 0, info.achName, 1, objects, count, pages.pElems, 0, 0, nullptr);
  if (pages.pElems != nullptr) CoTaskMemFree(pages.pElems);
  *frameShown = true;
  return infoResult;
}

}  // namespace

bool ShowFilterPropertyFrame(IBaseFilter* filter) {
  if (filter == nullptr) return false;
  ATL::CComQIPtr<ISpecifyPropertyPages> specify(filter);
  if (specify == nullptr) return false;
  bool shown = false;
  OpenFrame(filter, specify, &shown);
  return shown;
}

HRESULT ShowPropertyPages(IBaseFilter* filter) {
  if (filter == nullptr) return E_POINTER;
  ATL::CComPtr<ISpecifyPropertyPages> specify;
  HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
  if (SUCCEEDED(hr) && specify != nullptr) {
    bool shown = false;
    return OpenFrame(filter, specify, &shown);
  }
  ATL::CComPtr<IAMVfwCompressDialogs> dialogs;
  hr = filter->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void**>(&dialogs));
  if (FAILED(hr) || dialogs == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  dialogs->ShowDialog(VfwCompressDialog_Config, nullptr);
  return S_OK;
}
