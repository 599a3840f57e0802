// mtype.h — CMediaType, the owning wrapper of an AM_MEDIA_TYPE, the free functions that copy
// and free media types in task memory, and the bitmap helpers of uncompressed video.
//
// A CMediaType owns its format block (task memory, cbFormat bytes). A type is copied only as
// far as its own cbFormat says, and a block is never read when pbFormat is null or cbFormat
// is 0; FormatAs<T>() hands out a structure only when the block is at least that large, so a
// type whose cbFormat is too small for what its formattype promises is never read past.
//
// Threads: a CMediaType is a value; guard it like any other field.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wingdi.h>

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& rt);
  CMediaType& operator=(const AM_MEDIA_TYPE& rt);
  // Equal major type, subtype, format type and format block.
  bool operator==(const CMediaType& rt) const;
  bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);
  // A major type has been set.
  BOOL IsValid() const;

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  void SetSampleSize(ULONG sz);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

  // The format block (null when there is none) and its size.
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return pbFormat != nullptr ? cbFormat : 0; }
  // The block read as a T, or null when it is shorter than a T.
  template <class T>
  T* FormatAs() const {
    return FormatLength() >= sizeof(T) ? reinterpret_cast<T*>(pbFormat) : nullptr;
  }
  // Replaces the block by a copy of cb bytes at pformat. FALSE when out of memory.
  BOOL SetFormat(const BYTE* pformat, ULONG length);
  // Replaces the block by a zeroed one of length bytes; null when out of memory.
  BYTE* AllocFormatBuffer(ULONG length);
  // Resizes the block, keeping what fits of the old contents and zeroing the rest.
  BYTE* ReallocFormatBuffer(ULONG length);
  void ResetFormatBuffer();

  void InitMediaType();
  // Major type or format type left as GUID_NULL: the type is a pattern to match offered
  // types against, not a type to connect with as it is.
  BOOL IsPartiallySpecified() const;
  // Every field that the pattern ppartial specifies (is not GUID_NULL) agrees with ours; a
  // specified format type also needs an equal format block.
  BOOL MatchesPartial(const CMediaType* ppartial) const;
};

// Frees the format block (and the unused pUnk) of pmt, leaving it empty.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees the format block and the structure itself, both task memory (IEnumMediaTypes::Next,
// IMediaSample::GetMediaType hand these out).
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A copy of pSrc in task memory; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Copies pmtSource into pmtTarget, whose old contents are not freed. E_OUTOFMEMORY leaves the
// target without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);

// Bytes of an uncompressed bitmap: rows padded to 4 bytes times the height (either sign).
// Compressed formats answer biSizeImage. 0 for a header that describes no valid bitmap.
DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader);
// The media subtype of a bitmap header: the RGB subtypes for BI_RGB/BI_BITFIELDS by bit
// count, the FOURCC subtype of any other compression, GUID_NULL when none fits.
GUID GetBitmapSubtype(const BITMAPINFOHEADER* pbmiHeader);
