// tv_mpeg2_card.h — the virtual MPEG-2 capture card: a video capture device whose "Capture" pin
// delivers an MPEG-2 program stream (MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), coded by
// FFmpeg in real time from the card's picture (FFmpeg's test pattern with each frame's number
// drawn in), as a card with a hardware encoder does. What it delivers is meant for the MPEG-2
// demultiplexer.
//
// The encoder belongs to the capture source's reader: made when the device opens, used on the
// reading pin's thread under the reader's mutex, freed when the device closes.
#pragma once

#include <memory>

#include "devices/capture_source.h"

namespace zel_platform {

// An encoder of pictures of format `f` into a program stream; null when FFmpeg has no MPEG-2
// video encoder or program-stream muxer.
std::unique_ptr<FrameEncoder> MakeProgramStreamEncoder(const CaptureFormat& f);

}  // namespace zel_platform
