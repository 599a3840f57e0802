// DSCapture.getDevices: the video and audio capture devices of the machine as a flat list of
// strings, each device put into a private graph for a moment to look at its pins, formats,
// crossbar and TV tuner. The texts and their order are what Java parses.
#include <atlbase.h>
#include <jni.h>
#include <ocidl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bridge/jni_helpers.h"
#include "filters/base/mtype.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/format_texts.h"
#include "graph/media_type_codes.h"
#include "graph/pin_lookup.h"
#include "kinds/capture/crossbar_tuner.h"

namespace {

using ATL::CComPtr;

// DeviceQueryFlags.
constexpr int kQueryDetails = 1;
constexpr int kQueryInputPins = 2;
constexpr int kQueryNoVideo = 4;
constexpr int kQueryNoAudio = 8;
constexpr int kQueryNoCrossbar = 16;
constexpr int kQuerySkipBda = 32;

// The pause after each inspected device, so that its driver lets go before the next opens.
constexpr DWORD kDeviceRestMs = 10;

// Appends strings to Java's list; once Java threw, nothing more is added.
class DeviceList {
 public:
  DeviceList(JNIEnv* env, jobject list, jmethodID add, bool labelled) : env_(env), list_(list), add_(add),
                                                                       labelled_(labelled) {}
  void Tag(const char* text) { Add(env_->NewStringUTF(text)); }
  void Wide(const std::wstring& text) { Add(WideToJString(env_, text.c_str(), text.size())); }
  // A labelled debug line, printed only when the caller's debug word allows it.
  void Debug(const char* label, const std::string& value) const {
    if (labelled_) DebugNamedLine(label, value.c_str());
  }
  void DebugW(const char* label, const std::wstring& value) const {
    if (labelled_) DebugNamedLineW(label, value.c_str());
  }
  void DebugPlain(const char* text) const {
    if (labelled_) DebugLine(text);
  }
  void DebugPlainW(const char* text, const std::wstring& value) const {
    if (!labelled_) return;
    DebugPrint("%s", text);
    DebugLineW(value.c_str());
  }
  bool failed() const { return env_->ExceptionCheck(); }

 private:
  void Add(jstring s) {
    if (s == nullptr || env_->ExceptionCheck()) {
      if (s != nullptr) env_->DeleteLocalRef(s);
      return;
    }
    env_->CallBooleanMethod(list_, add_, s);
    env_->DeleteLocalRef(s);
  }
  JNIEnv* env_;
  jobject list_;
  jmethodID add_;
  bool labelled_;
};

bool ReadText(IPropertyBag* bag, const WCHAR* name, std::wstring* value) {
  VARIANT v;
  VariantInit(&v);
  const bool ok = SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr;
  if (ok) *value = v.bstrVal;
  VariantClear(&v);
  return ok;
}

std::vector<CComPtr<IMoniker>> Category(ICreateDevEnum* devices, REFCLSID category) {
  std::vector<CComPtr<IMoniker>> out;
  CComPtr<IEnumMoniker> walk;
  if (devices == nullptr || devices->CreateClassEnumerator(category, &walk, 0) != S_OK || walk == nullptr) return out;
  for (CComPtr<IMoniker> m; walk->Next(1, &m, nullptr) == S_OK && m != nullptr; m.Release()) out.push_back(m);
  return out;
}

// The video text reads the bitmap header where a VIDEOINFOHEADER holds it (48 bytes in),
// whatever the format type; a block that does not reach its fields has no text to give.
std::string VideoFormatText(const AM_MEDIA_TYPE& type) {
  const int major = MajorTypeCode(type.majortype);
  const int sub = SubtypeCode(type.subtype);
  constexpr size_t kNeeded = offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biBitCount) + sizeof(WORD);
  if (type.pbFormat == nullptr || type.cbFormat < kNeeded || major == 1 || (major == -1 && sub == -1)) {
    return kNoFormatText;
  }
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  char text[kFormatTextMax + 1];
  snprintf(text, sizeof text, "%4i,%4i,%4i,%4i,%4i,%4i,", major, sub, static_cast<int>(vih->bmiHeader.biWidth),
           static_cast<int>(vih->bmiHeader.biHeight), static_cast<int>(vih->bmiHeader.biPlanes),
           static_cast<int>(vih->bmiHeader.biBitCount));
  return text;
}

// No text for a capability without a WAVEFORMATEX block.
bool AudioFormatText(const AM_MEDIA_TYPE& type, std::string* text) {
  if (!IsEqualGUID(type.formattype, FORMAT_WaveFormatEx) || type.pbFormat == nullptr || type.cbFormat == 0) {
    return false;
  }
  if (MajorTypeCode(type.majortype) == -1 && SubtypeCode(type.subtype) == -1) {
    *text = kNoFormatText;
    return true;
  }
  return AudioCapabilityText(type, text);
}

