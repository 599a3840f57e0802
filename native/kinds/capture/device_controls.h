// device_controls.h — CCaptureDeviceControls, the native peer of the Java CaptureDeviceControls:
// the picture (VideoProcAmp) and camera (CameraControl) properties of a video capture device,
// and the inputs and input mixers of an audio capture device.
//
// Ownership: made by the graph that adds the device (one object per device it adds) and freed
// by that graph's teardown, replaced objects too; Java gets its address through
// DSFiltergraph.getNativeDevicePointer. The object holds one reference on its device filter
// and owned references on the interfaces below for its whole life.
//
// Threads: the calling Java thread only; no lock is taken.
#pragma once

#include <dshow.h>
#include <jni.h>
#include <windows.h>

// The sizes Java's controls arrays have at least: a shorter one is refused.
constexpr int kVProcControlsLength = 85;
constexpr int kAudioInputsLength = 104;
constexpr int kAudioMixerLength = 122;

// AudioMixerControl: the control codes of the mixer natives.
enum AudioMixerControl : int {
  kMixerActiveInput = 0,
  kMixerLevel = 1,
  kMixerPan = 2,
  kMixerBass = 3,
  kMixerTreble = 4,
  kMixerMono = 5,
};

class CCaptureDeviceControls {
 public:
  // kind 1: an audio device, anything else video.
  CCaptureDeviceControls(int kind, IBaseFilter* device);
  ~CCaptureDeviceControls();
  CCaptureDeviceControls(const CCaptureDeviceControls&) = delete;
  CCaptureDeviceControls& operator=(const CCaptureDeviceControls&) = delete;

  // controls holds at least kVProcControlsLength elements.
  bool getVProcControls(jint* controls);
  bool setVProcValue(int property, int value);
  int getVProcValue(int property);
  bool setCamCtrlValue(int property, int value);
  int getCamCtrlValue(int property);
  // 0 to 9 picture properties, 10 and above camera properties (number minus 10).
  bool setAutoControl(int property, bool automatic);

  // controls holds at least kAudioInputsLength elements; list gets each input's pin ID.
  int getAudioInputs(JNIEnv* env, jobject list, jint* controls);
  bool activateAudioInput(int input);
  // controls holds at least kAudioMixerLength elements.
  bool getAudioInputMixer(int input, jint* controls);
  bool setAudioMixerValue(int code, int value);
  int getAudioMixerValue(int code);

 private:
  // The mixer of input pin n (counted among input pins), with a reference; null when none.
  IAMAudioInputMixer* inputMixer(int n);

  IBaseFilter* videoFilter = nullptr;
  IBaseFilter* audioFilter = nullptr;
  IAMVideoProcAmp* videoProcAmp = nullptr;
  IAMCameraControl* cameraControl = nullptr;
  IAMAudioInputMixer* audioMixer = nullptr;
};
