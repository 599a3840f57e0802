// dv_types.h — the media types of DV streams as the DV device and the stock DV filters offer
// and accept them: one interleaved stream (MEDIATYPE_Interleaved / dvsd with a DVINFO block)
// or a DV video stream (MEDIATYPE_Video / dvsd with a VIDEOINFOHEADER); both carry whole DIF
// frames whose audio stays inside them.
//
// Pure functions; any thread.
#pragma once

#include <dshow.h>

#include "base/mtype.h"

namespace zel_platform {

void MakeInterleavedDvType(bool pal, CMediaType* mt);
void MakeDvVideoType(bool pal, CMediaType* mt);
// Whether the type is one of the two above (either system).
bool IsInterleavedDvType(const AM_MEDIA_TYPE& mt);
bool IsDvVideoType(const AM_MEDIA_TYPE& mt);
// The system a DV type declares: true for 625/50. A type without a readable format block
// counts as 525/60.
bool DvTypeIs625(const AM_MEDIA_TYPE& mt);

}  // namespace zel_platform
