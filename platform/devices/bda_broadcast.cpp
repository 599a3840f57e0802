// bda_broadcast.cpp — see bda_broadcast.h.
#include "devices/bda_broadcast.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace zel_platform {

namespace {

// Synthesises MPEG transport streams for a loaded broadcast and holds the state that the control
// functions and the virtual devices exchange. LoadBroadcast fills a map by frequency;
// TransportStreamAt looks a multiplex up there, has MakeTransportStream encode a flat picture and
// a sine tone for each service, and files the result beside it. The encoding steps work on their
// own objects and not on the shared state, so the mutex is free while they run. In the other
// direction the devices note submitted tunes and guide events here, and the control functions read
// them back. The event counters are atomics outside the mutex.
struct State {
  std::mutex lock;
  std::map<long, std::shared_ptr<const zel_control::Multiplex>> multiplexes;  // by frequency
  std::map<long, std::shared_ptr<const TransportStream>> streams;            // made so far
  std::vector<zel_control::BdaDevice> catalogue = zel_control::StandardBdaCatalogue();
  zel_control::TransportInfoSwitches switches;
  std::vector<zel_control::SubmittedTune> tunes;
};

State& S() {
  // The first call builds the state, and that runs StandardBdaCatalogue for the catalogue's
  // initial value. That function must therefore not call S() itself.
  static State* state = new State();  // never destroyed: streaming threads may outlive main
  return *state;
}

std::atomic<int> g_guideEvents{0};
// Raised when an event thread is about to start and lowered when it ends, so it is a level, while
// g_guideEvents is a running total.
std::atomic<int> g_pendingEvents{0};

constexpr int kWidth = 720, kHeight = 576, kFps = 25, kSampleRate = 48000;

// One service's two encoders and their streams in the multiplex.
struct ServiceEncoders {
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  // Both streams belong to the format context; the destructor leaves them alone and frees just the
  // encoders and frames.
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  // Running positions in each encoder's own time base: pictures sent and samples sent. They become
  // the pts of the next frame.
  int64_t frames = 0, samples = 0;
  // Carried from one sound frame to the next so the sine has no jump at a frame boundary.
  double phase = 0;
  int toneHz = 440;
  ~ServiceEncoders() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&picture);
    av_frame_free(&sound);
  }
};

// BT.601 studio range, as an MPEG-2 decoder reads it back.
void FillPicture(AVFrame* f, unsigned rgb) {
  const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // White 0xFFFFFF gives 16 + 219 = 235 and black gives 16; for a grey the chroma weights cancel
  // and u and v stay 128.
  const int y = static_cast<int>(std::lround(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256));
  const int u = static_cast<int>(std::lround(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256));
  const int v = static_cast<int>(std::lround(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256));
  // Row by row, because linesize may be wider than the picture. The chroma planes have half the
  // width and half the height in 4:2:0.
  for (int row = 0; row < f->height; ++row) memset(f->data[0] + row * f->linesize[0], y, f->width);
  for (int row = 0; row < f->height / 2; ++row) {
    memset(f->data[1] + row * f->linesize[1], u, f->width / 2);
    memset(f->data[2] + row * f->linesize[2], v, f->width / 2);
  }
}

