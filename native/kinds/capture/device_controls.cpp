// CCaptureDeviceControls and the natives of CaptureDeviceControls.
#include "kinds/capture/device_controls.h"

#include <atlbase.h>

#include <vector>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"

namespace {

// Each property takes five elements, so the ten picture properties fill 0 to 49 and the seven
// camera properties 50 to 84. Changing a count here moves the layout the Java side reads.
constexpr int kVideoProcAmpProperties = 10;
constexpr int kCameraControlProperties = 7;
constexpr int kCameraControlElements = 50;  // the camera ranges follow the picture ranges
// Picture properties are 0 to 9 in that numbering and camera properties start at 10, so 14 means
// camera property 4. The other camera methods take the camera number without this offset.
constexpr int kAutoCameraBase = 10;         // setAutoControl's numbering of camera properties
// The same two values serve both interfaces: IAMVideoProcAmp and IAMCameraControl use 1 for
// automatic and 2 for manual.
constexpr long kFlagsAuto = 1;
constexpr long kFlagsManual = 2;

// Controls array elements of the audio natives.
constexpr int kInputCount = 101;
// Index among the input pins, or -1 when no input is enabled.
constexpr int kActiveInput = 103;
constexpr int kLevelValue = 93;
constexpr int kLevelMax = 106;
constexpr int kLevelStep = 108;
constexpr int kPanMin = 110;
constexpr int kPanMax = 111;
constexpr int kPanValue = 113;
constexpr int kBassMin = 115;
constexpr int kBassMax = 116;
constexpr int kTrebleMin = 120;
constexpr int kTrebleMax = 121;

// A mixer value as Java sees it: times 100, truncated toward zero.
jint Scaled(double v) { return static_cast<jint>(v * 100.0); }

// A template because IAMVideoProcAmp and IAMCameraControl have the same GetRange but no common
// base that declares it. Property p goes to elements 5p to 5p + 4 as minimum, maximum, step,
// default and capability flags; property 3 fills 15 to 19. The values pass through longs, the type
// GetRange writes, and reach the array only when the call succeeded.
template <class Range>
void FillRanges(Range* control, int count, jint* out) {
  for (int p = 0; p < count; ++p) {
    long v[5] = {out[5 * p], out[5 * p + 1], out[5 * p + 2], out[5 * p + 3], out[5 * p + 4]};
    // A property the device does not support keeps what Java put there.
    if (SUCCEEDED(control->GetRange(p, &v[0], &v[1], &v[2], &v[3], &v[4]))) {
      for (int i = 0; i < 5; ++i) out[5 * p + i] = static_cast<jint>(v[i]);
    }
  }
}

// Packs value and flags into one int for Java. A value of 128 under manual control (flags 2) gives
// 2 * 65536 + 128 = 131200. A failed Get gives 0, while a real value of 0 under manual control
// gives 131072.
template <class Control>
int PackedValue(Control* control, int property) {
  long value = 0;
  long flags = 0;
  if (FAILED(control->Get(property, &value, &flags))) return 0;
  // The flags go above the value; a negative value covers them with its sign bits.
  return static_cast<int>((static_cast<unsigned>(flags) << 16) | static_cast<unsigned>(value));
}

// Set takes the value and the flags together, so switching between automatic and manual means
// reading the current value and writing it back with the new flags.
template <class Control>
bool SetAgain(Control* control, int property, long flags) {
  long value = 0;
  long old = 0;
  control->Get(property, &value, &old);
  return SUCCEEDED(control->Set(property, value, flags));
}

// The filter's input pins in enumeration order.
std::vector<ATL::CComPtr<IPin>> InputPins(IBaseFilter* filter) {
  std::vector<ATL::CComPtr<IPin>> inputs;
  ATL::CComPtr<IEnumPins> pins;
  // A null filter or a failed enumeration gives an empty list, so callers can loop over the result
  // without a check of their own.
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return inputs;
  // The pin is released before each further Next because CComPtr's address operator expects an
  // empty pointer. The vector holds a reference of its own.
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    // Starts as output, so a pin that does not tell its direction is left out. Input indexes count
    // only the pins kept here.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) inputs.push_back(pin);
  }
  return inputs;
}

