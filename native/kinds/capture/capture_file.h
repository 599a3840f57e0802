// capture_file.h — the branches that write a capture graph's devices to a file: AVI through
// the AVI multiplexer, Windows Media through the ASF writer and a profile, WAV through
// "zel_WavMuxer", with compressors chosen by name and the time remappers behind the capture
// pins. Phase A builds the branches from the devices; phase T (capture type 2) splits the
// running preview with Smart Tees.
//
// No state, no lock: SetCaptureFile runs on the Java thread that edits the graph (stopped).
// Filters handed in stay the caller's.
#pragma once

#include <dshow.h>
#include <windows.h>

#include <cstdint>

// CaptureMode: the low 16 bits are the capture type, the high 16 bits (arithmetic shift) the
// AVI master stream.
constexpr int kCaptureSplitPreview = 2;  // phase T
constexpr int kCaptureNoTee = 1;         // phase A without a Smart Tee behind a preferred pin
inline int CaptureType(int mode) { return mode & 0xFFFF; }
// h = 0 gives stream 1 (the audio), 3 gives -1 (no master stream), any other h gives h - 1.
inline int CaptureMasterStream(int mode) {
  const int h = mode >> 16;
  return h == 0 ? 1 : h == 3 ? -1 : h - 1;
}

// What SetCaptureFile answers beside 0 and the HRESULTs of failures.
constexpr int kCaptureNullPath = 1;
constexpr int kCaptureFileFailed = -1;
constexpr int kCaptureAudioOnlyWithVideo = -402;

// What getDroppedFrames answers: the frames not dropped above the dropped ones in 32 bits,
// sign-extended (a count of 32768 or more not dropped makes it negative).
inline LONGLONG PackDroppedFrames(LONG dropped, LONG notDropped) {
  return static_cast<int32_t>((static_cast<uint32_t>(notDropped) << 16) | static_cast<uint32_t>(dropped));
}

struct CaptureFileRequest {
  int mode = 0;
  const WCHAR* path = nullptr;
  ICaptureGraphBuilder2* builder = nullptr;
  IGraphBuilder* graph = nullptr;
  IBaseFilter* videoDevice = nullptr;
  bool deviceAudio = false;              // the audio comes from the video device (DV, USB DV)
  const WCHAR* preferredPin = L"none";   // the preferred video pin's ID
  int formatIndex = 0;                   // the video device's chosen stream capability
  IBaseFilter* audioDevice = nullptr;
  const WCHAR* videoCompressor = L"none";  // or, for a Windows Media file, the profile text
  bool showVideoPages = false;
  const WCHAR* audioCompressor = L"none";
  int audioFormat = -1;                  // -1 keep, -2 the compressor's pages, else a capability
  bool preview = false;
};

// 0 done; 1 null path; -1 the output file or the video capture stream could not be set up;
// -402 an audio-only file name with a video device; E_FAIL a name of no known kind (both of
// these before anything in the graph changed) and other failures; in phase T the failing
// HRESULT of a pin lookup.
int SetCaptureFile(const CaptureFileRequest& request);
// What SetCaptureFile answers for the path before it changes anything: 1 for a null path,
// E_FAIL for a name of no known kind ("unsupported file type!" printed), -402 for an
// audio-only name with a video device; 0 when the path is taken.
int RefuseCaptureFile(int mode, const WCHAR* path, bool videoDevice);