// Sets up one service: two opened encoders, two streams in the multiplex, a program that ties them
// to the service id, and the frames that are reused for every send. It returns false at the first
// failure and leaves the half-built parts to their owners, ServiceEncoders and the format context,
// both of which cope with missing pieces.
bool OpenEncoders(AVFormatContext* oc, int sid, int index, ServiceEncoders* e) {
  const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (vc == nullptr || ac == nullptr) return false;
  e->video = avcodec_alloc_context3(vc);
  e->audio = avcodec_alloc_context3(ac);
  if (e->video == nullptr || e->audio == nullptr) return false;
  e->video->width = kWidth;
  e->video->height = kHeight;
  e->video->time_base = {1, kFps};
  e->video->framerate = {kFps, 1};
  e->video->pix_fmt = AV_PIX_FMT_YUV420P;
  e->video->gop_size = 12;
  // Without B-frames packets leave the encoder in display order.
  e->video->max_b_frames = 0;
  e->video->bit_rate = 2000000;
  // Selects constant quality, quantiser 2, through global_quality instead of steering towards the
  // bit rate.
  e->video->flags |= AV_CODEC_FLAG_QSCALE;
  e->video->global_quality = FF_QP2LAMBDA * 2;
  e->audio->sample_rate = kSampleRate;
  e->audio->sample_fmt = AV_SAMPLE_FMT_S16;
  e->audio->bit_rate = 128000;
  av_channel_layout_default(&e->audio->ch_layout, 2);
  e->audio->time_base = {1, kSampleRate};
  // Opening comes before the parameters are copied to the streams and before frame_size is read,
  // since the encoder settles those values when it opens.
  if (avcodec_open2(e->video, vc, nullptr) < 0 || avcodec_open2(e->audio, ac, nullptr) < 0) return false;
  e->videoStream = avformat_new_stream(oc, nullptr);
  e->audioStream = avformat_new_stream(oc, nullptr);
  if (e->videoStream == nullptr || e->audioStream == nullptr) return false;
  e->videoStream->id = ServiceVideoPid(index);
  e->audioStream->id = ServiceAudioPid(index);
  avcodec_parameters_from_context(e->videoStream->codecpar, e->video);
  avcodec_parameters_from_context(e->audioStream->codecpar, e->audio);
  // A hint to the muxer, which may choose another time base when the header is written; Drain
  // rescales for that reason.
  e->videoStream->time_base = e->video->time_base;
  e->audioStream->time_base = e->audio->time_base;
  AVProgram* program = av_new_program(oc, sid);
  if (program == nullptr) return false;
  av_program_add_stream_index(oc, sid, e->videoStream->index);
  av_program_add_stream_index(oc, sid, e->audioStream->index);
  e->picture = av_frame_alloc();
  e->sound = av_frame_alloc();
  if (e->picture == nullptr || e->sound == nullptr) return false;
  e->picture->format = AV_PIX_FMT_YUV420P;
  e->picture->width = kWidth;
  e->picture->height = kHeight;
  e->sound->format = AV_SAMPLE_FMT_S16;
  // MP2 takes a fixed 1152 samples per channel in a frame.
  e->sound->nb_samples = e->audio->frame_size;
  e->sound->sample_rate = kSampleRate;
  av_channel_layout_copy(&e->sound->ch_layout, &e->audio->ch_layout);
  if (av_frame_get_buffer(e->picture, 0) < 0 || av_frame_get_buffer(e->sound, 0) < 0) return false;
  FillPicture(e->picture, zel_control::ServiceColour(sid));
  e->toneHz = zel_control::ServiceToneHz(sid);
  return true;
}

// Sends one frame and writes whatever packets the encoder has ready; a null frame flushes it. A
// failed write doesn't stop the loop, but the result is false.
bool Drain(AVFormatContext* oc, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return false;
  bool ok = true;
  while (avcodec_receive_packet(codec, pkt) == 0) {
    // Uses the stream's time base as it stands after avformat_write_header, so Drain belongs after
    // the header.
    av_packet_rescale_ts(pkt, codec->time_base, stream->time_base);
    pkt->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves pkt blank for the next round. It also
    // orders the packets of the different streams by time.
    if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
  }
  av_packet_free(&pkt);
  return ok;
}

