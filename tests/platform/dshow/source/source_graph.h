// source_graph.h — a playback graph built by hand for the source tests: File Source (Async) ->
// a splitter -> (a decoder for compressed streams) -> one TestSink per stream, in a
// CLSID_FilterGraph graph with every pin connected directly.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_sink.h"

namespace zel_test {

// Builds and runs a graph whose filters are chosen by the test and not by the graph manager. Build
// connects source and splitter, then makes one PlayedStream for each output pin the splitter
// shows; RunToEnd plays them, and the tests read the samples from the sinks. Both use fatal
// assertions, which leave just the function they stand in, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE. COM must be initialised before Build and until the SourceGraph is gone.
inline std::vector<ATL::CComPtr<IPin>> PinsOf(IBaseFilter* f, PIN_DIRECTION dir) {
  std::vector<ATL::CComPtr<IPin>> pins;
  ATL::CComPtr<IEnumPins> e;
  // An empty list stands for failure too; callers take pins with at(0), which throws on it.
  if (FAILED(f->EnumPins(&e))) return pins;
  for (;;) {
    ATL::CComPtr<IPin> p;
    ULONG n = 0;
    if (e->Next(1, &p, &n) != S_OK) break;
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == dir) pins.push_back(p);
  }
  return pins;
}

inline std::wstring PinName(IPin* p) {
  PIN_INFO info{};
  p->QueryPinInfo(&info);
  // QueryPinInfo adds a reference to the filter it returns, which has to be given back.
  if (info.pFilter != nullptr) info.pFilter->Release();
  return info.achName;
}

inline CMediaType ConnectionType(IPin* p) {
  AM_MEDIA_TYPE mt{};
  CMediaType out;
  if (SUCCEEDED(p->ConnectionMediaType(&mt))) {
    out = mt;
    // The format block was allocated for the caller, and out holds its own copy by now. An
    // unconnected pin yields a default CMediaType.
    FreeMediaType(mt);
  }
  return out;
}

// Threads of this process right now.
inline int ThreadCount() {
  // The kernel lists one numbered directory per thread here, so names starting with a dot are left
  // out. If the directory cannot be opened the count is 0.
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

// Compressed streams need a decoder between the splitter and the sink.
inline bool IsUncompressed(const CMediaType& mt) {
  return IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_RGB24) || IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_RGB32) ||
         IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_PCM) || IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_IEEE_FLOAT);
}

struct PlayedStream {
  ATL::CComPtr<IPin> splitterPin;
  CMediaType splitterType;  // what the splitter offers
  // Null when the splitter feeds the sink directly.
  ATL::CComPtr<IBaseFilter> decoder;
  ATL::CComPtr<IBaseFilter> sinkFilter;
  TestSink* sink = nullptr;  // owned by sinkFilter
  bool video = false;
};

class SourceGraph {
 public:
  // decode: put the platform's decoders behind compressed streams.
  void Build(const std::filesystem::path& file, const CLSID& splitterClsid, bool decode) {
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    control = graph;
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(source.CoCreateInstance(CLSID_AsyncReader), S_OK);
    ATL::CComQIPtr<IFileSourceFilter> load(source);
    ASSERT_EQ(load->Load(file.wstring().c_str(), nullptr), S_OK);
    ASSERT_EQ(graph->AddFilter(source, file.wstring().c_str()), S_OK);
    ASSERT_EQ(splitter.CoCreateInstance(splitterClsid), S_OK);
    ASSERT_EQ(graph->AddFilter(splitter, L"Splitter"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinsOf(source, PINDIR_OUTPUT).at(0), PinsOf(splitter, PINDIR_INPUT).at(0), nullptr),
              S_OK);
    // The outputs are listed after the input is connected, since the splitter has none without a
    // source.
    for (auto& out : PinsOf(splitter, PINDIR_OUTPUT)) {
      PlayedStream s;
      s.splitterPin = out;
      ATL::CComPtr<IEnumMediaTypes> types;
      ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
      AM_MEDIA_TYPE* mt = nullptr;
      ULONG n = 0;
      ASSERT_EQ(types->Next(1, &mt, &n), S_OK);
      s.splitterType = *mt;
      // The enumerator allocated this type for the caller; splitterType keeps a copy.
      DeleteMediaType(mt);
      // Whatever is not video is handled as audio from here on.
      s.video = IsEqualGUID(*s.splitterType.Type(), MEDIATYPE_Video);
      ATL::CComPtr<IPin> upstream = out;
      if (decode && !IsUncompressed(s.splitterType)) {
        ASSERT_EQ(s.decoder.CoCreateInstance(s.video ? CLSID_MediaVideoDecoder : CLSID_MediaAudioDecoder), S_OK);
        ASSERT_EQ(graph->AddFilter(s.decoder, s.video ? L"Video Decoder" : L"Audio Decoder"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(out, PinsOf(s.decoder, PINDIR_INPUT).at(0), nullptr), S_OK);
        upstream = PinsOf(s.decoder, PINDIR_OUTPUT).at(0);
      }
      s.sinkFilter = TestSink::Create(GUID_NULL, &s.sink);
      ASSERT_EQ(graph->AddFilter(s.sinkFilter, s.video ? L"Video Sink" : L"Audio Sink"), S_OK);
      ASSERT_EQ(graph->ConnectDirect(upstream, s.sink->Input(), nullptr), S_OK);
      // The copy shares the sink filter's reference, so its plain sink pointer stays valid after s
      // is gone.
      streams.push_back(s);
    }
  }

  PlayedStream* Stream(bool video) {
    for (auto& s : streams) {
      if (s.video == video) return &s;
    }
    // Null when the file has no such stream. A pointer returned above is valid until streams
    // changes.
    return nullptr;
  }

  // Runs to the end of every stream.
  void RunToEnd() {
    // Run may return S_FALSE while the graph is still changing state, so any success code will do.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (auto& s : streams) ASSERT_TRUE(s.sink->WaitForEndOfStream()) << "no end of stream";
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
  }

  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComQIPtr<IMediaControl> control;
  ATL::CComPtr<IBaseFilter> source, splitter;
  std::vector<PlayedStream> streams;
};

}  // namespace zel_test
