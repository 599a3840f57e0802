// property_frame.cpp — OleCreatePropertyFrame: records the frame (see property_frame.h).
#include "user/property_frame.h"

#include <olectl.h>

#include <mutex>

namespace zel_platform {
namespace {

std::mutex framesLock;                     // guards frames and hook
std::vector<PropertyFrameRecord> frames;  // in the order they were asked for
std::function<void(const PropertyFrameRecord&)> hook;

}  // namespace

// Hands back a copy made under the lock, so the caller can walk it while other threads add or
// clear records.
std::vector<PropertyFrameRecord> PropertyFramesShown() {
  std::lock_guard<std::mutex> lock(framesLock);
  return frames;
}

void ClearPropertyFramesShown() {
  std::lock_guard<std::mutex> lock(framesLock);
  frames.clear();
}

void SetPropertyFrameHook(std::function<void(const PropertyFrameRecord&)> h) {
  std::lock_guard<std::mutex> lock(framesLock);
  hook = std::move(h);
}

}  // namespace zel_platform

STDAPI OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                              LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD, LPVOID) {
  if ((cObjects > 0 && ppUnk == nullptr) || (cPages > 0 && pPageClsID == nullptr)) return E_POINTER;
  zel_platform::PropertyFrameRecord record;
  record.owner = hwndOwner;
  record.x = x;
  record.y = y;
  if (lpszCaption != nullptr) record.caption = lpszCaption;
  record.objects.reserve(cObjects);
  for (ULONG i = 0; i < cObjects; ++i) {
    // Identity as IUnknown, as a frame compares its objects.
    const void* identity = nullptr;
    if (ppUnk[i] != nullptr) {
      IUnknown* unknown = nullptr;
      if (SUCCEEDED(ppUnk[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
        identity = unknown;
        unknown->Release();
      }
    }
    record.objects.push_back(identity);
  }
  record.pages.assign(pPageClsID, pPageClsID + cPages);
  record.locale = lcid;
  std::function<void(const zel_platform::PropertyFrameRecord&)> whileOpen;
  {
    std::lock_guard<std::mutex> lock(zel_platform::framesLock);
    zel_platform::frames.push_back(record);
    whileOpen = zel_platform::hook;
  }
  // The frame is modal: what the user does in it happens before the call returns.
  if (whileOpen) whileOpen(record);
  return S_OK;
}