// Encodes the whole multiplex into memory. Failure at any step clears ok, which skips the
// remaining work but still runs the clean-up at the end; the result is then null.
std::shared_ptr<const TransportStream> MakeTransportStream(const zel_control::Multiplex& mux) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "mpegts", nullptr) < 0 || oc == nullptr) return nullptr;
  std::vector<std::unique_ptr<ServiceEncoders>> services;
  // The muxer writes into a growing memory buffer instead of a file.
  bool ok = avio_open_dyn_buf(&oc->pb) >= 0;
  for (size_t i = 0; ok && i < mux.services.size(); ++i) {
    services.push_back(std::make_unique<ServiceEncoders>());
    ok = OpenEncoders(oc, mux.services[i].sid, static_cast<int>(i), services.back().get());
  }
  ok = ok && !services.empty() && avformat_write_header(oc, nullptr) >= 0;
  // At least one second: streamSeconds 0 gives 25 pictures, 10 gives 250 and a duration of 10000
  // ms.
  const int64_t frames = static_cast<int64_t>(std::max(1, mux.streamSeconds)) * kFps;
  for (int64_t n = 0; ok && n < frames; ++n) {
    for (auto& e : services) {
      // The encoder may still hold a reference to the frame it was last given, so the buffer is
      // copied if it is shared.
      if (av_frame_make_writable(e->picture) < 0) ok = false;
      e->picture->pts = e->frames++;
      ok = ok && Drain(oc, e->video, e->videoStream, e->picture);
      // The sound up to the end of this picture.
      while (ok && e->samples < (n + 1) * kSampleRate / kFps) {
        if (av_frame_make_writable(e->sound) < 0) ok = false;
        auto* pcm = reinterpret_cast<int16_t*>(e->sound->data[0]);
        for (int s = 0; s < e->sound->nb_samples; ++s) {
          const auto v = static_cast<int16_t>(8000 * std::sin(e->phase));
          e->phase += 2 * M_PI * e->toneHz / kSampleRate;
          pcm[2 * s] = pcm[2 * s + 1] = v;
        }
        e->sound->pts = e->samples;
        e->samples += e->sound->nb_samples;
        ok = Drain(oc, e->audio, e->audioStream, e->sound);
      }
    }
  }
  for (auto& e : services) {
    if (!ok) break;
    ok = Drain(oc, e->video, e->videoStream, nullptr) && Drain(oc, e->audio, e->audioStream, nullptr);
  }
  if (ok) ok = av_write_trailer(oc) >= 0;
  uint8_t* data = nullptr;
  // Closing the buffer hands its memory over to data even after a failure, and av_free releases it
  // below.
  const int size = oc->pb != nullptr ? avio_close_dyn_buf(oc->pb, &data) : 0;
  // The I/O context is gone at this point, so the format context must not keep pointing at it.
  oc->pb = nullptr;
  services.clear();
  avformat_free_context(oc);
  std::shared_ptr<TransportStream> ts;
  if (ok && size > 0) {
    ts = std::make_shared<TransportStream>();
    ts->bytes.assign(data, data + size);
    ts->durationMs = frames * 1000 / kFps;
  }
  av_free(data);
  return ts;
}

}  // namespace

std::shared_ptr<const zel_control::Multiplex> MultiplexAt(long frequencyKHz) {
  // The lock covers just the lookup. The shared pointer keeps the multiplex alive if another
  // broadcast is loaded while the caller reads it.
  std::lock_guard<std::mutex> hold(S().lock);
  auto it = S().multiplexes.find(frequencyKHz);
  return it == S().multiplexes.end() ? nullptr : it->second;
}

int ServiceIndex(const zel_control::Multiplex& mux, long sid) {
  for (size_t i = 0; i < mux.services.size(); ++i) {
    if (mux.services[i].sid == sid) return static_cast<int>(i);
  }
  return -1;
}

// Returns the stored stream or makes one. Two threads asking at once may each make a stream;
// emplace keeps the first, and the other caller still gets its own. A failed attempt isn't stored,
// so the next call tries again.
std::shared_ptr<const TransportStream> TransportStreamAt(long frequencyKHz) {
  std::shared_ptr<const zel_control::Multiplex> mux;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().streams.find(frequencyKHz);
    if (it != S().streams.end()) return it->second;
    auto m = S().multiplexes.find(frequencyKHz);
    // A frequency without a network or without services has nothing to stream.
    if (m == S().multiplexes.end() || !m->second->network || m->second->services.empty()) return nullptr;
    mux = m->second;
  }
  std::shared_ptr<const TransportStream> made = MakeTransportStream(*mux);
  std::lock_guard<std::mutex> hold(S().lock);
  auto m = S().multiplexes.find(frequencyKHz);
  // A broadcast loaded meanwhile has its own streams.
  if (made != nullptr && m != S().multiplexes.end() && m->second == mux) S().streams.emplace(frequencyKHz, made);
  return made;
}

std::vector<zel_control::BdaDevice> BdaCatalogue() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().catalogue;
}

zel_control::TransportInfoSwitches TransportInfoSwitchesNow() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().switches;
}

