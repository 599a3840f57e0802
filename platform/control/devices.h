// control/devices.h — the capture-device part of the control surface: add virtual webcams and
// microphones to the video and audio input categories and script them (a device that cannot
// open, frames dropped or never delivered, lost and back).
//
// Implemented in platform/control/devices.cpp on top of platform/devices. Any thread may call
// these; a change reaches a streaming device at its next frame, and lost/back reach every live
// filter of the device at once (EC_DEVICE_LOST into its graph).
#pragma once

#include <windef.h>

#include <functional>
#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

struct VideoFormat {
  int width = 0, height = 0, fps = 0;
};

struct AudioFormat {
  int sampleRate = 0, channels = 0;  // 16-bit PCM
};

// A webcam whose frames are FFmpeg's test pattern with each frame's number drawn in.
struct VirtualWebcam {
  std::wstring name;
  std::vector<VideoFormat> formats = {{640, 480, 30}, {320, 240, 30}, {160, 120, 15}};
  bool previewPin = true;     // a "Preview" pin beside "Capture"
  bool streamControl = true;  // IAMStreamControl on "Capture"
  bool devicePath = true;     // the moniker's property bag has "DevicePath"
  bool procAmp = true;        // IAMVideoProcAmp: every picture property
  bool cameraControl = true;  // IAMCameraControl: every camera property but roll
  bool busy = false;          // held by another program: binding the moniker fails
  // The number as 16 black or white cells across the top twelfth instead of as text (most
  // significant bit on the left), readable after a lossy codec.
  bool numbered = false;
};

// A microphone playing a sine tone.
struct VirtualMicrophone {
  std::wstring name;
  int toneHz = 440;
  std::vector<AudioFormat> formats = {{44100, 2}, {22050, 1}};
  // Input pins with their mixers (IAMAudioInputMixer), the first enabled.
  std::vector<std::wstring> inputs = {L"Microphone", L"Line In"};
  // Two more capabilities no pin connects with: one not a WAVEFORMATEX, one with no format.
  bool oddCaps = true;
  bool busy = false;
};

// One pin of a crossbar: its physical connector (PhysicalConnectorType: 1 "Video Tuner", 2
// composite, 3 S-Video, 0x1000 "Audio Tuner", 0x1001 line, 12 and 0x1009 the decoders behind
// it) and the index of its related pin on the same side (a picture's sound), -1 none.
struct CrossbarConnector {
  int type = 0;
  int related = -1;
};

struct VirtualCrossbar {
  std::vector<CrossbarConnector> inputs, outputs;
  // Per output, the input routed to it (-1 none); shorter than the outputs: each one left
  // takes the first input of its kind (video or audio).
  std::vector<int> routes;
};

// An analog TV card: a video capture device ("Capture" and "Preview" pins, the picture settings
// of a webcam, "VBI" and "CC" pins whose line 21 captions spell "CH<n>" while a station is on,
// and its sound on an "Audio" capture pin) with its crossbar, a second crossbar in front of the first one's
// composite input (upstream), a TV tuner and a TV audio decoder in front of it, each with its
// page; the capture graph builder joins them when asked to look upstream of the device. The
// picture follows the card: a station's channel is a plain colour (TvChannelColour) with
// "CH<n>-<frame>" drawn at the top left, a tuned channel without a station black, another
// video input FFmpeg's test pattern ("IN<input>-<frame>"), nothing routed black ("NONE-").
struct VirtualTvCard {
  std::wstring name;
  std::vector<VideoFormat> formats = {{320, 240, 25}, {640, 480, 25}};
  bool previewPin = true;
  // Front crossbar: 0 tuner video (related 3), 1 composite (4), 2 S-Video (4), 3 tuner audio
  // (0), 4 line audio (1); outputs 0 video decoder (1), 1 audio decoder (0).
  VirtualCrossbar crossbar = {
      {{1, 3}, {2, 4}, {3, 4}, {0x1000, 0}, {0x1001, 1}}, {{12, 1}, {0x1009, 0}}, {}};
  bool secondCrossbar = false;
  VirtualCrossbar upstream = {{{2, -1}, {3, -1}}, {{2, -1}}, {}};  // two sockets onto one
  bool tuner = true;
  bool tvAudio = true;
  int minChannel = 2, maxChannel = 69;
  int channel = 2, countryCode = 1, tuningSpace = 0;
  std::vector<int> stations = {2, 5, 9, 21, 49};  // channels that carry a signal
  bool busy = false;
};

// What a TV card's crossbars, tuner and sound are at now, and the Route calls they saw (the
// output, the input, the crossbar filter's FILTER_STATE then, the HRESULT answered).
struct TvRouteCall {
  int output = 0, input = 0, filterState = 0;
  long result = 0;
};
struct TvCardStatus {
  std::vector<int> routes, upstreamRoutes;
  std::vector<TvRouteCall> routeCalls, upstreamRouteCalls;
  int channel = 0, countryCode = 0, tuningSpace = 0, audioMode = 0;
  int autoTunes = 0, storedAutoTunes = 0;
};

