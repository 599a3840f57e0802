/*
 * Manages media types whose format block lives in COM task memory, and derives the size and
 * subtype of bitmaps. Copies by the CMediaType constructors, assignment and Set go through
 * CopyMediaType, which gives the target its own block, while FreeMediaType gives up what a type
 * holds. The buffer methods replace the block as a unit, so pbFormat and cbFormat change together.
 * Matching and comparing go by FormatLength, which is 0 for a null pointer whatever cbFormat says.
 */
#include "base/mtype.h"

#include <uuids.h>

#include <cstdint>
#include <cstring>

namespace {

// A format block is there only when both its pointer and its size say so.
bool HasFormat(const AM_MEDIA_TYPE& mt) { return mt.pbFormat != nullptr && mt.cbFormat != 0; }

// The FOURCC subtypes share this tail: XXXXXXXX-0000-0010-8000-00AA00389B71.
GUID FourccSubtype(DWORD fourcc) {
  // The FOURCC becomes the first field: YUY2, stored as 0x32595559, gives
  // 32595559-0000-0010-8000-00AA00389B71.
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) {
  InitMediaType();
  majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) {
  // Set frees the old contents first, so the pointers must be null before it runs. phr is written
  // on failure only; the caller sets it to a success code beforehand.
  InitMediaType();
  HRESULT hr = Set(rt);
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

// The cast selects the AM_MEDIA_TYPE constructor; without it this one would delegate to itself.
CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

// Sample size and the fixed-size and compression flags don't count, so types that differ only
// there are equal.
bool CMediaType::operator==(const CMediaType& rt) const {
  if (majortype != rt.majortype || subtype != rt.subtype || formattype != rt.formattype) return false;
  if (FormatLength() != rt.FormatLength()) return false;
  return FormatLength() == 0 || std::memcmp(pbFormat, rt.pbFormat, FormatLength()) == 0;
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  // Setting a type to itself must stop here, or the next step would free the block about to be
  // copied.
  if (&rt == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &rt);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

BOOL CMediaType::IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }

void CMediaType::SetSampleSize(ULONG sz) {
  // Zero means variable size. lSampleSize keeps its old value then, but GetSampleSize answers 0.
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG length) {
  // Clearing the block is a success, so it is handled before AllocFormatBuffer, whose null for
  // length 0 would read as out of memory.
  if (length == 0 || pformat == nullptr) {
    ResetFormatBuffer();
    return TRUE;
  }
  BYTE* block = AllocFormatBuffer(length);
  if (block == nullptr) return FALSE;
  std::memcpy(block, pformat, length);
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  // The new block is obtained before the old one is released, so running out of memory leaves the
  // current format untouched.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  // Growing from 40 to 88 bytes keeps 40 and zeroes 48; shrinking from 88 to 40 keeps 40 and
  // zeroes none.
  ULONG keep = FormatLength() < length ? FormatLength() : length;
  if (keep != 0) std::memcpy(block, pbFormat, keep);
  std::memset(block + keep, 0, length - keep);
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  // Overwrites the pointers without freeing them, so call this only on a new or already freed
  // type.
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  // Samples are fixed size until a filter says otherwise, with a size still to be set.
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
  // An open subtype alone doesn't make a type partial, though MatchesPartial treats it as a
  // wildcard.
  return (majortype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
  if (ppartial->majortype != GUID_NULL && ppartial->majortype != majortype) return FALSE;
  if (ppartial->subtype != GUID_NULL && ppartial->subtype != subtype) return FALSE;
  if (ppartial->formattype != GUID_NULL) {
    if (ppartial->formattype != formattype) return FALSE;
    // A pattern that names a format type but has no block matches only types that have no block
    // either.
    if (ppartial->FormatLength() != FormatLength()) return FALSE;
    if (FormatLength() != 0 && std::memcmp(ppartial->pbFormat, pbFormat, FormatLength()) != 0) return FALSE;
  }
  return TRUE;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  // Cleared fields make a second call, such as the destructor's after an explicit free, do
  // nothing.
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk != nullptr) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (pSrc == nullptr) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == nullptr) return nullptr;
  // A failed copy leaves no format block behind, so only the structure has to be freed.
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
  *pmtTarget = *pmtSource;
  // The structure copy brought in the source's pointer. It is dropped before allocating, so that a
  // failure can't leave two owners of one block. A source with only a pointer or only a size ends
  // up with neither.
  pmtTarget->pbFormat = nullptr;
  pmtTarget->cbFormat = 0;
  if (HasFormat(*pmtSource)) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, pmtSource->pbFormat, pmtSource->cbFormat);
    pmtTarget->pbFormat = block;
    pmtTarget->cbFormat = pmtSource->cbFormat;
  }
  // pUnk is shared rather than duplicated; this reference is the one FreeMediaType releases.
  if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
  return S_OK;
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader) {
  if (pHeader == nullptr) return 0;
  if (pHeader->biCompression != BI_RGB && pHeader->biCompression != BI_BITFIELDS) return pHeader->biSizeImage;
  if (pHeader->biWidth <= 0 || pHeader->biBitCount == 0) return 0;
  // Rows of a DIB are padded to a multiple of 4 bytes.
  uint64_t stride = ((static_cast<uint64_t>(pHeader->biWidth) * pHeader->biBitCount + 31) & ~uint64_t{31}) / 8;
  // A negative height marks a top-down bitmap and counts by its magnitude; widening first keeps
  // the lowest LONG negatable. For 101 pixels of 24 bits and height -50, a row of 303 bytes pads
  // to 304, and 50 rows make 15200.
  uint64_t rows = pHeader->biHeight < 0 ? -static_cast<int64_t>(pHeader->biHeight) : pHeader->biHeight;
  uint64_t size = stride * rows;
  // A size that doesn't fit a DWORD is answered as 0 rather than cut to its low 32 bits.
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

GUID GetBitmapSubtype(const BITMAPINFOHEADER* pbmiHeader) {
  if (pbmiHeader == nullptr) return GUID_NULL;
  if (pbmiHeader->biCompression == BI_RGB) {
    switch (pbmiHeader->biBitCount) {
      case 1: return MEDIASUBTYPE_RGB1;
      case 4: return MEDIASUBTYPE_RGB4;
      case 8: return MEDIASUBTYPE_RGB8;
      case 16: return MEDIASUBTYPE_RGB555;
      case 24: return MEDIASUBTYPE_RGB24;
      case 32: return MEDIASUBTYPE_RGB32;
      default: return GUID_NULL;
    }
  }
  if (pbmiHeader->biCompression == BI_BITFIELDS) {
    // The masks follow the header only in a full BITMAPINFO, which we are not given: the
    // usual layouts are assumed.
    switch (pbmiHeader->biBitCount) {
      // 16 bits mean 5-6-5 here but 5-5-5 under BI_RGB.
      case 16: return MEDIASUBTYPE_RGB565;
      case 32: return MEDIASUBTYPE_RGB32;
      default: return GUID_NULL;
    }
  }
  // The small compression codes (RLE, JPEG, PNG) are not FOURCCs and have no subtype.
  if (pbmiHeader->biCompression < 0x100) return GUID_NULL;
  return FourccSubtype(pbmiHeader->biCompression);
}
