// live_stream.h — what the tests of the writer's sinks share: a graph that plays frames of a
// test source into a "WM ASF Writer" (Windows Media Video 8 at 32x16, 25 frames a second),
// FFmpeg decoding a stream from a URL or a file, and a bounded wait for a condition.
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

namespace zel_test {

constexpr auto kPatience = std::chrono::seconds(20);

// Waits (real time, bounded) until done() holds.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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

// What FFmpeg reads and decodes from an ASF stream, until it ends.
struct DecodedStream {
  bool opened = false;
  std::string container;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int frames = 0;
};

inline DecodedStream DecodeStream(const std::string& url) {
  DecodedStream out;
  AVFormatContext* fmt = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", "20000000", 0);  // microseconds: never wait for ever
  const int opened = avformat_open_input(&fmt, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return out;
  out.opened = avformat_find_stream_info(fmt, nullptr) >= 0;
  out.container = fmt->iformat->name;
  const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (out.opened && video >= 0) {
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    out.codec = par->codec_id;
    out.width = par->width;
    out.height = par->height;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoder = avcodec_alloc_context3(codec);
    if (codec == nullptr || avcodec_parameters_to_context(decoder, par) < 0 || avcodec_open2(decoder, codec, nullptr) < 0) {
      avcodec_free_context(&decoder);
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      ++out.frames;
      av_frame_unref(frame);
    }
  };
  while (decoder != nullptr && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == video && avcodec_send_packet(decoder, pkt) >= 0) drain();
    av_packet_unref(pkt);
  }
  if (decoder != nullptr) {
    avcodec_send_packet(decoder, nullptr);
    drain();
    avcodec_free_context(&decoder);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

}  // namespace zel_test
