// wmcodecdsp.h — the class IDs of the Windows Media audio codec DMOs ("WMAudio Encoder DMO",
// "WMAudio Decoder DMO"), which platform/dmo registers in the audio encoder and decoder
// categories.
//
// Header only.
#pragma once

#include <guiddef.h>

DEFINE_GUID(CLSID_CWMAEncMediaObject, 0x70F598E9, 0xF4AB, 0x495A, 0x99, 0xE2, 0xA7, 0xC4, 0xD3, 0xD8, 0x9A, 0xBF);
DEFINE_GUID(CLSID_CWMADecMediaObject, 0x2EEB4ADF, 0x4578, 0x4D10, 0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56, 0x32, 0x0A);
