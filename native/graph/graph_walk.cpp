/*
 * Settles who owns each COM reference while graph code walks pins: pins and peers come back in
 * smart pointers, and media types are freed whole.
 */
#include "graph/graph_walk.h"

namespace zel_graph {

HRESULT SnapshotPins(IBaseFilter* filter, std::vector<ATL::CComPtr<IPin>>* pins) {
  pins->clear();
  if (filter == nullptr) return E_POINTER;
  ATL::CComPtr<IEnumPins> walk;
  HRESULT hr = filter->EnumPins(&walk);
  if (FAILED(hr)) return hr;
  if (walk == nullptr) return E_FAIL;
  walk->Reset();
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    if (walk->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) {
      if (pin != nullptr) pin->Release();
      break;
    }
    ATL::CComPtr<IPin> held;
    // Adopts the reference from Next; the vector's copy then takes its own.
    held.Attach(pin);
    pins->push_back(held);
  }
  return S_OK;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a == b) return true;
  ATL::CComPtr<IUnknown> ua;
  ATL::CComPtr<IUnknown> ub;
  // One object may expose different pointers per interface, but COM guarantees a single IUnknown
  // pointer, so only those are compared. A failed query counts as different.
  if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) ||
      FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub)))) {
    return false;
  }
  return ua == ub.p;
}

void FreeEnumeratedType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  // The format block and pUnk go first, since their pointers live in the structure freed last.
  if (type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  if (type->pUnk != nullptr) type->pUnk->Release();
  CoTaskMemFree(type);
}

ATL::CComPtr<IPin> ConnectedPeer(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  if (pin == nullptr) return peer;
  IPin* raw = nullptr;
  // A failing ConnectedTo owes us nothing: whatever it left in raw is not ours to release.
  if (SUCCEEDED(pin->ConnectedTo(&raw)) && raw != nullptr) peer.Attach(raw);
  return peer;
}

}  // namespace zel_graph