// An input pin's mixer (by its IID: not every set of headers ties the interface to it).
ATL::CComPtr<IAMAudioInputMixer> MixerOf(IPin* pin) {
  // Stays null when the pin has no mixer interface, which callers have to check.
  ATL::CComPtr<IAMAudioInputMixer> mixer;
  pin->QueryInterface(IID_IAMAudioInputMixer, reinterpret_cast<void**>(&mixer));
  return mixer;
}

// Takes the pointer by reference so that the field itself becomes null; calling it again on the
// same field does nothing.
template <class T>
void ReleaseInto(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

// Kind 1 selects the audio filter and any other kind the video filter. The object takes its own
// reference, so the caller still owns, and releases, the one it came with.
CCaptureDeviceControls::CCaptureDeviceControls(int kind, IBaseFilter* device) {
  IBaseFilter*& field = kind == 1 ? audioFilter : videoFilter;
  field = device;
  if (device != nullptr) device->AddRef();
}

// The interfaces obtained from the filters and their pins are released first, the filters
// themselves last.
CCaptureDeviceControls::~CCaptureDeviceControls() {
  ReleaseInto(audioMixer);
  ReleaseInto(cameraControl);
  ReleaseInto(videoProcAmp);
  ReleaseInto(audioFilter);
  ReleaseInto(videoFilter);
}

// Has to run before the other picture and camera methods: it is the one that fetches videoProcAmp
// and cameraControl and keeps them, and the others refuse while these are null. One of the two is
// enough for true; the elements of the missing one keep what Java put there.
bool CCaptureDeviceControls::getVProcControls(jint* controls) {
  if (videoFilter == nullptr) return false;
  if (videoProcAmp == nullptr) {
    videoFilter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&videoProcAmp));
  }
  if (cameraControl == nullptr) {
    videoFilter->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&cameraControl));
  }
  if (videoProcAmp == nullptr && cameraControl == nullptr) return false;
  if (videoProcAmp != nullptr) FillRanges(videoProcAmp, kVideoProcAmpProperties, controls);
  if (cameraControl != nullptr) FillRanges(cameraControl, kCameraControlProperties, controls + kCameraControlElements);
  return true;
}

// Setting a value also puts the property under manual control. setAutoControl hands it back to the
// device.
bool CCaptureDeviceControls::setVProcValue(int property, int value) {
  if (videoFilter == nullptr || videoProcAmp == nullptr) return false;
  return SUCCEEDED(videoProcAmp->Set(property, value, kFlagsManual));
}

// -1 means the interface has not been obtained, by getVProcControls or at all; 0 means the device
// did not answer for this property.
int CCaptureDeviceControls::getVProcValue(int property) {
  if (videoFilter == nullptr || videoProcAmp == nullptr) return -1;
  return PackedValue(videoProcAmp, property);
}

// `property` is the camera's own number, 0 to 6, without the offset of 10 that setAutoControl
// expects.
bool CCaptureDeviceControls::setCamCtrlValue(int property, int value) {
  if (videoFilter == nullptr || cameraControl == nullptr) return false;
  return SUCCEEDED(cameraControl->Set(property, value, kFlagsManual));
}

int CCaptureDeviceControls::getCamCtrlValue(int property) {
  if (videoFilter == nullptr || cameraControl == nullptr) return -1;
  return PackedValue(cameraControl, property);
}

// One entry for both interfaces, told apart by the property number: 3 goes to the picture controls
// as 3, and 14 goes to the camera as 14 - 10 = 4. False when the interface it belongs to has not
// been fetched.
bool CCaptureDeviceControls::setAutoControl(int property, bool automatic) {
  if (videoFilter == nullptr) return false;
  const long flags = automatic ? kFlagsAuto : kFlagsManual;
  if (property < kAutoCameraBase) {
    return videoProcAmp != nullptr && SetAgain(videoProcAmp, property, flags);
  }
  return cameraControl != nullptr && SetAgain(cameraControl, property - kAutoCameraBase, flags);
}

