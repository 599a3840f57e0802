// The enumeration natives: what is installed, as Java objects and short texts, before Java
// builds a graph. DSEnvironment lists categories, compressors and an audio compressor's output
// formats; DSMovie.getEncoderCaps reports a video compressor's settings; DSFilterInfo's
// resolveFilter describes one filter's pins. They run on the calling Java thread, take no lock
// and keep no state between calls.
//
// A pending Java exception ends a loop at once: no JNI call but the releasing ones runs with
// one pending, and "CoInitialize Failed." is thrown only as a native returns, after its work.
#include <jni.h>
#include <windows.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "filters/base/mtype.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/filtergraph.h"
#include "graph/format_texts.h"
#include "graph/media_type_codes.h"

namespace {

// Categories the table names whose identifiers not every SDK header declares.
// {CC7BFB41-F175-11D1-A392-00E0291F3959}
const GUID kTransmitCategory = {0xCC7BFB41, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}};
const GUID kVideoEffects1Category = {0xCC7BFB42, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}};
const GUID kVideoEffects2Category = {0xCC7BFB43, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}};
const GUID kKsRender = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kKsSplitter = {0x0A4252A0, 0x7E70, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const GUID kKsTvAudio = {0xA799A802, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
const GUID kKsVbiCodec = {0x07DAD660, 0x22F1, 0x11D1, {0xA9, 0xF4, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0x8F}};
const GUID kBdaNetworkProvider = {0x71985F4B, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kBdaReceiverComponent = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kIpSink = {0x71985F4A, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kBdaNetworkTuner = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
const GUID kBdaTransportInformation = {0xA2E3074F, 0x6C3D, 0x11D3, {0xB6, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E}};

// The codes below are positions in kTable of CategoryOfCode. Both input categories also have their
// device path read, and only code 0 marks its entries as audio devices.
constexpr int kCategoryAudioInput = 0;
constexpr int kCategoryVideoInput = 7;
// The slot of kTable that holds a null pointer.
constexpr int kCategoryNone = 19;

// The FilterCategoryCode table; code 19 and codes outside it name no category.
const GUID* CategoryOfCode(int code) {
  // The position in this table is the code Java passes, so an entry may not be moved or dropped: 0
  // is audio input, 7 video input, 8 the video compressors, 19 the empty slot, and 24 the last
  // entry.
  static const GUID* const kTable[] = {
      &CLSID_AudioInputDeviceCategory, &CLSID_AudioCompressorCategory, &CLSID_AudioRendererCategory,
      &CLSID_DeviceControlCategory,    &CLSID_LegacyAmFilterCategory,  &kTransmitCategory,
      &CLSID_MidiRendererCategory,     &CLSID_VideoInputDeviceCategory, &CLSID_VideoCompressorCategory,
      &kVideoEffects1Category,         &kVideoEffects2Category,         &AM_KSCATEGORY_CAPTURE,
      &AM_KSCATEGORY_CROSSBAR,         &kKsRender,                      &kKsSplitter,
      &kKsTvAudio,                     &AM_KSCATEGORY_TVTUNER,          &kKsVbiCodec,
      &CLSID_ActiveMovieCategories,    nullptr,                         &kBdaNetworkProvider,
      &kBdaReceiverComponent,          &kIpSink,                        &kBdaNetworkTuner,
      &kBdaTransportInformation};
  // The upper bound follows the table's own length: with 25 entries, 24 is accepted while 25 and
  // -1 give null.
  if (code < 0 || code >= static_cast<int>(sizeof kTable / sizeof kTable[0]) || code == kCategoryNone) return nullptr;
  return kTable[code];
}

// The CLSID text of the DMO wrapper: what a DMO without a "CLSID" property is listed with.
const WCHAR kDmoWrapperText[] = L"{94297043-BD82-4DFD-B0DE-8177739C6D20}";

// The monikers of a category, all of them, in enumeration order (empty: nothing to list).
// *created gets the device enumerator's creation result.
std::vector<CComPtr<IMoniker>> MonikersOf(REFGUID category, HRESULT* created) {
  std::vector<CComPtr<IMoniker>> out;
  CComPtr<ICreateDevEnum> devices;
  *created = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices));
  if (FAILED(*created)) return out;
  // A success without an object is turned into a failure code, so callers need no test beyond
  // FAILED(*created).
  if (devices == nullptr) {
    *created = E_NOINTERFACE;
    return out;
  }
  CComPtr<IEnumMoniker> walk;
  // For a category without entries CreateClassEnumerator answers S_FALSE and no enumerator, which
  // SUCCEEDED would let through; hence the comparison with S_OK. *created stays a success here, so
  // a caller can tell an empty category from a missing device enumerator.
  if (devices->CreateClassEnumerator(category, &walk, 0) != S_OK || walk == nullptr) return out;
  for (;;) {
    // Declared inside the loop so that every Next call gets an empty pointer. Reusing a filled
    // CComPtr through its & operator would assert, or lose the reference it holds.
    CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (walk->Next(1, &moniker, &fetched) != S_OK || fetched != 1 || moniker == nullptr) break;
    // The vector's copy takes its own reference, so the moniker outlives both this pass and the
    // enumerator.
    out.push_back(moniker);
  }
  return out;
}

// One text property; false when it is missing or no text.
bool ReadProperty(IPropertyBag* bag, const WCHAR* name, std::wstring* value) {
  VARIANT v;
  VariantInit(&v);
  // The type set beforehand asks the bag for a string. The type that came back is tested all the
  // same before bstrVal is read.
  v.vt = VT_BSTR;
  const bool ok = SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr;
  // The length comes from the BSTR itself, not from a search for a terminator. On failure *value
  // is left as it was, and ReadMonikerInfo relies on this when it tries a second property for the
  // same target.
  if (ok) value->assign(v.bstrVal, SysStringLen(v.bstrVal));
  // Frees the string the bag allocated, so it has to come after the copy; it runs on the failing
  // path too.
  VariantClear(&v);
  return ok;
}

// What a moniker tells Java: its name, CLSID text and, for capture devices, path.
struct MonikerInfo {
  // Stays empty when the device has no friendly name; the entry is still listed.
  std::wstring name;
  std::wstring clsid;
  // When false, NewFilterInfo passes a null CLSID to the Java constructor instead of an empty
  // text.
  bool hasClsid = false;
  std::wstring path;
  bool hasPath = false;
};

// False when the moniker has no property bag (it is then not listed).
bool ReadMonikerInfo(IMoniker* moniker, bool withPath, MonikerInfo* info) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      bag == nullptr) {
    return false;
  }
  // The result is ignored on purpose of the listing: a missing name does not drop the entry.
  ReadProperty(bag, L"FriendlyName", &info->name);
  info->hasClsid = ReadProperty(bag, L"CLSID", &info->clsid);
  // The name decides here, and case matters: "Some Encoder DMO" without a CLSID property gets the
  // wrapper's CLSID, while "Some Encoder" stays without one.
  if (!info->hasClsid && info->name.find(L"DMO") != std::wstring::npos) {
    info->clsid = kDmoWrapperText;
    info->hasClsid = true;
  }
  if (withPath) {
    // The friendly name stands in for a missing device path, so hasPath is false only when neither
    // property can be read.
    info->hasPath = ReadProperty(bag, L"DevicePath", &info->path) || ReadProperty(bag, L"FriendlyName", &info->path);
  }
  return true;
}

