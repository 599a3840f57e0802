// mpeg2_pin_types.h — the media types a capture graph gives the MPEG-2 demultiplexer's two
// output pins: "Video" MPEG-2 video with an MPEG2VIDEOINFO that names no picture size, "Audio"
// MPEG audio with its MPEG1WAVEFORMAT.
#pragma once

#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include "base/mtype.h"

namespace zel_test {

inline CMediaType VideoPinType() {
  MPEG2VIDEOINFO info{};
  info.hdr.dwBitRate = 24000;
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  mt.SetVariableSize();
  mt.SetTemporalCompression(TRUE);
  return mt;
}

inline CMediaType AudioPinType() {
  MPEG1WAVEFORMAT wfx{};
  wfx.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wfx.wfx.nChannels = 2;
  wfx.wfx.nSamplesPerSec = 44100;
  wfx.wfx.nBlockAlign = 4;
  wfx.wfx.wBitsPerSample = 16;
  wfx.fwHeadLayer = 2;
  wfx.dwHeadBitrate = 256000;
  wfx.fwHeadMode = 1;
  wfx.fwHeadModeExt = 1;
  wfx.wHeadEmphasis = 1;
  wfx.fwHeadFlags = 0x1C;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
  mt.SetVariableSize();
  return mt;
}

}  // namespace zel_test