void NoteSubmittedTune(const TuneValues& v) {
  zel_control::SubmittedTune t;
  t.dvb = v.dvb;
  t.atsc = v.atsc;
  t.hasLocator = v.hasLocator;
  t.onid = v.onid;
  t.tsid = v.tsid;
  t.sid = v.sid;
  t.channel = v.channel;
  t.minorChannel = v.minorChannel;
  t.frequency = v.frequency;
  t.bandwidth = v.bandwidth;
  t.symbolRate = v.symbolRate;
  t.physicalChannel = v.physicalChannel;
  t.innerFec = v.innerFec;
  t.innerFecRate = v.innerFecRate;
  t.outerFec = v.outerFec;
  t.outerFecRate = v.outerFecRate;
  t.modulation = v.modulation;
  // Taken after the copy is built, so the lock is held for the append alone. The log keeps
  // submission order and survives LoadBroadcast; ClearSubmittedTunes empties it.
  std::lock_guard<std::mutex> hold(S().lock);
  S().tunes.push_back(t);
}

void NoteGuideEventFired() { ++g_guideEvents; }
void NoteGuideEventPending(int change) { g_pendingEvents += change; }

}  // namespace zel_platform

namespace zel_control {

using zel_platform::S;

// Replaces multiplexes and streams under one lock, so a reader can't pair an old stream with a new
// multiplex. If two entries share a frequency, the later one wins. The catalogue, the switches and
// the tune log stay as they are.
void LoadBroadcast(const Broadcast& broadcast) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().multiplexes.clear();
  S().streams.clear();
  for (const Multiplex& m : broadcast.multiplexes) {
    S().multiplexes[m.frequencyKHz] = std::make_shared<const Multiplex>(m);
  }
}

// Must be called without the lock, which LoadBroadcast takes and which isn't recursive.
void ClearBroadcast() { LoadBroadcast(Broadcast()); }

unsigned ServiceColour(int sid) {
  static const unsigned kColours[] = {0xC02020, 0x20A020, 0x2040C0, 0xC0A020, 0xA020A0, 0x20A0A0, 0xE0E0E0};
  // The cast keeps the index in range for a negative id. Service 8 gives 8 % 7 = 1, the second
  // colour.
  return kColours[static_cast<unsigned>(sid) % (sizeof kColours / sizeof kColours[0])];
}

// Tones run from 300 to 1200 Hz in steps of 100; service 12 gives 300 + 100 * 2 = 500 Hz.
int ServiceToneHz(int sid) { return 300 + 100 * (static_cast<unsigned>(sid) % 10); }

void SetBdaCatalogue(const std::vector<BdaDevice>& devices) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().catalogue = devices;
}

// Pin types decide what can connect: the MPE filter's IP packets fit the IP sink, and both it and
// the information filter take sections. The order matters too, as a device's position becomes part
// of its display name.
std::vector<BdaDevice> StandardBdaCatalogue() {
  std::vector<BdaDevice> c(4);
  c[0].category = BdaCategory::NetworkTuner;
  c[0].name = L"Virtual BDA Tuner";
  c[0].input = BdaPinType::Antenna;
  c[0].output = BdaPinType::Transport;
  c[1].category = BdaCategory::ReceiverComponent;
  c[1].name = L"BDA MPE Filter";
  c[1].input = BdaPinType::Sections;
  c[1].output = BdaPinType::IpPackets;
  c[2].category = BdaCategory::TransportInformation;
  c[2].name = L"BDA MPEG2 Transport Information Filter";
  c[2].input = BdaPinType::Sections;
  c[2].output = BdaPinType::Nothing;
  c[3].category = BdaCategory::IpSink;
  c[3].name = L"BDA IP Sink";
  c[3].input = BdaPinType::IpPackets;
  c[3].output = BdaPinType::Nothing;
  return c;
}

void SetTransportInfoSwitches(const TransportInfoSwitches& switches) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().switches = switches;
}

std::vector<SubmittedTune> SubmittedTunes() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().tunes;
}

void ClearSubmittedTunes() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().tunes.clear();
}

// Counts events, not sink calls: one event told to three sinks adds one.
int GuideEventsFired() { return zel_platform::g_guideEvents.load(); }
int PendingGuideEvents() { return zel_platform::g_pendingEvents.load(); }

}  // namespace zel_control
