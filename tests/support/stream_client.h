// stream_client.h — the clients of a live stream that the tests of the network sink and of
// zel's network server share: FFmpeg decoding a stream from a URL (or a file) to its end, and a
// raw HTTP client on loopback that sends what a test writes and keeps what comes back. Every
// wait is bounded (kPatience, real time). Each object is used by one thread, but for count().
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <windows.h>

#include "support/loopback_socket.h"
#include "support/wait_for.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace zel_test {

// What FFmpeg reads and decodes from an ASF stream, until it ends.
struct DecodedStream {
  bool opened = false;
  std::string container;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int frames = 0;
  AVCodecID audio = AV_CODEC_ID_NONE;  // the codec of the best audio stream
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
  const int audio = out.opened ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
  if (audio >= 0) out.audio = fmt->streams[audio]->codecpar->codec_id;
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

// A loopback port nobody listens on right now, for a server to open.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int port = BindLoopback(fd, -1);
  close(fd);
  return port;
}

// A server on a loopback port that takes connections and never answers, until destroyed.
class SilentLoopbackServer {
 public:
  SilentLoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = BindLoopback(fd_, 4);
  }
  ~SilentLoopbackServer() { close(fd_); }
  SilentLoopbackServer(const SilentLoopbackServer&) = delete;
  SilentLoopbackServer& operator=(const SilentLoopbackServer&) = delete;

  int port() const { return port_; }  // 0 when it could not listen

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A raw HTTP client on loopback, from `from` (an address of 127.0.0.0/8).
class RawClient {
 public:
  explicit RawClient(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof local;
    connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
                 getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    address_ = local.sin_addr.s_addr;
    port_ = ntohs(local.sin_port);
  }
  ~RawClient() { close(fd_); }

  bool connected() const { return connected_; }
  DWORD address() const { return address_; }
  DWORD port() const { return port_; }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `bytes` more have come, the server closes, or the patience ends.
  std::string Read(size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (received_.size() < bytes && !closed_ && std::chrono::steady_clock::now() < until) ReadSome();
    return received_;
  }
  // Reads until the server closes the connection; true when it did.
  bool ReadToClose() {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!closed_ && std::chrono::steady_clock::now() < until) ReadSome();
    return closed_;
  }
  const std::string& received() const { return received_; }
  // Bytes received so far; any thread may ask while another reads.
  size_t count() const { return count_; }

 private:
  void ReadSome() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) return;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
    } else {
      received_.append(buffer, static_cast<size_t>(n));
      count_ += static_cast<size_t>(n);
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  DWORD address_ = 0, port_ = 0;
  std::string received_;
  std::atomic<size_t> count_{0};
};

// The status line of an HTTP response.
inline std::string StatusOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }

}  // namespace zel_test
