/*
 * Creates a profile manager, has it load the profile text and passes the result to the writer,
 * ending at the first step that fails.
 */
#include "graph/asf_profile.h"

#include <atlbase.h>
#include <wmsdk.h>

#include "graph/debug.h"

HRESULT ConfigureAsfWriterFromProfile(IConfigAsfWriter* writer, const WCHAR* profileText) {
  if (writer == nullptr || profileText == nullptr) return E_POINTER;
  ATL::CComPtr<IWMProfileManager> manager;
  HRESULT hr = WMCreateProfileManager(&manager);
  if (FAILED(hr)) return hr;
  ATL::CComPtr<IWMProfile> profile;
  hr = manager->LoadProfileByData(profileText, &profile);
  // A load that succeeds without giving a profile counts as E_FAIL.
  if (FAILED(hr) || profile == nullptr) {
    DebugLine("Cant load profile");
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = writer->ConfigureFilterUsingProfile(profile);
  if (FAILED(hr)) {
    DebugLine("asf configuration failed");
    return hr;
  }
  return S_OK;
}