// Walks the input pins once, adding their ids to the list, counting them and noting which one is
// enabled. The index it returns is the one activateAudioInput and getAudioInputMixer take.
int CCaptureDeviceControls::getAudioInputs(JNIEnv* env, jobject list, jint* controls) {
  if (audioFilter == nullptr) return -1;
  jmethodID add = nullptr;
  if (list != nullptr) {
    jclass listClass = env->GetObjectClass(list);
    add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
    env->DeleteLocalRef(listClass);
    // A failed lookup leaves a Java exception pending, and further JNI calls are not allowed until
    // it is cleared.
    if (add == nullptr) env->ExceptionClear();
  }
  int active = -1;
  int index = 0;
  // The temporary vector lives until the loop ends and holds the references, so the plain pin
  // pointer stays valid in the body.
  for (IPin* pin : InputPins(audioFilter)) {
    LPWSTR id = nullptr;
    if (SUCCEEDED(pin->QueryId(&id)) && id != nullptr) {
      AddWideStringToList(env, list, add, id);
      // QueryId allocates the string and leaves it to the caller to free.
      CoTaskMemFree(id);
    }
    // Counts up from the element's value on entry, so Java passes it as 0 to get the number of
    // pins. A pin without a readable id is missing from the list but still counts and takes an
    // index.
    ++controls[kInputCount];
    ATL::CComPtr<IAMAudioInputMixer> mixer = MixerOf(pin);
    BOOL enabled = FALSE;
    // Later pins overwrite earlier ones: with inputs 0 and 2 enabled, the active input is 2.
    if (mixer != nullptr && SUCCEEDED(mixer->get_Enable(&enabled)) && enabled) active = index;
    ++index;
  }
  controls[kActiveInput] = active;
  return active;
}

// Null for an index out of range and for a pin without a mixer. Detach hands the reference over,
// so the caller has to release the result or keep it in a field that is released.
IAMAudioInputMixer* CCaptureDeviceControls::inputMixer(int n) {
  std::vector<ATL::CComPtr<IPin>> inputs = InputPins(audioFilter);
  if (n < 0 || static_cast<size_t>(n) >= inputs.size()) return nullptr;
  return MixerOf(inputs[n]).Detach();
}

// Enables the chosen input and disables all others, so at most one stays on. An index that matches
// no pin, such as -1, switches every input off. The result says that there is an audio filter, not
// that each mixer accepted the change.
bool CCaptureDeviceControls::activateAudioInput(int input) {
  if (audioFilter == nullptr) return false;
  // The kept mixer belongs to the input chosen before. Until getAudioInputMixer is called again,
  // getAudioMixerValue gives -1 and setAudioMixerValue gives false.
  ReleaseInto(audioMixer);
  int index = 0;
  for (IPin* pin : InputPins(audioFilter)) {
    ATL::CComPtr<IAMAudioInputMixer> mixer = MixerOf(pin);
    if (mixer != nullptr) mixer->put_Enable(index == input ? TRUE : FALSE);
    // Pins without a mixer are counted too, which keeps the numbering equal to that of
    // getAudioInputs.
    ++index;
  }
  return true;
}

