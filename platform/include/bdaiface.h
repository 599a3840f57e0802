// bdaiface.h — the MPEG-2 demultiplexer's configuration interfaces: IMpeg2Demultiplexer (output
// pins made, retyped and deleted by name, on the filter) and IMPEG2StreamIdMap (which
// program-stream streams a pin carries, on each output pin), with the content codes.
//
// Header only; the demultiplexer is platform/dshow/filters/mpeg2. Called on the application's
// threads while the filter is stopped.
#pragma once

#include <bdatypes.h>
#include <strmif.h>

// What a mapped program-stream pin delivers (IMPEG2StreamIdMap::MapStreamId).
#define MPEG2_PROGRAM_STREAM_MAP 0x00000000
#define MPEG2_PROGRAM_ELEMENTARY_STREAM 0x00000001
#define MPEG2_PROGRAM_DIRECTORY_PES_PACKET 0x00000002
#define MPEG2_PROGRAM_PACK_HEADER 0x00000003
#define MPEG2_PROGRAM_PES_STREAM 0x00000004
#define MPEG2_PROGRAM_SYSTEM_HEADER 0x00000005

DEFINE_GUID(IID_IMpeg2Demultiplexer, 0x436EEE9C, 0x264F, 0x4242, 0x90, 0xE1, 0x4E, 0x33, 0x0C, 0x10, 0x75, 0x12);
interface IMpeg2Demultiplexer : public IUnknown {
  STDMETHOD(CreateOutputPin)(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) PURE;
  STDMETHOD(SetOutputPinMediaType)(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) PURE;
  STDMETHOD(DeleteOutputPin)(LPWSTR pszPinName) PURE;
};
ZEL_DECLARE_IID(IMpeg2Demultiplexer, IID_IMpeg2Demultiplexer);

typedef struct {
  ULONG stream_id;
  DWORD dwMediaSampleContent;
  ULONG ulSubstreamFilterValue;
  int iDataOffset;
} STREAM_ID_MAP;

DEFINE_GUID(IID_IEnumStreamIdMap, 0x945C1566, 0x6202, 0x46FC, 0x96, 0xC7, 0xD8, 0x7F, 0x28, 0x9C, 0x65, 0x34);
interface IEnumStreamIdMap : public IUnknown {
  STDMETHOD(Next)(ULONG cRequest, STREAM_ID_MAP* pStreamIdMap, ULONG* pcReceived) PURE;
  STDMETHOD(Skip)(ULONG cRecords) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumStreamIdMap** ppIEnumStreamIdMap) PURE;
};
ZEL_DECLARE_IID(IEnumStreamIdMap, IID_IEnumStreamIdMap);

DEFINE_GUID(IID_IMPEG2StreamIdMap, 0xD0E04C47, 0x25B8, 0x4369, 0x92, 0x5A, 0x36, 0x2A, 0x01, 0xD9, 0x54, 0x44);
interface IMPEG2StreamIdMap : public IUnknown {
  STDMETHOD(MapStreamId)(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                         int iDataOffset) PURE;
  STDMETHOD(UnmapStreamId)(ULONG culStreamId, ULONG* pulStreamId) PURE;
  STDMETHOD(EnumStreamIdMap)(IEnumStreamIdMap** ppIEnumStreamIdMap) PURE;
};
ZEL_DECLARE_IID(IMPEG2StreamIdMap, IID_IMPEG2StreamIdMap);

// What a transport-stream pin carries (IMPEG2PIDMap, on each output pin of a demultiplexer
// fed a transport stream): the payloads of the PIDs mapped to it. Mapping and unmapping work
// while the filter runs; they take effect from the next packet.
typedef struct {
  ULONG ulPID;
  MEDIA_SAMPLE_CONTENT MediaSampleContent;
} PID_MAP;

DEFINE_GUID(IID_IEnumPIDMap, 0xAFB6C2A2, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
interface IEnumPIDMap : public IUnknown {
  STDMETHOD(Next)(ULONG cRequest, PID_MAP* pPIDMap, ULONG* pcReceived) PURE;
  STDMETHOD(Skip)(ULONG cRecords) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumPIDMap** ppIEnumPIDMap) PURE;
};
ZEL_DECLARE_IID(IEnumPIDMap, IID_IEnumPIDMap);

DEFINE_GUID(IID_IMPEG2PIDMap, 0xAFB6C2A1, 0x2C41, 0x11D3, 0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A);
interface IMPEG2PIDMap : public IUnknown {
  STDMETHOD(MapPID)(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) PURE;
  STDMETHOD(UnmapPID)(ULONG culPID, ULONG* pulPID) PURE;
  STDMETHOD(EnumPIDMap)(IEnumPIDMap** pIEnumPIDMap) PURE;
};
ZEL_DECLARE_IID(IMPEG2PIDMap, IID_IMPEG2PIDMap);
