// The natives of DSFiltergraph and DSFilter through which Java edits a graph by the names of
// its filters and pins. They run on the calling Java thread without the object's monitor;
// those that rewire stop the graph first. A null handle answers each native's fixed default.
#include <jni.h>
#include <windows.h>

#include <atlbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "filters/base/mtype.h"
#include "graph/debug.h"
#include "graph/filter_by_name.h"
#include "graph/filtergraph.h"
#include "graph/format_texts.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"

namespace {

// A name from Java in the 260-character buffer every name lands in.
struct JavaName {
  WCHAR text[kJavaPathChars] = {};
  JavaName(JNIEnv* env, jstring s) { JStringToWide(env, s, text, kJavaPathChars); }
  // The buffer is an array, so the pointer handed out is never null and the lookups below need no
  // null test for it. A JavaName written straight into a call lives until that full expression
  // ends, which covers the call; a pointer kept longer would dangle.
  operator const WCHAR*() const { return text; }
};

// Null stands both for a null handle and for a graph object without a builder; natives that answer
// the two differently ask HandleTo as well.
IGraphBuilder* BuilderOf(jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  return graph != nullptr ? graph->getGraphBuilder() : nullptr;
}

CComPtr<IBaseFilter> FindByName(IGraphBuilder* graph, const WCHAR* name) {
  CComPtr<IBaseFilter> filter;
  if (graph != nullptr) graph->FindFilterByName(name, &filter);
  return filter;
}

CComPtr<IPin> FindPinById(IBaseFilter* filter, const WCHAR* id) {
  CComPtr<IPin> pin;
  if (filter != nullptr) filter->FindPin(id, &pin);
  return pin;
}

void PrintGuid(const GUID& guid) {
  // StringFromGUID2 needs 39 characters: 36 for digits and hyphens, two braces and the terminator.
  // A shorter buffer would give no text.
  WCHAR text[48] = {};
  StringFromGUID2(guid, text, 48);
  AlwaysPrintW(text);
}

// The filter name a dump shows for a peer: the video grabber goes by the sink's name.
std::wstring PeerFilterName(IPin* peer) {
  PIN_INFO info = {};
  if (FAILED(peer->QueryPinInfo(&info))) return {};
  std::wstring name;
  if (info.pFilter != nullptr) {
    name = GetFilterName(info.pFilter);
    info.pFilter->Release();
  }
  return name == L"Grabber" ? L"zel_Sink" : name;
}

// Prints one connected pin with its peer and media type; an unconnected pin prints nothing, as
// ConnectedTo then fails.
void DumpPin(IPin* pin) {
  CComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return;
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return;
  // Only dir and achName are used from here on, and both are copies inside the struct, so the
  // filter reference that QueryPinInfo added can go at once.
  if (info.pFilter != nullptr) info.pFilter->Release();
  PIN_INFO peerInfo = {};
  if (FAILED(peer->QueryPinInfo(&peerInfo))) return;
  if (peerInfo.pFilter != nullptr) peerInfo.pFilter->Release();
  AlwaysPrint(info.dir == PINDIR_INPUT ? "\nInput" : "\nOutput");
  AlwaysPrint("pin: ");
  AlwaysPrintW(info.achName);
  AlwaysPrint(" connected to ");
  AlwaysPrintW(PeerFilterName(peer).c_str());
  AlwaysPrint(", pin: ");
  AlwaysPrintW(peerInfo.achName);
  AlwaysPrint(",\nConnection media type:\n");
  AM_MEDIA_TYPE type = {};
  if (FAILED(pin->ConnectionMediaType(&type))) return;
  AlwaysPrint("major type: ");
  PrintGuid(type.majortype);
  AlwaysPrint("\nsub type: ");
  PrintGuid(type.subtype);
  AlwaysPrint("\nformat type: ");
  PrintGuid(type.formattype);
  AlwaysPrint("\n");
  AlwaysPrint(RectangleLines(type).c_str());
  // RectangleLines reads the type, so the format block that ConnectionMediaType allocated is freed
  // only afterwards.
  FreeMediaType(type);
}

}  // namespace