// Selects the mixer that getAudioMixerValue and setAudioMixerValue work on, and fills in its
// ranges and present values. It accepts only an enabled input, so activateAudioInput comes first.
// The old mixer is dropped before the checks, so after a failure none is selected.
bool CCaptureDeviceControls::getAudioInputMixer(int input, jint* controls) {
  if (audioFilter == nullptr) return false;
  ReleaseInto(audioMixer);
  IAMAudioInputMixer* mixer = inputMixer(input);
  if (mixer == nullptr) return false;
  BOOL enabled = FALSE;
  if (FAILED(mixer->get_Enable(&enabled)) || !enabled) {
    // inputMixer handed over a reference, which has to be given back when the mixer is not kept.
    mixer->Release();
    return false;
  }
  // The reference moves into the field; the next selection, activateAudioInput or the destructor
  // releases it.
  audioMixer = mixer;
  // Level runs from 0 to 1 and pan from -1 to 1 in the interface, hence 0 to 100 and -100 to 100
  // here. A getter that fails leaves its value element as Java passed it.
  controls[kLevelMax] = 100;
  controls[kLevelStep] = 1;
  double v = 0;
  if (SUCCEEDED(audioMixer->get_MixLevel(&v))) controls[kLevelValue] = Scaled(v);
  controls[kPanMin] = -100;
  controls[kPanMax] = 100;
  if (SUCCEEDED(audioMixer->get_Pan(&v))) controls[kPanValue] = Scaled(v);
  // The tone ranges in the scale of the tone values (x 100), so one slider covers them.
  if (SUCCEEDED(audioMixer->get_BassRange(&v))) {
    // The interface gives one number for a range that is symmetric about zero: 6.0 becomes a
    // maximum of 600 and a minimum of -600.
    controls[kBassMax] = Scaled(v);
    controls[kBassMin] = -controls[kBassMax];
  }
  if (SUCCEEDED(audioMixer->get_TrebleRange(&v))) {
    controls[kTrebleMax] = Scaled(v);
    controls[kTrebleMin] = -controls[kTrebleMax];
  }
  return true;
}

// Reads from the mixer chosen by getAudioInputMixer, -1 when there is none. Level, pan, bass and
// treble come back times 100, so a level of 0.5 reads as 50; an unknown code or a failed read
// gives 0.
int CCaptureDeviceControls::getAudioMixerValue(int code) {
  if (audioMixer == nullptr) return -1;
  double v = 0;
  HRESULT hr = E_FAIL;
  switch (code) {
    case kMixerLevel:
      hr = audioMixer->get_MixLevel(&v);
      break;
    case kMixerPan:
      hr = audioMixer->get_Pan(&v);
      break;
    case kMixerBass:
      hr = audioMixer->get_Bass(&v);
      break;
    case kMixerTreble:
      hr = audioMixer->get_Treble(&v);
      break;
    case kMixerMono: {
      BOOL mono = FALSE;
      // Returns here so that the switch state stays 0 or 1 and is not multiplied by 100.
      return SUCCEEDED(audioMixer->get_Mono(&mono)) && mono ? 1 : 0;
    }
    default:
      return 0;
  }
  return SUCCEEDED(hr) ? Scaled(v) : 0;
}

// Needs a selected mixer for every code, kMixerActiveInput included. An unknown code changes
// nothing and still gives true.
bool CCaptureDeviceControls::setAudioMixerValue(int code, int value) {
  if (audioMixer == nullptr) return false;
  // The reverse of Scaled, divided as a double: 50 becomes 0.5, where whole-number division would
  // give 0.
  const double v = value / 100.0;
  switch (code) {
    case kMixerActiveInput:
      // Here the value is an input index and is passed on undivided. The call drops the selected
      // mixer, so getAudioInputMixer has to follow before other codes work again.
      return activateAudioInput(value);
    case kMixerLevel:
      return SUCCEEDED(audioMixer->put_MixLevel(v));
    case kMixerPan:
      return SUCCEEDED(audioMixer->put_Pan(v));
    case kMixerBass:
      return SUCCEEDED(audioMixer->put_Bass(v));
    case kMixerTreble:
      return SUCCEEDED(audioMixer->put_Treble(v));
    case kMixerMono:
      // Only exactly 1 switches mono on; any other number switches it off.
      return SUCCEEDED(audioMixer->put_Mono(value == 1 ? TRUE : FALSE));
    default:
      return true;
  }
}

