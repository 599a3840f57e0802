// bda_channel_scan.cpp — the channel scan of CBDASourceChain and the reading of a Java
// BDAChannelInfo (bda_source_chain.h). Runs on the calling Java thread with its JNIEnv; the
// guide-data flag it waits on is set by the event face on a platform thread.
#include <jni.h>

#include <cstdlib>
#include <cwchar>

#include "bridge/jni_helpers.h"
#include "graph/bda_source_chain.h"
#include "graph/debug.h"

namespace {

constexpr DWORD kGuideDataPollMs = 1000;
constexpr DWORD kNextProgramPollMs = 500;
// Retries after a first failed attempt: up to six calls in all, with 5 * 500 ms = 2.5 s of waiting
// between them.
constexpr int kNextProgramRetries = 5;
// The counter is 0 at a frequency's first service, so it passes this limit at 11, which is the
// twelfth service.
constexpr int kLastServiceCounter = 10;  // the walk ends once the counter is past this

// The third ":"-separated part of a "Description.ID" value, when it is a whole number.
bool DescriptionNumber(const WCHAR* value, long* out) {
  // "1:2:17" and "1:2:17:4" both give 17; "1:2", "1:2:" and "1:2:17a" give false and leave the
  // output untouched. A null value falls through both searches as null.
  const WCHAR* first = value != nullptr ? std::wcschr(value, L':') : nullptr;
  const WCHAR* second = first != nullptr ? std::wcschr(first + 1, L':') : nullptr;
  if (second == nullptr || second[1] == 0) return false;
  WCHAR* end = nullptr;
  const long n = std::wcstol(second + 1, &end, 10);
  // No digits read, or a tail other than the end of the text or another colon, means the part is
  // not a whole number.
  if (end == second + 1 || (*end != 0 && *end != L':')) return false;
  *out = n;
  return true;
}

// Clears a pending Java exception; true when there was one.
bool Threw(JNIEnv* env) {
  // Most JNI calls must not be made while an exception is pending, so the scan runs this after its
  // calls into Java and carries on.
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

}  // namespace

// The Java handles of one scan, looked up once by scanChannels and lent to scanWith. The class is
// a local reference, valid only on this thread until scanChannels deletes it; method IDs need no
// release.
struct CBDASourceChain::ScanJava {
  jmethodID add;
  jclass infoClass;
  jmethodID infoConstructor;
  jmethodID setAttribute;
  // Takes the frequency and the percentage done; -1 with 100 marks the end of the scan.
  jmethodID channelScanNotify;
  // Takes a percentage, or -1 when no guide data came for the frequency.
  jmethodID signalStrengthNotify;
};

// Fills out with freq, SID and bandwidth for DVB-T, or freq, SID and symbolrate for DVB-S; other
// networks read freq alone and leave the rest 0. After a failure the values read so far stay in
// out, so only the return value tells whether they count.
bool readChannelInfo(JNIEnv* env, jobject info, int networkType, int out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (env == nullptr || info == nullptr) return false;
  jclass cls = env->FindClass("de/tavrino/zel/BDAChannelInfo");
  if (cls == nullptr || Threw(env)) return false;
  const char* second = networkType == kBdaDvbT || networkType == kBdaDvbS ? "SID" : nullptr;
  const char* third = networkType == kBdaDvbT ? "bandwidth" : networkType == kBdaDvbS ? "symbolrate" : nullptr;
  const char* names[3] = {"freq", second, third};
  // JNI does not check that a field ID fits the object, so the type is tested before any field is
  // read.
  bool ok = env->IsInstanceOf(info, cls) == JNI_TRUE;
  for (int i = 0; ok && i < 3; ++i) {
    if (names[i] == nullptr) continue;
    jfieldID field = env->GetFieldID(cls, names[i], "I");
    if (field == nullptr || Threw(env)) {
      ok = false;
      break;
    }
    out[i] = env->GetIntField(info, field);
  }
  env->DeleteLocalRef(cls);
  return ok;
}

// Resolves the Java side, then leaves the scan to scanWith, so the class references are released
// in one place whatever its result. Here n counts integers, not triples.
HRESULT CBDASourceChain::scanChannels(JNIEnv* env, jobject graphObject, int waitLimitSeconds, jobject list,
                                      const jint* triples, int n) {
  if (env == nullptr || list == nullptr || triples == nullptr) return E_POINTER;
  // Zeroed, so a handle whose class was not found stays null and fails the test below.
  ScanJava java{};
  jclass listClass = env->GetObjectClass(list);
  java.add = listClass != nullptr ? env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z") : nullptr;
  if (listClass != nullptr) env->DeleteLocalRef(listClass);
  java.infoClass = env->FindClass("de/tavrino/zel/BDAChannelInfo");
  if (java.infoClass != nullptr) {
    java.infoConstructor = env->GetMethodID(java.infoClass, "<init>", "(I)V");
    java.setAttribute = env->GetMethodID(java.infoClass, "setAttribute", "(Ljava/lang/String;Ljava/lang/String;)V");
  }
  jclass graphClass = env->FindClass("de/tavrino/zel/DSBDAGraph");
  if (graphClass != nullptr) {
    java.channelScanNotify = env->GetMethodID(graphClass, "channelScanNotify", "(II)V");
    java.signalStrengthNotify = env->GetMethodID(graphClass, "signalStrengthNotify", "(I)V");
  }
  // Threw comes first: it clears an exception left by a lookup, so the caller gets E_FAIL instead.
  // The null tests then keep IsInstanceOf from running without its class.
  const bool looked = !Threw(env) && java.add != nullptr && java.infoConstructor != nullptr &&
                      java.setAttribute != nullptr && java.channelScanNotify != nullptr &&
                      java.signalStrengthNotify != nullptr && graphObject != nullptr &&
                      env->IsInstanceOf(graphObject, graphClass) == JNI_TRUE;
  // A lookup that failed stops the scan before any call into Java.
  HRESULT hr = looked ? scanWith(env, graphObject, waitLimitSeconds, list, triples, n, java) : E_FAIL;
  if (graphClass != nullptr) env->DeleteLocalRef(graphClass);
  if (java.infoClass != nullptr) env->DeleteLocalRef(java.infoClass);
  return hr;
}

// Blocks the calling thread while it tunes each frequency and walks its services. A missing
// interface ends the scan with E_FAIL, but a frequency that cannot be tuned or stays silent is
// skipped, so S_OK does not mean that anything was found.
HRESULT CBDASourceChain::scanWith(JNIEnv* env, jobject graphObject, int waitLimitSeconds, jobject list,
                                  const jint* triples, int n, const ScanJava& java) {
  if (transportInfo == nullptr || tuningSpace == nullptr || tuner == nullptr) return E_FAIL;
  IGuideData* guideData = nullptr;
  if (FAILED(transportInfo->QueryInterface(IID_IGuideData, reinterpret_cast<void**>(&guideData))) ||
      guideData == nullptr) {
    DebugLine("can not get IGuideData");
    return E_FAIL;
  }
  IConnectionPointContainer* container = nullptr;
  if (FAILED(transportInfo->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      container == nullptr) {
    DebugLine("can not get IConnectionPoint");
    guideData->Release();
    return E_FAIL;
  }
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  if (FAILED(container->FindConnectionPoint(IID_IGuideDataEvent, &point)) || point == nullptr ||
      FAILED(point->Advise(static_cast<IGuideDataEvent*>(this), &cookie))) {
    DebugLine("Can not set IGuideDataEvent");
  }
  if (point != nullptr) point->Release();
  container->Release();
  ITuneRequestInfo* requestInfo = nullptr;
  if (FAILED(transportInfo->QueryInterface(IID_ITuneRequestInfo, reinterpret_cast<void**>(&requestInfo))) ||
      requestInfo == nullptr) {
    DebugLine("can not get ITuneRequestInfo");
    guideData->Release();
    return E_FAIL;
  }
  ITuneRequest* request = nullptr;
  // Only whole triples are scanned: with n = 7 the loop runs for i = 0 and 3, and the seventh
  // value is ignored.
  for (int i = 0; i + 2 < n; i += 3) {
    const jint* t = triples + i;
    if (t[0] <= 0) continue;
    // Cleared before tuning, so that guide data of the previous frequency is not taken for an
    // answer from this one.
    guideDataChanged = 0;
    DebugLineInt("scanning frequency: %i", t[0]);
    // The division is done in double, since i / n in integers would be 0: i = 3 of n = 9 reports
    // 33.
    env->CallVoidMethod(graphObject, java.channelScanNotify, t[0],
                        static_cast<jint>(static_cast<double>(i) / n * 100.0));
    Threw(env);
    // DVB-C and ATSC build no request here: what was last held is submitted again.
    if (networkType == kBdaDvbT || networkType == kBdaDvbS) {
      if (request != nullptr) request->Release();
      request = nullptr;
      const HRESULT made = networkType == kBdaDvbT ? CreateDVBTuneRequest(tuningSpace, t[0], -1, t[1], &request)
                                                   : CreateDVBSTuneRequest(tuningSpace, t[0], -1, t[1], &request);
      if (FAILED(made)) {
        DebugLine("Cannot create tune request");
        continue;
      }
    }
    if (FAILED(tuner->put_TuneRequest(request))) {
      DebugLine("Cannot submit the tune request");
      continue;
    }
    if (FAILED(tuner->Validate(request))) {
      DebugLine("Cannot validate the tune request");
      continue;
    }
    // Looks at the flag once a second: a limit of 5 waits about five seconds at most, and a limit
    // of 0 does not wait at all.
    for (int pause = 0; guideDataChanged == 0 && pause < waitLimitSeconds; ++pause) Sleep(kGuideDataPollMs);
    if (guideDataChanged == 0) {
      env->CallVoidMethod(graphObject, java.signalStrengthNotify, -1);
      Threw(env);
      DebugLine("no network");
      continue;
    }
    char id[32];
    ChannelIdText(t[0], id, sizeof id);
    ITuneRequest* current = request;
    // The walk holds its own reference, because it releases current at each step while request
    // must last until it is replaced or the scan ends.
    current->AddRef();
    int counter = -1;
    long firstNumber = 0;
    bool haveFirst = false;
    // Reset for each frequency, so its first non-zero strength is reported even if it equals the
    // last one of the frequency before.
    lastSignalStrength = 0;
    for (bool goOn = true; goOn;) {
      ITuneRequest* next = nullptr;
      // The result code is not used; a null next is what counts as failure.
      requestInfo->GetNextProgram(current, &next);
      for (int retry = 0; next == nullptr && retry < kNextProgramRetries; ++retry) {
        Sleep(kNextProgramPollMs);
        requestInfo->GetNextProgram(current, &next);
      }
      if (next == nullptr) {
        DebugLine("Cannot get next tune request");
        break;
      }
      ++counter;
      IEnumGuideDataProperties* properties = nullptr;
      if (FAILED(guideData->GetServiceProperties(next, &properties)) || properties == nullptr) {
        DebugPrint("Cannot Get GetServiceProperties\n");
      } else {
        LONG strength = 0;
        if (SUCCEEDED(tuner->get_SignalStrength(&strength)) && strength != lastSignalStrength) {
          // 32768 is taken as full strength, so a reading of 16384 is reported as 50.
          env->CallVoidMethod(graphObject, java.signalStrengthNotify,
                              static_cast<jint>(static_cast<double>(strength) / 32768.0 * 100.0));
          Threw(env);
          lastSignalStrength = strength;
        }
        jobject info = env->NewObject(java.infoClass, java.infoConstructor, static_cast<jint>(networkType));
        if (info == nullptr || Threw(env)) {
          properties->Release();
          next->Release();
          break;
        }
        // Added before its attributes are set; the later calls change the same object, and the
        // list keeps it alive once the local reference is deleted.
        env->CallBooleanMethod(list, java.add, info);
        Threw(env);
        // Each service found on a frequency gets the same ID text, made from that frequency. The
        // strings are deleted at once because local references would otherwise pile up until the
        // native call returns.
        jstring idName = env->NewStringUTF("ID");
        jstring idValue = env->NewStringUTF(id);
        if (idName != nullptr && idValue != nullptr) env->CallVoidMethod(info, java.setAttribute, idName, idValue);
        Threw(env);
        if (idName != nullptr) env->DeleteLocalRef(idName);
        if (idValue != nullptr) env->DeleteLocalRef(idValue);
        IGuideDataProperty* property = nullptr;
        while (goOn && properties->Next(1, &property, nullptr) == S_OK && property != nullptr) {
          BSTR name = nullptr;
          VARIANT value;
          VariantInit(&value);
          property->get_Name(&name);
          property->get_Value(&value);
          property->Release();
          // Only string values are passed on as text; a value of another type reaches Java as an
          // empty string.
          const WCHAR* valueText = value.vt == VT_BSTR ? value.bstrVal : nullptr;
          DebugPrintW(name != nullptr ? name : L"");
          DebugLineW(valueText != nullptr ? valueText : L"");
          long number = 0;
          if (name != nullptr && std::wcscmp(name, L"Description.ID") == 0 && DescriptionNumber(valueText, &number)) {
            // The first number found is the mark for the whole walk: with services 17, 18, 19, 17
            // the fourth one ends it.
            if (!haveFirst) {
              haveFirst = true;
              firstNumber = number;
            } else if (number == firstNumber) {
              goOn = false;  // back at the first service: the ring is closed
            }
          }
          if (name != nullptr && std::wcscmp(name, L"Description.ID") == 0 && counter > kLastServiceCounter) {
            goOn = false;
          }
          // The Description.ID that ends the walk is not passed on, nor are the properties after
          // it, but its name and value are still freed below.
          if (goOn && name != nullptr) {
            jstring jName = WideToJString(env, name);
            jstring jValue = WideToJString(env, valueText != nullptr ? valueText : L"");
            if (jName != nullptr && jValue != nullptr) env->CallVoidMethod(info, java.setAttribute, jName, jValue);
            Threw(env);
            if (jName != nullptr) env->DeleteLocalRef(jName);
            if (jValue != nullptr) env->DeleteLocalRef(jValue);
          }
          SysFreeString(name);
          VariantClear(&value);
        }
        env->DeleteLocalRef(info);
        properties->Release();
      }
      // Whatever the properties said, the walk ends after the last service it may count.
      if (counter > kLastServiceCounter) goOn = false;
      // The next step starts from a clone, so next can be released here. If cloning fails, current
      // is null and the walk ends, which is why the release after the loop tests it.
      ITuneRequest* cloned = nullptr;
      next->Clone(&cloned);
      next->Release();
      current->Release();
      current = cloned;
      if (current == nullptr) break;
    }
    if (current != nullptr) current->Release();
  }
  if (request != nullptr) request->Release();
  requestInfo->Release();
  guideData->Release();
  // Sent however the single frequencies fared, but not after the early E_FAIL returns, so Java
  // must also look at the result.
  env->CallVoidMethod(graphObject, java.channelScanNotify, -1, 100);
  Threw(env);
  DebugLine("network scan done");
  return S_OK;
}
