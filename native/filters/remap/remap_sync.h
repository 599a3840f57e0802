// remap_sync.h — I_RemapSync, the private interface through which the video and audio time
// remappers of one capture are linked (see time_remapper.h).
//
// The capture graph creates both remappers and calls SetPartner on each with the other before
// the graph runs. While streaming, the audio remapper calls the video remapper's SetBase from
// the audio streaming thread, and either calls its partner's OnGap when it closes a gap.
// QueryInterface, AddRef and Release go to the filter that owns the face.
#pragma once

#include <windows.h>
#include <strmif.h>

// {2F419411-92B3-456A-86AF-AC1BB2ED3D91}
DEFINE_GUID(IID_I_RemapSync, 0x2F419411, 0x92B3, 0x456A, 0x86, 0xAF, 0xAC, 0x1B, 0xB2, 0xED, 0x3D, 0x91);

interface I_RemapSync : public IUnknown {
  // The partner closed a gap of `gap` in a stream of samples of `duration` each.
  STDMETHOD(OnGap)(REFERENCE_TIME gap, REFERENCE_TIME duration) PURE;
  // The end of the partner's latest output sample, in output time.
  STDMETHOD(SetBase)(REFERENCE_TIME partnerTime) PURE;
  // The other remapper of the pair; kept without a reference (both live in the same graph).
  STDMETHOD(SetPartner)(I_RemapSync* partner) PURE;
};