namespace {

// 0 and the -1 of a graph without such a device are no object.
CCaptureDeviceControls* ControlsOf(jlong handle) {
  if (handle == 0 || handle == -1) return nullptr;
  return HandleTo<CCaptureDeviceControls>(handle);
}

// Runs fn on the array's elements (copied back afterwards, also when fn fails). A missing or
// shorter array than the natives need gives `refused`.
template <class Result, class Fn>
Result WithControls(JNIEnv* env, jintArray array, jsize needed, Result refused, Fn fn) {
  // The control methods write to fixed positions without checking them, so this length test is
  // what keeps them inside the array.
  if (array == nullptr || env->GetArrayLength(array) < needed) return refused;
  jint* elements = env->GetIntArrayElements(array, nullptr);
  // Java has an OutOfMemoryError pending at this point, so the native returns without further JNI
  // calls.
  if (elements == nullptr) return refused;
  // fn may itself call JNI, as getAudioInputs does. That is allowed between these two calls but
  // would not be with GetPrimitiveArrayCritical.
  Result r = fn(elements);
  env->ReleaseIntArrayElements(array, elements, 0);
  return r;
}

jboolean Bool(bool b) { return b ? JNI_TRUE : JNI_FALSE; }

}  // namespace

extern "C" {

// Java calls this before the other picture and camera natives, which work only with the interfaces
// fetched here.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getVProcControls(JNIEnv* env, jobject, jlong handle,
                                                                                     jintArray controls) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  if (c == nullptr) return JNI_FALSE;
  return WithControls<jboolean>(env, controls, kVProcControlsLength, JNI_FALSE,
                                [&](jint* e) { return Bool(c->getVProcControls(e)); });
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_setVProcValue(JNIEnv*, jobject, jlong handle,
                                                                                  jint property, jint value) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? Bool(c->setVProcValue(property, value)) : JNI_FALSE;
}

// -1 covers a missing object as well as an interface that was not obtained.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getVProcValue(JNIEnv*, jobject, jlong handle,
                                                                              jint property) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? c->getVProcValue(property) : -1;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_setCamCtrlValue(JNIEnv*, jobject, jlong handle,
                                                                                    jint property, jint value) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? Bool(c->setCamCtrlValue(property, value)) : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getCamCtrlValue(JNIEnv*, jobject, jlong handle,
                                                                                jint property) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? c->getCamCtrlValue(property) : -1;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_setAutoControl(JNIEnv*, jobject, jlong handle,
                                                                                   jint property, jboolean automatic) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? Bool(c->setAutoControl(property, automatic == JNI_TRUE)) : JNI_FALSE;
}

// Without an object the answer is 0; -1 stands for a missing or short array, no audio filter, or
// no enabled input.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getAudioInputs(JNIEnv* env, jobject, jlong handle,
                                                                               jintArray controls, jobject list) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  if (c == nullptr) return 0;
  return WithControls<jint>(env, controls, kAudioInputsLength, -1,
                            [&](jint* e) { return c->getAudioInputs(env, list, e); });
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_activateAudioInput(JNIEnv*, jobject, jlong handle,
                                                                                       jint input) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? Bool(c->activateAudioInput(input)) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getAudioInputMixer(JNIEnv* env, jobject,
                                                                                       jlong handle, jint input,
                                                                                       jintArray controls) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  if (c == nullptr) return JNI_FALSE;
  return WithControls<jboolean>(env, controls, kAudioMixerLength, JNI_FALSE,
                                [&](jint* e) { return Bool(c->getAudioInputMixer(input, e)); });
}

// True says only that the object exists. To see whether the mixer took a value, read it back with
// getAudioMixerValue.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_CaptureDeviceControls_setAudioMixerValue(JNIEnv*, jobject, jlong handle,
                                                                                       jint code, jint value) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  if (c == nullptr) return JNI_FALSE;
  c->setAudioMixerValue(code, value);
  return JNI_TRUE;
}

// -1 both without an object and while no input mixer is selected.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_CaptureDeviceControls_getAudioMixerValue(JNIEnv*, jobject, jlong handle,
                                                                                   jint code) {
  CCaptureDeviceControls* c = ControlsOf(handle);
  return c != nullptr ? c->getAudioMixerValue(code) : -1;
}

}  // extern "C"
