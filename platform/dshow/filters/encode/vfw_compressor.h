// vfw_compressor.h — compressors the control surface adds beside the platform's own, each
// coding as one of them (MediaEncoder of its EncoderSpec): under a name of their own (any text,
// non-ASCII too), with a Video for Windows driver's dialogs instead of pages
// (IAMVfwCompressDialogs: configure and about, recorded with the capture drivers' dialogs), or
// one whose moniker cannot bind.
//
// The table of added compressors has its own mutex; the category's device provider reads it on
// the enumerating thread. A compressor filter is the base class's (its locks and threads); its
// driver state is guarded by its own mutex.
#pragma once

#include <dshow.h>

#include <mutex>
#include <string>
#include <vector>

#include "dshow/filters/encode/media_encoders.h"

namespace zel_platform {

struct VirtualCompressorSpec {
  std::wstring name;
  std::wstring codesAs;  // the friendly name of the platform's compressor it codes as
  bool vfwDialogs = false;
  bool bindFails = false;
};

// False when codesAs names no compressor of this build. A name already present is replaced.
bool AddVirtualCompressor(const VirtualCompressorSpec& spec);
void RemoveAllVirtualCompressors();

class VfwDialogCompressor : public MediaEncoder, public IAMVfwCompressDialogs {
 public:
  VfwDialogCompressor(const EncoderSpec& spec, std::wstring name, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Config and About are shown (recorded; modal while the hook runs); the Query values answer
  // S_OK for both without showing anything.
  STDMETHODIMP ShowDialog(int iDialog, HWND hwnd) override;
  // The driver's state: an opaque block it hands out and takes back whole.
  STDMETHODIMP GetState(LPVOID pState, int* pcbState) override;
  STDMETHODIMP SetState(LPVOID pState, int cbState) override;
  STDMETHODIMP SendDriverMessage(int, LONG, LONG) override { return E_NOTIMPL; }

 private:
  std::wstring name_;
  std::mutex stateLock_;     // guards state_
  std::vector<BYTE> state_;  // what the configure dialog would have set
};

}  // namespace zel_platform
