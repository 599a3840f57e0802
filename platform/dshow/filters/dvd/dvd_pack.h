// dvd_pack.h — reading one 2048-byte DVD pack: the pack header, then the PES packets inside it,
// each with its stream (video, MPEG audio, private stream 1 with its sub-stream: AC-3,
// sub-picture, LPCM ...), its presentation time when it carries one, and its payload.
//
// The navigator routes packs to its outputs by what ParseDvdPack finds; the DVD decoders take
// the elementary stream back out of the packs they receive. Every field is bounded by the
// pack: a length that runs past it ends the parse with what was whole.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel_platform {

constexpr size_t kDvdPackSize = 2048;

// Stream ids of the PES packets a DVD carries.
constexpr uint8_t kPesPrivateStream1 = 0xBD;
constexpr uint8_t kPesPaddingStream = 0xBE;
constexpr uint8_t kPesPrivateStream2 = 0xBF;  // the navigation packets (PCI, DSI)
constexpr uint8_t kPesVideoFirst = 0xE0;
constexpr uint8_t kPesVideoLast = 0xEF;

// What kind of elementary stream a PES packet belongs to.
enum class DvdStreamKind { kOther, kVideo, kAc3, kSubpicture, kLpcm, kMpegAudio, kNavigation };

struct DvdPesPacket {
  uint8_t streamId = 0;
  uint8_t substream = 0;  // private stream 1 only: 0x20-0x3F sub-picture, 0x80-0x87 AC-3 ...
  DvdStreamKind kind = DvdStreamKind::kOther;
  bool hasPts = false;
  int64_t pts = 0;  // 90 kHz
  const uint8_t* payload = nullptr;  // the elementary stream bytes (sub-stream headers skipped)
  size_t size = 0;
};

// The PES packets of the pack at data; false when it is no pack (no pack start code, a header
// longer than the data). Packets cut by the end of the data are left out.
bool ParseDvdPack(const uint8_t* data, size_t size, std::vector<DvdPesPacket>* packets);

// The stream number within its kind (0 for the first AC-3 or sub-picture stream ...).
inline int DvdStreamNumber(const DvdPesPacket& p) {
  switch (p.kind) {
    case DvdStreamKind::kVideo:
      return p.streamId - kPesVideoFirst;
    case DvdStreamKind::kAc3:
      return p.substream - 0x80;
    case DvdStreamKind::kSubpicture:
      return p.substream - 0x20;
    case DvdStreamKind::kLpcm:
      return p.substream - 0xA0;
    case DvdStreamKind::kMpegAudio:
      return p.streamId - 0xC0;
    default:
      return 0;
  }
}

}  // namespace zel_platform