extern "C" {

// Appends two strings for each filter, name then decimal address, so a graph of two filters gives
// four entries. JNI_FALSE is left for the null handle; a failed enumeration still answers JNI_TRUE
// with nothing added.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_getFilters(JNIEnv* env, jobject, jlong handle,
                                                                        jobject list) {
  IGraphBuilder* graph = BuilderOf(handle);
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return JNI_FALSE;
  if (graph == nullptr || list == nullptr) return JNI_TRUE;
  jclass listClass = env->GetObjectClass(list);
  jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
  env->DeleteLocalRef(listClass);
  if (add == nullptr) return JNI_TRUE;  // NoSuchMethodError is pending for Java to see
  CComPtr<IEnumFilters> walk;
  if (FAILED(graph->EnumFilters(&walk)) || walk == nullptr) return JNI_TRUE;
  walk->Reset();
  for (;;) {
    CComPtr<IBaseFilter> filter;
    ULONG fetched = 0;
    if (walk->Next(1, &filter, &fetched) != S_OK || fetched != 1 || filter == nullptr) break;
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    // QueryFilterInfo adds a reference to the graph; keeping it would stop the graph manager from
    // being freed.
    if (info.pGraph != nullptr) info.pGraph->Release();
    // The full address: a 64-bit value has up to 20 digits and a sign.
    char address[24];
    snprintf(address, sizeof address, "%lld", static_cast<long long>(reinterpret_cast<INT_PTR>(filter.p)));
    jstring name = WideToJString(env, info.achName);
    jstring number = env->NewStringUTF(address);
    if (name != nullptr && number != nullptr) {
      env->CallBooleanMethod(list, add, name);
      // Java methods must not be called with an exception pending, so the address is not added
      // when adding the name threw. DeleteLocalRef is still allowed then, and the loop ends after
      // it with the exception left for Java.
      if (!env->ExceptionCheck()) env->CallBooleanMethod(list, add, number);
    }
    if (name != nullptr) env->DeleteLocalRef(name);
    if (number != nullptr) env->DeleteLocalRef(number);
    if (env->ExceptionCheck()) break;
  }
  return JNI_TRUE;
}

JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSFiltergraph_addFilter(JNIEnv* env, jobject, jlong handle, jstring name,
                                                                    jstring clsid) {
  IGraphBuilder* graph = BuilderOf(handle);
  if (graph == nullptr) return -1;
  HandleTo<CDSFiltergraph>(handle)->ensureControlInterfaces();
  JavaName filterName(env, name);
  JavaName clsidText(env, clsid);
  return static_cast<jlong>(AddFilterByClsidString(graph, filterName, clsidText));
}