// Adding a device of a name already present replaces it.
ZEL_CONTROL_API void AddVirtualTvCard(const VirtualTvCard& card);
// False when there is no TV card of that name.
ZEL_CONTROL_API bool GetTvCardStatus(const std::wstring& name, TvCardStatus* status);
// The crossbar (0 the front one, 1 upstream) cannot route that input to that output: CanRoute
// answers S_FALSE and Route fails.
ZEL_CONTROL_API bool SetTvRouteRefused(const std::wstring& name, int crossbar, int output, int input, bool refused);
// An interface method of the card's crossbars, tuner or TV audio ("Route", "get_CountryCode",
// "put_Channel", "AutoTune" ...) fails with E_FAIL, or works again.
ZEL_CONTROL_API bool SetTvCallFails(const std::wstring& name, const std::string& method, bool fails);
// The plain colour (0xRRGGBB) of a station's picture on that channel.
ZEL_CONTROL_API unsigned TvChannelColour(int channel);
// The tone (Hz) of a station's sound on that channel; the line input plays 1000 Hz, no station
// or nothing routed is silence. The card's sound is 44.1 kHz stereo PCM on the capture filter's
// "Audio" pin (PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio).
ZEL_CONTROL_API int TvChannelToneHz(int channel);

// An MPEG-2 capture card: a video capture device whose one "Capture" pin delivers an MPEG-2
// program stream (MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM) that FFmpeg codes in real time
// from the webcam's picture (the test pattern with each frame's number drawn in): MPEG-2 video,
// stream 0xE0, a picture of `format` without B-frames.
struct VirtualMpeg2Card {
  std::wstring name;
  VideoFormat format = {720, 576, 25};
  bool busy = false;
};
ZEL_CONTROL_API void AddVirtualMpeg2Card(const VirtualMpeg2Card& card);

// A Video for Windows capture device: a "Capture" pin of the webcam's picture and formats, no
// preview pin, no picture or camera settings, no "DevicePath", and its driver's dialogs
// (IAMVfwCaptureDialogs on the filter, CLSID_VfwCapture): 1 source, 2 format, 4 display.
struct VirtualVfwDevice {
  std::wstring name;
  std::vector<VideoFormat> formats = {{320, 240, 15}, {160, 120, 15}};
  int dialogs = 1 | 2;
  bool busy = false;
};
ZEL_CONTROL_API void AddVirtualVfwDevice(const VirtualVfwDevice& device);

// One VfW dialog asked for: the device's (or compressor's) name, the dialog (a device's 1, 2,
// 4; a compressor's 1 configure, 2 about) and the owner window.
struct VfwDialogShown {
  std::wstring device;
  int dialog = 0;
  HWND owner = nullptr;
  bool compressor = false;
};
// The VfW dialogs asked for since the process started or the last clear, oldest first.
ZEL_CONTROL_API std::vector<VfwDialogShown> VfwDialogsShown();
ZEL_CONTROL_API void ClearVfwDialogsShown();
// Runs while each VfW dialog is "open", on the thread that asked for it, before ShowDialog
// returns (an empty function: none).
ZEL_CONTROL_API void SetVfwDialogHook(std::function<void(const VfwDialogShown&)> hook);

// A compressor beside the platform's own in the video or audio compressor category (that of the
// one it codes as, "MJPEG Compressor", "MP3 Audio Compressor" ...): under a name of its own
// (non-ASCII text too), with a Video for Windows driver's dialogs instead of property pages
// (IAMVfwCompressDialogs, recorded in VfwDialogsShown), or one whose moniker cannot bind.
// False when codesAs names none of this build. Removed with the virtual devices.
struct VirtualCompressor {
  std::wstring name;
  std::wstring codesAs = L"MJPEG Compressor";
  bool vfwDialogs = false;
  bool bindFails = false;
};
ZEL_CONTROL_API bool AddVirtualCompressor(const VirtualCompressor& compressor);

ZEL_CONTROL_API void AddVirtualWebcam(const VirtualWebcam& webcam);
ZEL_CONTROL_API void AddVirtualMicrophone(const VirtualMicrophone& microphone);
ZEL_CONTROL_API bool RemoveVirtualDevice(const std::wstring& name);
ZEL_CONTROL_API void RemoveAllVirtualDevices();

// False when there is no virtual device of that name.
// The device is lost (true) or back (false): EC_DEVICE_LOST (param2 0 or 1) into the graph of
// each of its filters; a lost device delivers nothing until it is back.
ZEL_CONTROL_API bool SetDeviceLost(const std::wstring& name, bool lost);
// Another program holds the device (true) or lets it go: binding its moniker fails meanwhile.
ZEL_CONTROL_API bool SetDeviceBusy(const std::wstring& name, bool busy);
// Opening the device fails (a device that breaks as it starts): pausing its filter fails.
ZEL_CONTROL_API bool SetDeviceFailsToOpen(const std::wstring& name, bool fails);
// The next `frames` frames are read and thrown away, counted by IAMDroppedFrames.
ZEL_CONTROL_API bool DropDeviceFrames(const std::wstring& name, int frames);
// The next `frames` frames never come (a hole in the time stamps, nothing counted).
ZEL_CONTROL_API bool SkipDeviceFrames(const std::wstring& name, int frames);

// The machine's own cameras and sound sources are left out of the two categories (true) or
// listed before the virtual devices again (false, the default), so that a test can compare a
// whole listing with the world it scripted.
ZEL_CONTROL_API void SetMachineDevicesHidden(bool hidden);

}  // namespace zel_control
