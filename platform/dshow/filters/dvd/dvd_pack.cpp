// dvd_pack.cpp — the pack and PES reader of dvd_pack.h.
#include "dshow/filters/dvd/dvd_pack.h"

namespace zel_platform {

namespace {

inline bool StartCodeAt(const uint8_t* p, size_t left) { return left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The 33-bit time stamp of a PES header: 3 + 15 + 15 bits with marker bits between them.
int64_t ReadTimestamp(const uint8_t* p) {
  return (static_cast<int64_t>(p[0] & 0x0E) << 29) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] & 0xFE) << 14) | (static_cast<int64_t>(p[3]) << 7) | (p[4] >> 1);
}

// An MPEG-2 pack header is 14 bytes and its stuffing; MPEG-1's is 12.
size_t PackHeaderSize(const uint8_t* p, size_t size) {
  if (size < 12 || !StartCodeAt(p, size) || p[3] != 0xBA) return 0;
  if ((p[4] & 0xC0) == 0x40) {
    if (size < 14) return 0;
    const size_t total = 14 + (p[13] & 0x07);
    return total <= size ? total : 0;
  }
  return (p[4] & 0xF0) == 0x20 ? 12 : 0;
}

// Fills kind and substream, and moves the payload past the sub-stream header of private
// stream 1 (one id byte; AC-3 and DTS add three, LPCM six). False when the header is cut.
bool ClassifyPayload(DvdPesPacket* pkt) {
  const uint8_t id = pkt->streamId;
  if (id >= kPesVideoFirst && id <= kPesVideoLast) {
    pkt->kind = DvdStreamKind::kVideo;
    return true;
  }
  if (id >= 0xC0 && id <= 0xDF) {
    pkt->kind = DvdStreamKind::kMpegAudio;
    return true;
  }
  if (id != kPesPrivateStream1) return true;
  if (pkt->size < 1) return false;
  pkt->substream = pkt->payload[0];
  size_t skip = 1;
  if (pkt->substream >= 0x20 && pkt->substream <= 0x3F) {
    pkt->kind = DvdStreamKind::kSubpicture;
  } else if (pkt->substream >= 0x80 && pkt->substream <= 0x87) {
    pkt->kind = DvdStreamKind::kAc3;
    skip = 4;
  } else if (pkt->substream >= 0xA0 && pkt->substream <= 0xA7) {
    pkt->kind = DvdStreamKind::kLpcm;
    skip = 7;
  } else {
    skip = 1;
  }
  if (pkt->size < skip) return false;
  pkt->payload += skip;
  pkt->size -= skip;
  return true;
}

}  // namespace

bool ParseDvdPack(const uint8_t* data, size_t size, std::vector<DvdPesPacket>* packets) {
  packets->clear();
  if (data == nullptr) return false;
  size_t at = PackHeaderSize(data, size);
  if (at == 0) return false;
  while (at + 6 <= size && StartCodeAt(data + at, size - at)) {
    const uint8_t id = data[at + 3];
    if (id < 0xB9) break;  // not a PES or system start code: the rest is no packet
    const size_t length = (static_cast<size_t>(data[at + 4]) << 8) | data[at + 5];
    const size_t body = at + 6;
    if (body + length > size) break;  // cut by the end of the pack
    const size_t end = body + length;
    at = end;
    if (id == 0xBB || id == kPesPaddingStream) continue;  // system header, padding
    DvdPesPacket pkt;
    pkt.streamId = id;
    if (id == kPesPrivateStream2) {
      pkt.kind = DvdStreamKind::kNavigation;
      pkt.payload = data + body;
      pkt.size = length;
      packets->push_back(pkt);
      continue;
    }
    size_t payload = body;
    if (length >= 3 && (data[body] & 0xC0) == 0x80) {
      // MPEG-2 PES header: flags, header length, then the optional fields.
      const size_t headerLength = data[body + 2];
      if (3 + headerLength > length) continue;
      if ((data[body + 1] & 0x80) != 0 && headerLength >= 5) {
        pkt.hasPts = true;
        pkt.pts = ReadTimestamp(data + body + 3);
      }
      payload = body + 3 + headerLength;
    } else {
      // MPEG-1 PES header: stuffing, an optional buffer size, then the time stamps.
      while (payload < end && data[payload] == 0xFF) ++payload;
      if (payload < end && (data[payload] & 0xC0) == 0x40) payload += 2;
      if (payload < end && (data[payload] & 0xE0) == 0x20) {
        if (payload + 5 > end) continue;
        pkt.hasPts = true;
        pkt.pts = ReadTimestamp(data + payload);
        payload += (data[payload] & 0xF0) == 0x30 ? 10 : 5;
      } else if (payload < end && data[payload] == 0x0F) {
        ++payload;
      }
      if (payload > end) continue;
    }
    pkt.payload = data + payload;
    pkt.size = end - payload;
    if (!ClassifyPayload(&pkt)) continue;
    packets->push_back(pkt);
  }
  return true;
}

}  // namespace zel_platform
