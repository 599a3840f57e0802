// tv_vbi.h — what a TV card's "VBI" and "CC" pins deliver: the raw lines of the vertical
// blanking interval (MEDIATYPE_VBI, KSDATAFORMAT_SUBTYPE_RAW8 with a KS_VBIINFOHEADER) and the
// closed-caption byte pairs of line 21 (MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair),
// one sample each per frame, the captions carrying the card's text.
//
// The format block and its GUIDs are declared here as the kernel-streaming media header has
// them: only the platform uses them. Free functions of the frame number; any thread.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

#include "base/mtype.h"

namespace zel_platform {

DEFINE_GUID(KSDATAFORMAT_SUBTYPE_RAW8, 0xCA20D9A0, 0x3E3E, 0x11D1, 0x9B, 0xF9, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0xBF);
DEFINE_GUID(KSDATAFORMAT_SPECIFIER_VBI, 0xF72A76E0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);

typedef struct tagKS_VBIINFOHEADER {
  ULONG StartLine;
  ULONG EndLine;
  ULONG SamplingFrequency;
  ULONG MinLineStartTime;
  ULONG MaxLineStartTime;
  ULONG ActualLineStartTime;
  ULONG ActualLineEndTime;
  ULONG VideoStandard;
  ULONG SamplesPerLine;
  ULONG StrideInBytes;
  ULONG BufferSize;
} KS_VBIINFOHEADER;
static_assert(sizeof(KS_VBIINFOHEADER) == 44, "KS_VBIINFOHEADER layout");

// The lines the card samples (10 to 21 of the field), at four times the teletext bit rate.
constexpr ULONG kVbiStartLine = 10, kVbiEndLine = 21, kVbiSamplesPerLine = 1600;
constexpr ULONG kVbiSamplingFrequency = 4 * 5727272;
constexpr ULONG kVbiBufferSize = (kVbiEndLine - kVbiStartLine + 1) * kVbiSamplesPerLine;

void VbiMediaType(CMediaType* mt);
void CaptionMediaType(CMediaType* mt);

// The caption pair of a frame: the text's characters two by two, with odd parity, then the
// null pair (0x80 0x80) until the text comes round again; only null pairs without text.
std::vector<BYTE> CaptionPair(const std::string& text, long long frame);
// The raw lines of a frame: blanking level, and on line 21 the caption pair as its waveform
// (a run-in clock, the start bits and the sixteen data bits, least significant first).
std::vector<BYTE> VbiLines(const std::string& text, long long frame);

}  // namespace zel_platform