// The lookups of DSFilterInfo that the listings need; false with an exception pending.
struct FilterInfoClass {
  // A local reference, so a filled FilterInfoClass is good only within the native call that ran
  // Find and on that thread. It must not be kept in a static.
  jclass cls = nullptr;
  jmethodID ctor = nullptr;
  jmethodID setPath = nullptr;
  jmethodID setType = nullptr;
  // Each lookup returns at its first failure because the next one may not run with an exception
  // pending. The constructor takes the name and the CLSID text, in that order.
  bool Find(JNIEnv* env) {
    cls = env->FindClass("de/tavrino/zel/DSFilterInfo");
    if (cls == nullptr) return false;
    ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (ctor == nullptr) return false;
    setPath = env->GetMethodID(cls, "setPath", "(Ljava/lang/String;)V");
    if (setPath == nullptr) return false;
    setType = env->GetMethodID(cls, "setType", "(I)V");
    return setType != nullptr;
  }
};

// The add method of the list's own runtime class. Null has two causes: a null list, which raises
// nothing, and a failed lookup, which leaves its exception pending.
jmethodID ListAdd(JNIEnv* env, jobject list) {
  if (list == nullptr) return nullptr;
  jclass cls = env->GetObjectClass(list);
  jmethodID add = env->GetMethodID(cls, "add", "(Ljava/lang/Object;)Z");
  env->DeleteLocalRef(cls);
  return add;
}

