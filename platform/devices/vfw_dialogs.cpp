// vfw_dialogs.cpp — a Video for Windows driver's dialogs and their record (see vfw_dialogs.h).
#include "devices/vfw_dialogs.h"

#include <mutex>

namespace zel_platform {

namespace {

struct Records {
  std::mutex lock;  // guards both below
  std::vector<VfwDialogRecord> shown;
  std::function<void(const VfwDialogRecord&)> hook;
};

// Built on the first call, which the language makes safe between threads, so code running during
// static initialization can use it too.
Records& TheRecords() {
  static Records records;
  return records;
}

}  // namespace

std::vector<VfwDialogRecord> VfwDialogsShown() {
  std::lock_guard<std::mutex> hold(TheRecords().lock);
  // The copy is made before the lock is let go, so the caller's list doesn't change under later
  // dialogs.
  return TheRecords().shown;
}

void ClearVfwDialogsShown() {
  std::lock_guard<std::mutex> hold(TheRecords().lock);
  // The hook stays set.
  TheRecords().shown.clear();
}

void SetVfwDialogHook(std::function<void(const VfwDialogRecord&)> hook) {
  std::lock_guard<std::mutex> hold(TheRecords().lock);
  TheRecords().hook = std::move(hook);
}

void RecordDriverDialog(const VfwDialogRecord& record) {
  std::function<void(const VfwDialogRecord&)> hook;
  {
    std::lock_guard<std::mutex> hold(TheRecords().lock);
    TheRecords().shown.push_back(record);
    // A copy, so the hook can call the functions above without deadlocking on this non-recursive
    // mutex, or replace itself while it runs. The record is already in the list by then.
    hook = TheRecords().hook;
  }
  if (hook) hook(record);
}

bool VfwDialogsFace::Has(int dialog) const {
  // Exactly one dialog per call: Source | Format (1 | 2 = 3) equals none of the three and is
  // refused, even if the driver has both.
  const bool one = dialog == VfwCaptureDialog_Source || dialog == VfwCaptureDialog_Format ||
                   dialog == VfwCaptureDialog_Display;
  return one && (dialogs_ & dialog) != 0;
}

// S_FALSE also passes SUCCEEDED, so callers must compare with S_OK.
STDMETHODIMP VfwDialogsFace::HasDialog(int iDialog) { return Has(iDialog) ? S_OK : S_FALSE; }

// A refused dialog leaves no record and runs no hook; with an empty stopped_ the format dialog is
// never refused for a running stream.
STDMETHODIMP VfwDialogsFace::ShowDialog(int iDialog, HWND hwnd) {
  if (!Has(iDialog)) return E_INVALIDARG;
  // Choosing another format under a running stream would change it mid-flight.
  if (iDialog == VfwCaptureDialog_Format && stopped_ && !stopped_()) return VFW_E_NOT_STOPPED;
  RecordDriverDialog(VfwDialogRecord{device_, iDialog, hwnd, false});
  return S_OK;
}

STDMETHODIMP VfwDialogsFace::SendDriverMessage(int iDialog, int, LONG, LONG) {
  return Has(iDialog) ? E_NOTIMPL : E_INVALIDARG;
}

}  // namespace zel_platform
