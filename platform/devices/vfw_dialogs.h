// vfw_dialogs.h — the dialogs of a Video for Windows capture driver (IAMVfwCaptureDialogs: its
// source, format and display dialogs) on the capture source filter of a VfW device, and the
// record of each driver dialog shown, the compressors' (IAMVfwCompressDialogs) too.
//
// There is no screen: a dialog asked for is recorded, and while it is "open" (before
// ShowDialog returns, on the calling thread) the hook a test set runs, as the user acting in
// it. The face lives inside its filter (references and QueryInterface are the filter's). One
// mutex guards the record list and the hook; the hook is called outside it; any thread.
#pragma once

#include <dshow.h>

#include <functional>
#include <string>
#include <vector>

namespace zel_platform {

struct VfwDialogRecord {
  std::wstring device;  // the device's or compressor's friendly name
  int dialog = 0;       // VfwCaptureDialog_Source, _Format, _Display; a compressor's Config, About
  HWND owner = nullptr;
  bool compressor = false;
};

// Records a dialog shown and runs the hook while it is "open" (modal: returns after it).
void RecordDriverDialog(const VfwDialogRecord& record);

std::vector<VfwDialogRecord> VfwDialogsShown();
void ClearVfwDialogsShown();
// Replaces the hook (an empty function: none).
void SetVfwDialogHook(std::function<void(const VfwDialogRecord&)> hook);

class VfwDialogsFace : public IAMVfwCaptureDialogs {
 public:
  // `dialogs`: the VfwCaptureDialogs bits the driver has; `stopped` tells whether the filter is.
  VfwDialogsFace(IUnknown* owner, std::wstring device, int dialogs, std::function<bool()> stopped)
      : owner_(owner), device_(std::move(device)), dialogs_(dialogs), stopped_(std::move(stopped)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

  STDMETHODIMP HasDialog(int iDialog) override;
  // Modal: returns once the hook (the user) is done. The format dialog only while stopped.
  STDMETHODIMP ShowDialog(int iDialog, HWND hwnd) override;
  // The driver takes no messages from outside its dialogs.
  STDMETHODIMP SendDriverMessage(int iDialog, int, LONG, LONG) override;

 private:
  bool Has(int dialog) const;

  IUnknown* owner_;  // not referenced: the face lives inside it
  std::wstring device_;
  int dialogs_;
  std::function<bool()> stopped_;
};

}  // namespace zel_platform