// A DSFilterInfo for the moniker (null with an exception pending).
jobject NewFilterInfo(JNIEnv* env, const FilterInfoClass& fi, const MonikerInfo& info, bool audioDevice) {
  // The local references made here are deleted as soon as they are used, since the callers loop
  // over whole categories and would otherwise pile them up until the native returns. Only the
  // finished object is handed to the caller, who deletes it.
  jstring name = WideToJString(env, info.name.c_str());
  if (name == nullptr) return nullptr;
  jstring clsid = nullptr;
  if (info.hasClsid) {
    clsid = WideToJString(env, info.clsid.c_str());
    if (clsid == nullptr) {
      env->DeleteLocalRef(name);
      return nullptr;
    }
  }
  jobject object = env->NewObject(fi.cls, fi.ctor, name, clsid);
  env->DeleteLocalRef(name);
  if (clsid != nullptr) env->DeleteLocalRef(clsid);
  if (object == nullptr) return nullptr;
  // Path and type go together: an audio device without a readable path gets neither setPath nor
  // setType and keeps what the constructor gave it.
  if (info.hasPath) {
    jstring path = WideToJString(env, info.path.c_str());
    if (path == nullptr) {
      env->DeleteLocalRef(object);
      return nullptr;
    }
    env->CallVoidMethod(object, fi.setPath, path);
    env->DeleteLocalRef(path);
    // setPath may have thrown, so setType is called only after a check. The check that follows
    // covers both calls, and a half-filled object is dropped rather than returned.
    if (!env->ExceptionCheck() && audioDevice) env->CallVoidMethod(object, fi.setType, 1);
    if (env->ExceptionCheck()) {
      env->DeleteLocalRef(object);
      return nullptr;
    }
  }
  return object;
}

// CoInitialize's failure reaches Java as the native returns (RPC_E_CHANGED_MODE: COM is
// usable all the same, in the thread's other apartment).
void ReportCoInitialize(JNIEnv* env, HRESULT hr) {
  // An exception that is already pending wins; the COM failure is then neither thrown nor printed.
  if (FAILED(hr) && !env->ExceptionCheck()) CheckHr(env, "CoInitialize Failed.", hr);
}

// Adds wide texts to a list; false once Java threw.
bool AddLines(JNIEnv* env, jobject list, jmethodID add, const std::vector<std::wstring>& lines) {
  for (const std::wstring& line : lines) {
    // The return value is a byte count and says nothing about success, so only the exception check
    // can end the loop.
    AddWideStringToList(env, list, add, line.c_str());
    if (env->ExceptionCheck()) return false;
  }
  return true;
}