// The formats of a pin with stream configuration, after "formats".
void AddFormats(DeviceList& out, IAMStreamConfig* config, int count, int size, bool video) {
  const int expected = video ? static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS))
                             : static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS));
  if (size != expected) return;
  std::vector<BYTE> caps(static_cast<size_t>(size));
  for (int i = 0; i < count && !out.failed(); ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(config->GetStreamCaps(i, &type, caps.data())) || type == nullptr) continue;
    if (video) {
      const std::string text = VideoFormatText(*type);
      out.Tag(text.c_str());
      out.Debug("format", text);
    } else {
      std::string text;
      if (AudioFormatText(*type, &text)) {
        out.Tag(text.c_str());
        out.Debug("Format", text);
      }
    }
    DeleteMediaType(type);
  }
}

// The pin records of a bound device.
void AddPins(DeviceList& out, IBaseFilter* filter, const char* pinType, bool inputs, bool video) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return;
  for (CComPtr<IPin> pin; !out.failed() && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(pin->QueryDirection(&direction)) || (direction == PINDIR_INPUT && !inputs)) continue;
    out.Tag("pin");
    out.Tag(pinType);
    out.Debug("Pin, type", pinType);
    PIN_INFO info{};
    LPWSTR id = nullptr;
    const bool read = SUCCEEDED(pin->QueryPinInfo(&info)) && SUCCEEDED(pin->QueryId(&id)) && id != nullptr;
    if (read) {
      out.Wide(info.achName);
      out.DebugW("Pin, name", info.achName);
      out.Wide(id);
      out.DebugW("Pin, id", id);
      const char* dir = direction == PINDIR_INPUT ? "1" : "0";
      out.Tag(dir);
      out.Debug("Pin, dir", dir);
    } else {
      out.DebugPlain("Can't get pin info");
    }
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (id != nullptr) CoTaskMemFree(id);
    if (!video && !read) continue;  // an audio pin that cannot be read ends here
    ATL::CComQIPtr<IAMStreamConfig> config(pin);
    if (config == nullptr) {
      out.DebugPlain("Can't get pin stream config");
      continue;
    }
    int count = 0;
    int size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) {
      out.DebugPlain("Failed to get video pin capabilities");
      continue;
    }
    out.Tag("formats");
    AddFormats(out, config, count, size, video);
  }
}

// The crossbar record: its inputs with their related pins and connectors, then its outputs
// with the input each is routed to. A pin that cannot be read is left out, said whenever the
// debug level is 1.
void AddCrossbar(DeviceList& out, IAMCrossbar* crossbar) {
  LONG outputs = 0;
  LONG inputs = 0;
  if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) outputs = inputs = 0;
  char text[kFormatTextMax + 1];
  if (inputs > 0) out.Tag("cb_in");
  for (LONG i = 0; i < inputs && !out.failed(); ++i) {
    LONG related = -1;
    LONG type = 0;
    if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type))) {
      DebugLine("Query devices: Failed to get crossbar info.");
      continue;
    }
    snprintf(text, sizeof text, "%4i,%4i,%s", static_cast<int>(i), static_cast<int>(related),
             ConnectorTypeName(static_cast<int>(type)));
    out.Tag(text);
    out.Debug("crossbar in", text);
  }
  if (outputs > 0) out.Tag("cb_out");
  for (LONG i = 0; i < outputs && !out.failed(); ++i) {
    LONG related = -1;
    LONG type = 0;
    LONG routed = -1;
    if (FAILED(crossbar->get_CrossbarPinInfo(FALSE, i, &related, &type)) ||
        FAILED(crossbar->get_IsRoutedTo(i, &routed))) {
      DebugLine("Query devices: Failed to get crossbar output info.");
      continue;
    }
    snprintf(text, sizeof text, "%4i,%4i,%4i,%s", static_cast<int>(i), static_cast<int>(related),
             static_cast<int>(routed), ConnectorTypeName(static_cast<int>(type)));
    out.Tag(text);
    out.Debug("crossbar out", text);
  }
}

// The tuner record: video standard, tuning space, country code and channel range, each 0 when
// the tuner cannot say it. The last field is followed by a 4, as Java has always parsed it.
void AddTuner(DeviceList& out, IAMTVTuner* tuner) {
  LONG standard = 0, space = 0, country = 0, low = 0, high = 0;
  if (FAILED(tuner->ChannelMinMax(&low, &high))) low = high = 0;
  if (FAILED(tuner->get_TuningSpace(&space))) space = 0;
  if (FAILED(tuner->get_CountryCode(&country))) country = 0;
  if (FAILED(tuner->get_TVFormat(&standard))) standard = 0;
  char text[kFormatTextMax + 1];
  snprintf(text, sizeof text, "%8i,%4i,%4i,%4i,%i4", static_cast<int>(standard), static_cast<int>(space),
           static_cast<int>(country), static_cast<int>(low), static_cast<int>(high));
  out.Tag(text);
  out.Debug("tv info", text);
}

