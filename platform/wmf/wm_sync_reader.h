// wm_sync_reader.h — the synchronous Windows Media reader (WMCreateSyncReader) as far as the
// platform has it: Open reads the ASF header object of a file, and IWMHeaderInfo answers the
// file-level attributes of its content descriptions. It delivers no samples.
//
// Owned by whoever holds references to it. Used by one thread at a time, like the real
// reader: Open, Close and the header calls are not locked against each other.
#pragma once

#include <wmsdk.h>

#include <vector>

#include "com/com_object.h"
#include "wmf/asf_header.h"

namespace zel_platform {

class WMSyncReader : public ComObject<IWMSyncReader, IWMHeaderInfo> {
 public:
  // IWMSyncReader
  STDMETHODIMP Open(const WCHAR* pwszFilename) override;
  STDMETHODIMP Close() override;

  // IWMHeaderInfo
  STDMETHODIMP GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
  STDMETHODIMP GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                   WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;

 private:
  HRESULT CopyAttribute(const AsfAttribute& a, WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength);

  bool open_ = false;
  std::vector<AsfAttribute> attributes_;  // stream 0, in header order
};

}  // namespace zel_platform