// Creates the filter a CLSID text names. An unreadable text and a failed creation look the same to
// the caller: a null pointer.
CComPtr<IBaseFilter> CreateFromClsidText(const WCHAR* text) {
  CComPtr<IBaseFilter> filter;
  std::wstring writable(text);
  CLSID clsid = GUID_NULL;
  if (FAILED(CLSIDFromString(&writable[0], &clsid))) return filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

// The pins of a filter as description lines; false when they cannot be enumerated.
bool DescribePins(IBaseFilter* filter, std::vector<std::wstring>* lines) {
  // A filter without pins still yields true with no lines added, which resolveFilter reports as
  // success with an empty list.
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return false;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
    DescribePin(pin, lines);  // a pin that cannot be read is left out
  }
  return true;
}

// Buffer sizes including the terminator: a name from Java keeps at most 251 characters here and
// 257 in the next one.
constexpr int kNameChars = 252;
constexpr int kEncoderNameChars = 258;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSEnvironment_nativeGetFilters(JNIEnv* env, jclass, jint code,
                                                                         jobject list) {
  jmethodID add = ListAdd(env, list);
  FilterInfoClass fi;
  // Returns before COM is touched. A null list also ends here, with 0 and no exception.
  if (add == nullptr || !fi.Find(env)) return 0;  // the lookup's exception is pending
  HRESULT coinit = CoInitialize(nullptr);
  (void)coinit;  // an apartment of the other kind serves as well
  const GUID* category = CategoryOfCode(code);
  HRESULT created = S_OK;
  std::vector<CComPtr<IMoniker>> monikers;
  if (category != nullptr) {
    monikers = MonikersOf(*category, &created);
  } else {
    // A code without a category lists nothing, but the device enumerator is still created, so that
    // the return value reports its failure just as it does for a real category.
    CComPtr<ICreateDevEnum> devices;
    created = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void**>(&devices));
  }
  // A failing HRESULT goes to Java as a negative number. Every other way out gives 0, also when an
  // exception is pending or the category is empty.
  if (FAILED(created)) return created;
  const bool withPath = code == kCategoryAudioInput || code == kCategoryVideoInput;
  for (auto& moniker : monikers) {
    MonikerInfo info;
    // An unreadable device is skipped and the rest go on, whereas an exception below ends the
    // listing; entries added before it stay in the list.
    if (!ReadMonikerInfo(moniker, withPath, &info)) continue;
    jobject object = NewFilterInfo(env, fi, info, code == kCategoryAudioInput);
    if (object == nullptr) break;
    env->CallBooleanMethod(list, add, object);
    env->DeleteLocalRef(object);
    if (env->ExceptionCheck()) break;
  }
  return 0;
}

