/*
 * Walks a graph's filter enumerator one filter at a time, maps each name to what the console shows
 * and prints it as UTF-8. DumpGraphIfDebug puts the debug-level test in front of that walk and
 * drops its result.
 */
#include "graph/graph_dump.h"

#include <atlbase.h>
#include <zel_text.h>

#include <cwchar>
#include <string>

#include "graph/debug.h"

namespace {

// What the dump shows for a filter's name; null for a filter it leaves out (the null renderer
// behind the video grabber).
const WCHAR* ShownName(const WCHAR* name) {
  if (wcscmp(name, L"Null Renderer") == 0) return nullptr;
  if (wcscmp(name, L"Grabber") == 0) return L"zel Sink";
  return name;
}

}  // namespace

HRESULT DumpGraphFilters(IGraphBuilder* graph) {
  if (graph == nullptr) return E_POINTER;
  ATL::CComPtr<IEnumFilters> walk;
  HRESULT hr = graph->EnumFilters(&walk);
  if (FAILED(hr)) return hr;
  if (walk == nullptr) return E_FAIL;
  walk->Reset();
  for (;;) {
    IBaseFilter* raw = nullptr;
    ULONG fetched = 0;
    if (walk->Next(1, &raw, &fetched) != S_OK || fetched != 1 || raw == nullptr) break;
    ATL::CComPtr<IBaseFilter> filter;
    // Attach takes over the reference Next handed out, so each continue below still releases the
    // filter.
    filter.Attach(raw);
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    // QueryFilterInfo adds a reference to the graph, which would otherwise outlive the dump.
    if (info.pGraph != nullptr) info.pGraph->Release();
    // Forces a terminator so wcscmp and wcslen stay inside the array.
    info.achName[MAX_FILTER_NAME - 1] = 0;
    const WCHAR* shown = ShownName(info.achName);
    if (shown == nullptr) continue;
    const std::string text = "\n" + zel_platform::WideToUtf8(shown, wcslen(shown));
    AlwaysPrint(text.c_str());
  }
  AlwaysPrint("\n\n");
  return S_OK;
}

void DumpGraphIfDebug(IGraphBuilder* graph) {
  if (GetDebugLevel() == 1) DumpGraphFilters(graph);
}
