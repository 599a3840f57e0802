// crossbar_tuner.cpp — crossbar routing and TV tuner settings (see crossbar_tuner.h), and the
// capture graph's methods and natives that use them.
#include "kinds/capture/crossbar_tuner.h"

#include <atlbase.h>
#include <jni.h>

#include "bridge/handles.h"
#include "graph/debug.h"
#include "kinds/capture/capture.h"

// Returns string literals, which live as long as the library: callers may keep the pointer and
// must not free it. A value outside the listed connector types falls to the default, so the result
// is never null.
const char* ConnectorTypeName(int physicalType) {
  switch (physicalType) {
    case PhysConn_Video_Tuner: return "Video Tuner";
    case PhysConn_Video_Composite: return "Video Composite";
    case PhysConn_Video_SVideo: return "S-Video";
    case PhysConn_Video_RGB: return "Video RGB";
    case PhysConn_Video_YRYBY: return "Video YRYBY";
    case PhysConn_Video_SerialDigital: return "Video Serial Digital";
    case PhysConn_Video_ParallelDigital: return "Video Parallel Digital";
    case PhysConn_Video_SCSI: return "Video SCSI";
    case PhysConn_Video_AUX: return "Video AUX";
    case PhysConn_Video_1394: return "Video 1394";
    case PhysConn_Video_USB: return "Video USB";
    case PhysConn_Video_VideoDecoder: return "Video Decoder";
    case PhysConn_Video_VideoEncoder: return "Video Encoder";
    case PhysConn_Video_SCART: return "Video Scart";
    case PhysConn_Audio_Tuner: return "Audio Tuner";
    case PhysConn_Audio_Line: return "Audio Line";
    case PhysConn_Audio_Mic: return "Audio Microphone";
    case PhysConn_Audio_AESDigital: return "Audio AES/EBU Digital";
    case PhysConn_Audio_SPDIFDigital: return "Audio S/PDIF";
    case PhysConn_Audio_SCSI: return "Audio SCSI";
    case PhysConn_Audio_AUX: return "Audio AUX";
    case PhysConn_Audio_1394: return "Audio 1394";
    case PhysConn_Audio_USB: return "Audio USB";
    case PhysConn_Audio_AudioDecoder: return "Audio Decoder";
    default: return "unknown";
  }
}

// Works as a bracket: clear the flag, pause, route, run, set the flag. Each return after the pause
// has to close that bracket itself, so a new early return must also run the graph and set
// graphReady, or Java gets no more frames.
int CrossBarConnect(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, IMediaControl* mediaControl,
                    std::atomic<bool>* graphReady, int input, int output, bool routeRelated) {
  // Frames stop reaching Java while the card switches; a graph without its control interface
  // is neither paused nor run again.
  if (graphReady != nullptr) *graphReady = false;
  // The flag is cleared before the pause and set again after Run, so on both sides the graph
  // changes state while frames are held back from Java.
  if (mediaControl != nullptr) mediaControl->Pause();
  ATL::CComPtr<IAMCrossbar> crossbar = FindUpstream<IAMCrossbar>(builder, videoDevice, IID_IAMCrossbar);
  if (crossbar == nullptr) {
    // Nothing to route: the graph goes on as it was, rather than staying paused for good.
    if (mediaControl != nullptr) mediaControl->Run();
    if (graphReady != nullptr) *graphReady = true;
    return 0;
  }

  if (routeRelated) {
    // get_PinCounts gives the outputs first and the inputs second. When it fails, the sound is
    // left as it is and the picture is still routed below.
    LONG outputs = 0, inputs = 0;
    if (SUCCEEDED(crossbar->get_PinCounts(&outputs, &inputs))) {
      // Takes the card to have its picture and sound on outputs 0 and 1: whichever one is not
      // requested is the audio output. For input 0 to output 0, audioOut is 1, and if input 3
      // reports 0 as its related pin, input 3 is routed to output 1.
      const LONG audioOut = output == 0 ? 1 : 0;
      for (LONG i = 0; i < inputs; ++i) {
        LONG related = -1, type = 0;
        // TRUE asks about input pins, the numbering that `input` uses. An input that cannot be
        // described is skipped and the search goes on with the next one.
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type))) continue;
        // The partner of the requested input: the sound that belongs with its picture.
        if (related == input && crossbar->CanRoute(audioOut, i) == S_OK) crossbar->Route(audioOut, i);
      }
    }
  }

  // CanRoute only decides the message here: Route is tried in any case, and its result decides
  // what is returned.
  if (crossbar->CanRoute(output, input) == S_FALSE) AlwaysPrint("Can't connect x-bar pins");
  const HRESULT routed = crossbar->Route(output, input);
  if (routed != S_OK) AlwaysPrint("failed to route");
  crossbar.Release();
  if (mediaControl != nullptr) mediaControl->Run();
  if (graphReady != nullptr) *graphReady = true;
  return FAILED(routed) ? -1 : 0;
}