// Kind 0 means video compressors, any other value audio compressors. The answer is null, not an
// empty array, when nothing is installed or the enumeration fails.
JNIEXPORT jobjectArray JNICALL Java_de_tavrino_zel_DSEnvironment_nativeGetEncoderInfos(JNIEnv* env, jclass,
                                                                                      jint kind) {
  const HRESULT coinit = CoInitialize(nullptr);
  jobjectArray array = nullptr;
  FilterInfoClass fi;
  HRESULT created = S_OK;
  std::vector<CComPtr<IMoniker>> monikers =
      MonikersOf(kind == 0 ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory, &created);
  if (!monikers.empty() && fi.Find(env)) {
    // Sized by the monikers before any is read, so an element's index equals its place in the
    // enumeration. With three compressors of which the second cannot be read, Java gets an entry,
    // null, and an entry.
    array = env->NewObjectArray(static_cast<jsize>(monikers.size()), fi.cls, nullptr);
    for (jsize i = 0; array != nullptr && i < static_cast<jsize>(monikers.size()); ++i) {
      MonikerInfo info;
      if (!ReadMonikerInfo(monikers[i], false, &info)) continue;  // the element stays null
      jobject object = NewFilterInfo(env, fi, info, false);
      if (object == nullptr) break;
      env->SetObjectArrayElement(array, i, object);
      env->DeleteLocalRef(object);
      if (env->ExceptionCheck()) break;
    }
  }
  // Runs last because it may throw, and no further JNI call may follow. Once it throws, Java sees
  // the exception and not the array.
  ReportCoInitialize(env, coinit);
  return array;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSEnvironment_nativeGetAudioEncoderCaps(JNIEnv* env, jclass,
                                                                                  jstring name, jintArray limits,
                                                                                  jobject list) {
  // Zeroed first, because JStringToWide leaves the buffer untouched for a null name and the
  // comparison below needs a terminated text.
  WCHAR wanted[kNameChars] = {};
  JStringToWide(env, name, wanted, kNameChars);
  jmethodID add = ListAdd(env, list);
  if (add == nullptr) return E_POINTER;
  // Three elements are required up front; with fewer, reading the region would raise an exception
  // instead of giving this error code.
  if (limits == nullptr || env->GetArrayLength(limits) < 3) return E_INVALIDARG;
  jint raw[3] = {};
  env->GetIntArrayRegion(limits, 0, 3, raw);
  if (env->ExceptionCheck()) return E_INVALIDARG;
  // jint is a long on Windows, so the values are copied one by one into the int array that the
  // format test takes.
  const int bounds[3] = {static_cast<int>(raw[0]), static_cast<int>(raw[1]), static_cast<int>(raw[2])};
  HRESULT created = S_OK;
  std::vector<CComPtr<IMoniker>> monikers = MonikersOf(CLSID_AudioCompressorCategory, &created);
  if (FAILED(created)) return created;
  for (auto& moniker : monikers) {
    MonikerInfo info;
    // The name must match exactly. The search does not stop at a match, so formats of several
    // compressors with the same name all land in the list.
    if (!ReadMonikerInfo(moniker, false, &info) || info.name != wanted) continue;
    CComPtr<IBaseFilter> filter;
    HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    // A compressor that cannot be bound ends the whole call with its error, unlike one whose pins
    // cannot be enumerated, which is passed over.
    if (FAILED(hr)) return hr;
    if (filter == nullptr) return E_NOINTERFACE;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) continue;
    for (;;) {
      CComPtr<IPin> pin;
      ULONG fetched = 0;
      if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
      PIN_DIRECTION dir = PINDIR_INPUT;
      CComPtr<IAMStreamConfig> config;
      // Only output pins that offer IAMStreamConfig can list formats; the others are passed over
      // without an error.
      if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT ||
          FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config))) || config == nullptr) {
        continue;
      }
      int count = 0;
      int size = 0;
      // Only capabilities of the audio structure's size fit the buffer handed in.
      if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(AUDIO_STREAM_CONFIG_CAPS)) {
        continue;
      }
      for (int i = 0; i < count; ++i) {
        // Needed as the receiving buffer for GetStreamCaps, but not read afterwards: the choice
        // below rests on the media type alone.
        AUDIO_STREAM_CONFIG_CAPS caps = {};
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || type == nullptr) continue;
        const WAVEFORMATEX* wf = WaveFormatOf(*type);
        if (wf != nullptr && AudioEncoderFormatFits(SubtypeCode(type->subtype), *wf, bounds)) {
          const std::string text = AudioEncoderFormatText(*wf);
          // Widened byte by byte, which is right for ASCII text.
          std::wstring wide(text.begin(), text.end());
          AddWideStringToList(env, list, add, wide.c_str());
        }
        // GetStreamCaps allocates the media type for the caller. It is freed whether or not the
        // format fitted, and before the exception check, so the early return does not leak it. The
        // text was built from its format block, so it cannot be freed sooner.
        DeleteMediaType(type);
        if (env->ExceptionCheck()) return 0;
      }
    }
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSMovie_getEncoderCaps(JNIEnv* env, jobject self, jstring name,
                                                                  jintArray caps) {
  // Failures are answered with -1, and caps is written only at the very end, so Java's array is
  // unchanged whenever -1 comes back.
  if (caps == nullptr || env->GetArrayLength(caps) < 3) return -1;
  WCHAR wanted[kEncoderNameChars] = {};
  JStringToWide(env, name, wanted, kEncoderNameChars);
  CComPtr<IBaseFilter> filter;
  BindCompressorByName(wanted, kCompressorVideo, &filter);
  if (filter == nullptr) {
    AlwaysPrint("can't get compressor");
    return -1;
  }
  CComPtr<IAMVideoCompression> compression;
  CComPtr<IEnumPins> pins;
  if (SUCCEEDED(filter->EnumPins(&pins)) && pins != nullptr) {
    for (;;) {
      CComPtr<IPin> pin;
      ULONG fetched = 0;
      if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
      // The interface is looked for on the pins, and the first pin that has it ends the search.
      if (SUCCEEDED(pin->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression))) &&
          compression != nullptr) {
        break;
      }
      compression.Release();
    }
  }
  if (compression == nullptr) return -1;
  int versionBytes = 0;
  int descriptionBytes = 0;
  LONG keyFrameRate = 0;
  LONG pFrames = 0;
  double quality = 0;
  LONG capabilities = 0;
  // First of two calls: without buffers, GetInfo gives the sizes of both texts, in bytes, for the
  // allocation below.
  if (FAILED(compression->GetInfo(nullptr, &versionBytes, nullptr, &descriptionBytes, &keyFrameRate, &pFrames,
                                  &quality, &capabilities))) {
    return -1;
  }
  // Zeroed buffers with room for a terminator whatever the compressor writes.
  const int maxBytes = 1 << 16;
  // Checked before allocating: a negative size would turn into a huge unsigned one in the vector's
  // length.
  if (versionBytes < 0 || versionBytes > maxBytes || descriptionBytes < 0 || descriptionBytes > maxBytes) return -1;
  // Bytes become characters, plus one: with two-byte characters, 10 bytes give 6 elements, and an
  // odd 11 also gives 6, whose 12 bytes still hold what was announced.
  std::vector<WCHAR> version(versionBytes / sizeof(WCHAR) + 1, 0);
  std::vector<WCHAR> description(descriptionBytes / sizeof(WCHAR) + 1, 0);
  // GetInfo writes to its size arguments, so it gets copies, and the size printed below remains
  // the one first reported.
  int versionSize = versionBytes;
  int descriptionSize = descriptionBytes;
  if (FAILED(compression->GetInfo(version.data(), &versionSize, description.data(), &descriptionSize, &keyFrameRate,
                                  &pFrames, &quality, &capabilities))) {
    return -1;
  }
  // The last element is set again because the second call may have filled the buffer, and the
  // prints and conversions below read up to a terminator.
  version.back() = 0;
  description.back() = 0;
  char sizeLine[16];
  snprintf(sizeLine, sizeof sizeLine, "%i\n", versionBytes);
  AlwaysPrint(sizeLine);
  AlwaysPrintW(version.data());
  AlwaysPrintW(description.data());

  jclass cls = env->GetObjectClass(self);
  jmethodID info = env->GetMethodID(cls, "encoderInfo", "(Ljava/lang/String;Ljava/lang/String;)V");
  env->DeleteLocalRef(cls);
  if (info == nullptr) return -1;
  jstring v = WideToJString(env, version.data());
  // Made only if the first string succeeded, since a failed creation leaves an exception pending.
  // encoderInfo is in turn called only when both exist.
  jstring d = v != nullptr ? WideToJString(env, description.data()) : nullptr;
  if (d != nullptr) env->CallVoidMethod(self, info, v, d);
  if (v != nullptr) env->DeleteLocalRef(v);
  if (d != nullptr) env->DeleteLocalRef(d);
  if (env->ExceptionCheck()) return -1;

  // The slots Java reads are key frame rate, P frames per key frame, and quality. They start with
  // the values from GetInfo.
  jint values[3] = {static_cast<jint>(keyFrameRate), static_cast<jint>(pFrames), static_cast<jint>(quality)};
  LONG value = 0;
  // The current setting replaces that value only if the compressor declares the capability, the
  // read succeeds and the result is not negative. With 300 from GetInfo, a current 50 gives 50,
  // while a current -1 keeps 300.
  if ((capabilities & CompressionCaps_CanKeyFrame) != 0 && SUCCEEDED(compression->get_KeyFrameRate(&value)) &&
      value >= 0) {
    values[0] = value;
  }
  if ((capabilities & CompressionCaps_CanBFrame) != 0 && SUCCEEDED(compression->get_PFramesPerKeyFrame(&value)) &&
      value >= 0) {
    values[1] = value;
  }
  double q = 0;
  if ((capabilities & CompressionCaps_CanQuality) != 0 && SUCCEEDED(compression->get_Quality(&q)) && q >= 0) {
    values[2] = static_cast<jint>(q);
  }
  env->SetIntArrayRegion(caps, 0, 3, values);
  return 0;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFilterInfo_resolveFilter(JNIEnv* env, jclass, jlong handle,
                                                                      jstring name, jstring clsid, jobject list) {
  const HRESULT coinit = CoInitialize(nullptr);
  WCHAR filterName[kNameChars] = {};
  WCHAR clsidText[kJavaPathChars] = {};
  JStringToWide(env, name, filterName, kNameChars);
  JStringToWide(env, clsid, clsidText, kJavaPathChars);
  jmethodID add = ListAdd(env, list);
  int result = -1;
  // Leaves before the graph is stopped, so there is nothing to restart on this path.
  if (add == nullptr) {
    ReportCoInitialize(env, coinit);
    return -1;
  }

  // Three cases: -1 asks for a temporary graph, 0 gives a null pointer and so the answer -1
  // without any work, and anything else must be the address of a living CDSFiltergraph.
  CDSFiltergraph* graph = handle != -1 ? HandleTo<CDSFiltergraph>(handle) : nullptr;
  CComPtr<IGraphBuilder> builder;
  CComPtr<IBaseFilter> filter;
  bool addedHere = false;
  if (graph != nullptr) {
    builder = graph->getGraphBuilder();
    graph->stopGraph();
    // A filter already in the graph under this name is described in place. addedHere stays false
    // for it, so the clean-up does not take it out of the caller's graph.
    if (builder != nullptr && FAILED(builder->FindFilterByName(filterName, &filter))) filter.Release();
    if (builder != nullptr && filter == nullptr) {
      filter = CreateFromClsidText(clsidText);
      addedHere = filter != nullptr && SUCCEEDED(builder->AddFilter(filter, filterName));
      // A filter that could not join the graph is dropped, and the result stays -1.
      if (!addedHere) filter.Release();
    }
  } else if (handle == -1 && wcscmp(clsidText, L"CLSID unknown") != 0) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&builder));
    if (builder != nullptr) {
      // For this CLSID the name decides: the filter comes from GetDevice instead of being created
      // from the text. It is not added to the builder, so there is nothing to remove later.
      if (wcscmp(clsidText, L"{E30629D2-27E5-11CE-875D-00608CB78066}") == 0) {
        GetDevice(kDeviceAudio, filterName, &filter);
      } else {
        filter = CreateFromClsidText(clsidText);
        addedHere = filter != nullptr && SUCCEEDED(builder->AddFilter(filter, filterName));
        if (!addedHere) filter.Release();
      }
    }
  }

  std::vector<std::wstring> lines;
  // The descriptions are gathered before Java is called, so an exception from the list cannot
  // interrupt the walk over the pins. It still leads on to the clean-up below.
  if (filter != nullptr && DescribePins(filter, &lines)) result = AddLines(env, list, add, lines) ? 0 : -1;
  // Only what this call added is removed, and before the graph starts again, so the caller's graph
  // gets back the filters it had.
  if (addedHere) builder->RemoveFilter(filter);
  filter.Release();
  // For a temporary graph this drops the reference made above; for the caller's graph it gives
  // back only the one taken here.
  builder.Release();
  // The graph runs again on every way out once it was stopped.
  if (graph != nullptr) graph->startGraph();
  ReportCoInitialize(env, coinit);
  return result;
}

}  // extern "C"