// Answers 0 for a null handle, -1 for a missing filter and otherwise its address. The address
// carries no reference, since the local pointer releases its own on return; it holds only while
// the graph keeps the filter.
JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSFiltergraph_findFilterByName(JNIEnv* env, jobject, jlong handle,
                                                                           jstring name) {
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return 0;
  CComPtr<IBaseFilter> filter = FindByName(BuilderOf(handle), JavaName(env, name));
  if (filter == nullptr) return -1;
  return static_cast<jlong>(reinterpret_cast<INT_PTR>(filter.p));
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_connect(JNIEnv* env, jobject, jlong handle, jstring f1,
                                                                 jstring p1, jstring f2, jstring p2, jboolean direct) {
  IGraphBuilder* graph = BuilderOf(handle);
  if (graph == nullptr) return -1;
  HRESULT hr = ConnectFiltersByName(graph, JavaName(env, f1), JavaName(env, p1), JavaName(env, f2), JavaName(env, p2),
                                    direct == JNI_TRUE);
  // VFW_E_NO_TYPES means the pins did not join but rendering the first one worked; Java sees it as
  // -2. Other values pass unchanged, such as 0 for S_OK, -10 for no filter and -13 for no pin,
  // while -1 means there was no builder.
  return hr == VFW_E_NO_TYPES ? -2 : static_cast<jint>(hr);
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeRemoveFilter(JNIEnv* env, jobject, jlong handle,
                                                                                jstring name) {
  CDSFiltergraph* g = HandleTo<CDSFiltergraph>(handle);
  if (g == nullptr || g->getGraphBuilder() == nullptr) return JNI_FALSE;
  // The stop comes before the lookup, so an unknown name also leaves the graph stopped; unlike
  // reloadFilter, nothing here starts it again.
  g->stopGraph();
  CComPtr<IBaseFilter> filter = FindByName(g->getGraphBuilder(), JavaName(env, name));
  if (filter == nullptr) return JNI_FALSE;
  return SUCCEEDED(g->getGraphBuilder()->RemoveFilter(filter)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_reloadFilter(JNIEnv* env, jobject, jlong handle,
                                                                          jstring name) {
  CDSFiltergraph* g = HandleTo<CDSFiltergraph>(handle);
  if (g == nullptr || g->getGraphBuilder() == nullptr) return JNI_FALSE;
  IGraphBuilder* graph = g->getGraphBuilder();
  // Read before stopGraph, which sets the state to stopped and makes getRate answer 0. A graph
  // running at 1.0 gives 1.0 here; read later, the final play would get 0 and pause it.
  const float rate = g->getRate();
  g->stopGraph();
  HRESULT hr = E_FAIL;
  CComPtr<IBaseFilter> filter = FindByName(graph, JavaName(env, name));
  if (filter != nullptr) {
    // Collects the output pins that feed the filter. This must come before RemoveFilter, which
    // breaks the connections, and the smart pointers keep the pins alive until they are rendered.
    std::vector<CComPtr<IPin>> upstream;
    CComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins != nullptr) {
      for (;;) {
        CComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer)) &&
            peer != nullptr) {
          upstream.push_back(peer);
        }
      }
    }
    hr = graph->RemoveFilter(filter);
    // Rendering each feeding pin lets the graph manager build a new path from it, which may use a
    // different filter. hr ends as the last Render's result, or as the removal's when no input was
    // connected.
    for (auto& pin : upstream) hr = graph->Render(pin);
  }
  // The earlier run state comes back whatever the steps gave, also for an unknown name.
  g->play(rate);  // a rate of 0 pauses: the graph was not running
  return SUCCEEDED(hr) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_setFilterParameter(JNIEnv* env, jobject, jlong handle,
                                                                            jstring filter, jstring role,
                                                                            jstring path) {
  IGraphBuilder* graph = BuilderOf(handle);
  if (graph == nullptr) return -1;
  return SetFilterFile(graph, JavaName(env, filter), JavaName(env, role), JavaName(env, path));
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFilter_disconnectPin(JNIEnv* env, jobject, jlong handle,
                                                                      jstring filter, jstring pin) {
  // A null handle, an unknown filter and an unknown pin each travel down this chain as a null
  // pointer and end in the one test below.
  CComPtr<IPin> p = FindPinById(FindByName(BuilderOf(handle), JavaName(env, filter)), JavaName(env, pin));
  if (p == nullptr) return JNI_FALSE;
  // Disconnect answers S_FALSE for a pin that was not connected, and that counts as success.
  return SUCCEEDED(p->Disconnect()) ? JNI_TRUE : JNI_FALSE;
}

// Differs from connect in two ways: pins are looked up with GetPinByName instead of FindPin, and a
// failed connection is only reported, with no Render as a second try. The unnamed int is not used.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFilter_connectDownstreamPin(JNIEnv* env, jobject, jlong handle,
                                                                             jstring f1, jstring p1, jint,
                                                                             jstring f2, jstring p2,
                                                                             jboolean direct) {
  IGraphBuilder* graph = BuilderOf(handle);
  if (graph == nullptr) return JNI_FALSE;
  CComPtr<IBaseFilter> upstream = FindByName(graph, JavaName(env, f1));
  if (upstream == nullptr) {
    DebugLine("cant find filter");
    return JNI_FALSE;
  }
  CComPtr<IPin> out;
  if (FAILED(GetPinByName(upstream, &out, JavaName(env, p1))) || out == nullptr) {
    DebugLine("cant find pin");
    return JNI_FALSE;
  }
  CComPtr<IBaseFilter> downstream = FindByName(graph, JavaName(env, f2));
  if (downstream == nullptr) {
    DebugLine("cant find ds filter");
    return JNI_FALSE;
  }
  CComPtr<IPin> in;
  if (FAILED(GetPinByName(downstream, &in, JavaName(env, p2))) || in == nullptr) {
    DebugLine("cant find ds pin");
    return JNI_FALSE;
  }
  HRESULT hr = direct == JNI_TRUE ? graph->ConnectDirect(out, in, nullptr) : graph->Connect(out, in);
  return SUCCEEDED(hr) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFilter_nativeRenderPin(JNIEnv* env, jobject, jlong handle,
                                                                        jstring filter, jstring pin) {
  // The null handle's answer is the byte the graph object's absence has always given.
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return static_cast<jboolean>(0xFF);
  IGraphBuilder* graph = BuilderOf(handle);
  CComPtr<IBaseFilter> f = FindByName(graph, JavaName(env, filter));
  if (f == nullptr) {
    // An unknown filter is a failure, not the lookup's HRESULT read as a boolean.
    AlwaysPrint("filter not found");
    return JNI_FALSE;
  }
  CComPtr<IPin> p = FindPinById(f, JavaName(env, pin));
  // An unknown pin id falls back on an unconnected output pin, so a caller can render a filter
  // without knowing its pin ids.
  if (p == nullptr && FAILED(GetUnconnectedPin(f, PINDIR_OUTPUT, &p))) return JNI_FALSE;
  // S_OK exactly: a partial render, which is a success code, is reported as JNI_FALSE.
  return graph->Render(p) == S_OK ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFilter_showFilterPropertyPage(JNIEnv* env, jobject, jlong handle,
                                                                               jstring filter) {
  CComPtr<IBaseFilter> f = FindByName(BuilderOf(handle), JavaName(env, filter));
  if (f == nullptr) return JNI_FALSE;
  return ShowFilterPropertyFrame(f) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFilter_dumpFilterInGraph(JNIEnv* env, jobject, jlong handle,
                                                                      jstring filter) {
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return;
  // Held in a variable because the name is used twice, for the lookup and for the heading.
  JavaName name(env, filter);
  CComPtr<IBaseFilter> f = FindByName(BuilderOf(handle), name);
  if (f == nullptr) {
    AlwaysPrint("filter not found\n");
    return;
  }
  AlwaysPrint("\ndumping: ");
  AlwaysPrintW(name);
  CComPtr<IEnumPins> pins;
  if (SUCCEEDED(f->EnumPins(&pins)) && pins != nullptr) {
    for (;;) {
      CComPtr<IPin> pin;
      ULONG fetched = 0;
      if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) break;
      DumpPin(pin);
    }
  }
  AlwaysPrint("\n_________________________\n");
}

}  // extern "C"