// params is both input and output. With {-1, 49} the tuning space is not touched and params[0]
// stays -1, while 49 is put as the country code and params[1] becomes what the tuner then reports.
// True means a tuner was found; a setting the tuner did not take shows in the value read back.
bool SetTVParameters(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, int* params, int count) {
  if (videoDevice == nullptr || params == nullptr || count < 2) return false;
  ATL::CComPtr<IAMTVTuner> tuner = FindUpstream<IAMTVTuner>(builder, videoDevice, IID_IAMTVTuner);
  if (tuner == nullptr) return false;
  // A negative element means "leave this setting alone" and is handed back unchanged.
  if (params[0] >= 0) {
    tuner->put_TuningSpace(params[0]);
    LONG space = 0;
    params[0] = SUCCEEDED(tuner->get_TuningSpace(&space)) ? space : 0;
  }
  if (params[1] >= 0) {
    tuner->put_CountryCode(params[1]);
    LONG country = 0;
    params[1] = SUCCEEDED(tuner->get_CountryCode(&country)) ? country : 0;
  }
  return true;
}

// The result without auto-tune is the requested number, not one read back from the tuner. Zero has
// more than one meaning: no device, no tuner, or an auto-tune that has ended.
int SetTVChannel(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, int channel, bool autoTune) {
  if (videoDevice == nullptr) return 0;
  ATL::CComPtr<IAMTVTuner> tuner = FindUpstream<IAMTVTuner>(builder, videoDevice, IID_IAMTVTuner);
  if (tuner == nullptr) return 0;
  tuner->put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
  // Auto-tuning starts from a channel that is already set, so put_Channel comes first in both
  // cases.
  if (!autoTune) return channel;
  LONG found = 0;
  tuner->AutoTune(channel, &found);
  // Keeps the fine-tuning AutoTune arrived at, so that it applies when the channel is chosen
  // again.
  tuner->StoreAutoTune();
  return 0;
}

// Lends the graph's own interfaces and its graphReady flag to the free function. The crossbar is
// looked up anew on each call, so nothing has to be dropped when the device changes.
int CDSCapture::crossBarConnect(int input, int output, bool routeRelated) {
  return CrossBarConnect(captureBuilder, videoDevice, mediaControl, &graphReady, input, output, routeRelated);
}

bool CDSCapture::setTVParameters(int* params, int count) {
  return SetTVParameters(captureBuilder, videoDevice, params, count);
}

int CDSCapture::setTVChannel(int channel, bool autoTune) {
  return SetTVChannel(captureBuilder, videoDevice, channel, autoTune);
}

extern "C" {

// -1 stands for a missing graph object as well as for a failed route; 0 also covers a device with
// no crossbar.
JNIEXPORT jbyte JNICALL Java_de_tavrino_zel_DSCapture_crossBarConnect(JNIEnv*, jobject, jlong handle, jint input,
                                                                     jint output, jboolean routeRelated) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return static_cast<jbyte>(-1);
  return static_cast<jbyte>(capture->crossBarConnect(input, output, routeRelated != JNI_FALSE));
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSCapture_nativeSetTVParameters(JNIEnv* env, jobject, jlong handle,
                                                                              jintArray params) {
  auto* capture = HandleTo<CDSCapture>(handle);
  // The length is checked before the elements are fetched because exactly elements 0 and 1 are
  // read and written; a longer array keeps the rest as it was.
  if (capture == nullptr || params == nullptr || env->GetArrayLength(params) < 2) return JNI_FALSE;
  jint* elements = env->GetIntArrayElements(params, nullptr);
  if (elements == nullptr) return JNI_FALSE;  // OutOfMemoryError is pending
  // jint is not int everywhere: the two values go through ints of our own and back.
  int values[2] = {static_cast<int>(elements[0]), static_cast<int>(elements[1])};
  const bool set = capture->setTVParameters(values, 2);
  // Written back even when `set` is false. SetTVParameters then returned before changing the
  // values, so Java sees its own numbers again.
  elements[0] = values[0];
  elements[1] = values[1];
  env->ReleaseIntArrayElements(params, elements, 0);  // what the tuner answered reaches Java
  return set ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_nativeSetTVChannel(JNIEnv*, jobject, jlong handle, jint channel,
                                                                       jboolean autoTune) {
  auto* capture = HandleTo<CDSCapture>(handle);
  // -1 tells a missing graph object from a missing device or tuner, which gives 0.
  if (capture == nullptr) return -1;
  return capture->setTVChannel(channel, autoTune != JNI_FALSE);
}

}  // extern "C"
