// live_stream.h — what the tests of the writer's sinks share: a graph that plays frames of a
// test source into a "WM ASF Writer" (Windows Media Video 8 at 32x16, 25 frames a second); the
// stream clients and the bounded wait are in support/stream_client.h.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <dshowasf.h>
#include <servprov.h>
#include <uuids.h>
#include <wmsdk.h>

#include <gtest/gtest.h>

#include <atlbase.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/dshow/render/render_test_support.h"
#include "platform/dshow/source/source_graph.h"
#include "profile_text.h"
#include "support/stream_client.h"

namespace zel_test {

// Hands bytes to a sink as the writer does, in a buffer the sink allocated.
inline void FeedSink(IWMWriterSink* sink, HRESULT (IWMWriterSink::*call)(INSSBuffer*), const std::string& bytes) {
  ATL::CComPtr<INSSBuffer> buffer;
  ASSERT_EQ(sink->AllocateDataUnit(static_cast<DWORD>(bytes.size()), &buffer), S_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(buffer->GetBuffer(&data), S_OK);
  memcpy(data, bytes.data(), bytes.size());
  ASSERT_EQ(buffer->SetLength(static_cast<DWORD>(bytes.size())), S_OK);
  EXPECT_EQ((sink->*call)(buffer), S_OK);
}

struct WriterGraph {
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComPtr<IBaseFilter> writer;
  ATL::CComPtr<IWMWriterAdvanced2> advanced;

  // `frames` frames of the test source, connected straight to the writer's video input.
  void Build(int frames) {
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ASSERT_EQ(writer.CoCreateInstance(CLSID_WMAsfWriter), S_OK);
    VideoProfile video;
    video.fourcc = L"WMV2";
    video.width = 32;
    video.height = 16;
    video.frameTime = 400000;
    video.bitrate = 100000;
    ATL::CComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    ATL::CComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->LoadProfileByData(ProfileXml(&video, nullptr).c_str(), &profile), S_OK);
    ASSERT_EQ(ATL::CComQIPtr<IConfigAsfWriter>(writer)->ConfigureFilterUsingProfile(profile), S_OK);
    ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(frames, 32, 16));
    ASSERT_EQ(graph->AddFilter(source, L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer, L"WM ASF Writer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinsOf(source, PINDIR_OUTPUT).at(0), PinsOf(writer, PINDIR_INPUT).at(0), nullptr),
              S_OK);
    ASSERT_EQ(ATL::CComQIPtr<IServiceProvider>(writer)->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2,
                                                                     reinterpret_cast<void**>(&advanced)),
              S_OK);
  }

  // Runs the graph to its completion and stops it; whether it completed.
  bool Play() {
    ATL::CComQIPtr<IMediaControl> control(graph);
    ATL::CComQIPtr<IMediaEvent> events(graph);
    if (FAILED(control->Run())) return false;
    LONG code = 0;
    const bool completed = events->WaitForCompletion(30000, &code) == S_OK && code == EC_COMPLETE;
    control->Stop();
    return completed;
  }
};

}  // namespace zel_test
