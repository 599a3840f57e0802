// stream_config.h — putting a filter or a pin into the fixed configuration a graph kind needs
// before it connects it: the MPEG-2 demultiplexer's two program-stream pins, an audio capture
// pin's PCM format with small buffers, a device's interleaved (DV) format, and (with the
// Windows Media writer) a profile given as XML text.
//
// No state, no lock; COM on the calling thread. A filter or pin handed in stays the caller's:
// nothing here releases a reference it was given.
#pragma once

#include <dshow.h>
#include <windows.h>

// Adds the demultiplexer to the graph as "MPEG2 Demux" and gives it a "Video" pin (MPEG-2
// video, stream 0xE0) and an "Audio" pin (MPEG audio, stream 0xC0), both mapped as elementary
// streams of a program stream. S_OK; E_FAIL when the filter cannot be added or has no
// IMpeg2Demultiplexer; the failing call when a pin cannot be made or mapped (the pins made so
// far stay; "cant create out" / "cant create aout" are printed for a pin not made).
HRESULT ConfigureMpeg2Demux(IGraphBuilder* graph, IBaseFilter* demux);

// The pin's PCM format set to rate x channels x bytesPerSample, after suggesting six buffers
// of 50 ms aligned to a sample frame. The SetFormat result; E_FAIL when the pin lacks
// IAMBufferNegotiation or IAMStreamConfig, or when its format is no WAVEFORMATEX (a block of
// fewer than 18 bytes: nothing is set then); the GetFormat failure.
HRESULT SetAudioCaptureFormat(IPin* pin, int rate, int channels, int bytesPerSample);

// 1 when the device has an unconnected interleaved (DV) output pin, one whose first type is
// interleaved (*index = 0). Otherwise
// the types of its first unconnected output are walked: 1 when the first is interleaved, else
// 0; *index is set to the last later position whose type is interleaved, and left alone when
// there is none. A null device, a device without a free output or a pin that lists no types
// gives 0.
int FindInterleavedFormat(IBaseFilter* device, int* index);