// What sits in front of a video device: its crossbar and its TV tuner, when it has them.
void AddCardRecords(DeviceList& out, ICaptureGraphBuilder2* builder, IBaseFilter* device) {
  if (CComPtr<IAMCrossbar> crossbar = FindUpstream<IAMCrossbar>(builder, device, IID_IAMCrossbar)) {
    out.Tag("crossbar");
    out.DebugPlain("x bar");
    AddCrossbar(out, crossbar);
  }
  if (out.failed()) return;
  if (CComPtr<IAMTVTuner> tuner = FindUpstream<IAMTVTuner>(builder, device, IID_IAMTVTuner)) {
    out.Tag("tv_tuner");
    out.DebugPlain("tv");
    AddTuner(out, tuner);
  }
}

// The device's three strings: its tag, friendly name and path (the friendly name again when it
// has no "DevicePath"). False for a device that is not listed (no property bag, or skipped).
bool ListDevice(DeviceList& out, IMoniker* moniker, int flags, const char* tag, std::wstring* name,
                std::wstring* path) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      bag == nullptr) {
    return false;
  }
  ReadText(bag, L"FriendlyName", name);
  if ((flags & kQuerySkipBda) != 0 && name->find(L"BDA") != std::wstring::npos) {
    out.DebugPlainW("Skipping BDA device: ", *name);
    return false;
  }
  const bool video = tag[0] == 'v';
  if (!video) out.DebugW("Name", *name);
  if (!ReadText(bag, L"DevicePath", path)) *path = *name;
  if (video) out.DebugW("Path", *path);
  out.Tag(tag);
  out.Wide(*name);
  out.Wide(*path);
  return true;
}

void ListVideoDevices(DeviceList& out, ICreateDevEnum* devices, IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                      int flags) {
  for (IMoniker* moniker : Category(devices, CLSID_VideoInputDeviceCategory)) {
    if (out.failed()) return;
    std::wstring name;
    std::wstring path;
    if (!ListDevice(out, moniker, flags, "videodevice", &name, &path)) continue;
    if ((flags & kQueryDetails) == 0) continue;
    CComPtr<IBaseFilter> device;
    GetDevice(kDeviceVideo, path.c_str(), &device);
    if (device == nullptr) {
      out.Tag("device, inactive");
      out.Wide(path);
      continue;
    }
    if (FAILED(graph->AddFilter(device, L"capFilter"))) continue;
    const char* pinType = IsDVDevice(device) ? "dv" : SUCCEEDED(FilterOffersMpeg2(device)) ? "mpeg" : "video";
    AddPins(out, device, pinType, (flags & kQueryInputPins) != 0, true);
    if ((flags & kQueryNoCrossbar) != 0) continue;  // left in the private graph, released with it
    if (!out.failed()) AddCardRecords(out, builder, device);
    graph->RemoveFilter(device);
    device.Release();
    out.DebugPlain("video filter closed");
    Sleep(kDeviceRestMs);
  }
}

void ListAudioDevices(DeviceList& out, ICreateDevEnum* devices, IGraphBuilder* graph, int flags) {
  for (IMoniker* moniker : Category(devices, CLSID_AudioInputDeviceCategory)) {
    if (out.failed()) return;
    std::wstring name;
    std::wstring path;
    if (!ListDevice(out, moniker, flags, "audiodevice", &name, &path)) continue;
    if ((flags & kQueryDetails) == 0) continue;
    CComPtr<IBaseFilter> device;
    // Audio devices are bound by their friendly name.
    GetDevice(kDeviceAudio, name.c_str(), &device);
    if (device == nullptr) {
      DebugLine("cant get audio Capture filter");
      continue;
    }
    if (FAILED(graph->AddFilter(device, L"capFilter"))) continue;
    AddPins(out, device, SUCCEEDED(FilterOffersMpeg2(device)) ? "mpeg2" : "audio", (flags & kQueryInputPins) != 0,
            false);
    graph->RemoveFilter(device);
    device.Release();
    out.DebugPlain("audio filter closed");
    Sleep(kDeviceRestMs);
  }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_getDevices(JNIEnv* env, jclass, jobject list, jint flags,
                                                               jint debugFlags) {
  if (list == nullptr) return -1;
  jclass listClass = env->GetObjectClass(list);
  jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
  env->DeleteLocalRef(listClass);
  if (add == nullptr) return -1;  // NoSuchMethodError is pending

  const HRESULT coinit = CoInitialize(nullptr);
  CheckHr(env, "CoInitialize Failed.", coinit);
  if (debugFlags >= 0) SetDebugLevel(debugFlags & 1);
  // A thread already in the other apartment keeps its count: only a successful init is undone.
  auto uninitialize = [&] {
    if (SUCCEEDED(coinit)) CoUninitialize();
  };
  jint result = 0;
  {
    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    if (FAILED(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(builder->SetFiltergraph(graph))) {
      result = -1;
    } else {
      DeviceList out(env, list, add, debugFlags >= 0);
      CComPtr<ICreateDevEnum> devices;
      devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER);
      if ((flags & kQueryNoVideo) == 0) ListVideoDevices(out, devices, graph, builder, flags);
      if ((flags & kQueryNoAudio) == 0) ListAudioDevices(out, devices, graph, flags);
    }
  }
  uninitialize();
  return result;
}

}  // extern "C"
