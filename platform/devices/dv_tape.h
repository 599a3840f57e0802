// dv_tape.h — a DV cassette and the transport of the deck that holds it, and the DV frames
// the virtual camcorders are made of.
//
// A tape is a real DV stream: a list of whole DIF frames (144,000 bytes for 625/50, 120,000
// for 525/60), loaded from a DV or DV-in-AVI file through FFmpeg's demuxers or made by
// DvFrameMaker with FFmpeg's DV encoder and DV muxer (a test picture whose top band carries
// the frame's index as 16 black or white cells, most significant first, and a 1 kHz tone).
//
// The transport moves the tape's position on the platform clock: the position is an anchor
// (frame, clock time) and a speed (frames per frame time: 1 playing, +-10 winding, 0 else),
// so no thread has to tick it. Frames written to the tape go at the position, which then
// moves on by one.
//
// Owned by shared_ptr: the control surface, the device table and every live device filter
// share one. Any thread; one mutex guards the frames and the transport.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;

namespace zel_platform {

using DvFrame = std::vector<uint8_t>;

constexpr size_t kDvFrameBytes625 = 144000;
constexpr size_t kDvFrameBytes525 = 120000;
// 100 ns units per frame of each system.
constexpr int64_t kDvFrameTime625 = 400000;
constexpr int64_t kDvFrameTime525 = 333667;

// Whether a whole DIF frame is of the 625/50 system (the DSF bit of its header block).
bool DvFrameIs625(const DvFrame& frame);

// Encodes numbered DV frames, one at a time, with their audio.
class DvFrameMaker {
 public:
  explicit DvFrameMaker(bool pal);
  ~DvFrameMaker();
  DvFrameMaker(const DvFrameMaker&) = delete;
  DvFrameMaker& operator=(const DvFrameMaker&) = delete;

  // Frame `index` (its number drawn in, the tone continuing from the frame before); false
  // with the reason when FFmpeg cannot make it.
  bool Make(int64_t index, DvFrame* out, std::string* error);

 private:
  bool Open(std::string* error);
  void Close();
  static int CollectBytes(void* opaque, uint8_t* buf, int size);

  bool pal_;
  bool opened_ = false;
  AVCodecContext* video_ = nullptr;
  AVFormatContext* mux_ = nullptr;
  AVFrame* picture_ = nullptr;
  int64_t samplesWritten_ = 0;
  int64_t made_ = 0;  // frames made so far
  std::vector<uint8_t> pending_;  // muxed bytes not yet a whole frame
  std::vector<DvFrame> ready_;
};

// Reads every DV frame of a file (raw DV, or DV in AVI as one interleaved stream or as a DV
// video stream); false with the reason when the file holds none or cannot be read.
bool ReadDvFile(const std::string& path, std::vector<DvFrame>* frames, bool* pal, std::string* error);

class DvTape {
 public:
  DvTape(bool pal, std::vector<DvFrame> frames);

  bool Pal() const { return pal_; }
  int64_t FrameTime() const { return pal_ ? kDvFrameTime625 : kDvFrameTime525; }

  // Transport. Mode codes are IAMExtTransport's; modes that move nothing are only recorded.
  void SetMode(long mode);
  long Mode();
  // The frame under the head now (clamped to the tape).
  int64_t Position();
  void Seek(int64_t frame);

  // The frame at `index`; false past the end.
  bool FrameAt(int64_t index, DvFrame* out);
  // Clock time at which the tape, moving as now, reaches frame `index`; INT64_MAX when it
  // does not move forward.
  int64_t TimeOfFrame(int64_t index);
  int64_t FrameCount();
  std::vector<DvFrame> Frames();
  // Writes a frame at the position (replacing the one there or lengthening the tape) and
  // moves the position on by one.
  void Write(const DvFrame& frame);

 private:
  int64_t PositionLocked(int64_t now) const;
  void Reanchor(int64_t now, double speed);

  const bool pal_;
  std::mutex lock_;  // guards everything below
  std::vector<DvFrame> frames_;
  long mode_;
  double anchorFrame_ = 0;
  int64_t anchorTime_ = 0;
  double speed_ = 0;
};

}  // namespace zel_platform
