// The DVD pack reader: the PES packets and time stamps of packs written byte by byte, and
// packs cut, flipped or with lengths that point past their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dshow/filters/dvd/dvd_pack.h"

namespace {

using zel_platform::DvdPesPacket;
using zel_platform::DvdStreamKind;

// An MPEG-2 pack header (SCR 0, mux rate 10080 kbit/s, no stuffing).
std::vector<uint8_t> PackHeader() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8}; }

// A PES packet with an MPEG-2 header, a PTS when pts >= 0, and the payload.
void AppendPes(std::vector<uint8_t>* pack, uint8_t id, int64_t pts, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> header = {0x81, static_cast<uint8_t>(pts >= 0 ? 0x80 : 0), static_cast<uint8_t>(pts >= 0 ? 5 : 0)};
  if (pts >= 0) {
    header.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    header.push_back(static_cast<uint8_t>(pts >> 22));
    header.push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
    header.push_back(static_cast<uint8_t>(pts >> 7));
    header.push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
  }
  const size_t length = header.size() + payload.size();
  pack->insert(pack->end(), {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  pack->insert(pack->end(), header.begin(), header.end());
  pack->insert(pack->end(), payload.begin(), payload.end());
}

TEST(DvdPack, FindsEachStreamWithItsTimeAndPayload) {
  std::vector<uint8_t> pack = PackHeader();
  AppendPes(&pack, 0xE0, 0x1FFFFFFFFLL, {1, 2, 3});                   // video, the largest 33-bit time
  AppendPes(&pack, 0xBD, 90000, {0x81, 2, 0, 1, 0x0B, 0x77});         // AC-3 stream 1: 3 header bytes skipped
  AppendPes(&pack, 0xBD, -1, {0x21, 9, 9});                           // sub-picture stream 1
  AppendPes(&pack, 0xBE, -1, std::vector<uint8_t>(20, 0xFF));        // padding: not a packet
  std::vector<DvdPesPacket> packets;
  ASSERT_TRUE(zel_platform::ParseDvdPack(pack.data(), pack.size(), &packets));
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].kind, DvdStreamKind::kVideo);
  EXPECT_TRUE(packets[0].hasPts);
  EXPECT_EQ(packets[0].pts, 0x1FFFFFFFFLL);
  EXPECT_EQ(std::vector<uint8_t>(packets[0].payload, packets[0].payload + packets[0].size),
            (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(packets[1].kind, DvdStreamKind::kAc3);
  EXPECT_EQ(zel_platform::DvdStreamNumber(packets[1]), 1);
  EXPECT_EQ(packets[1].pts, 90000);
  EXPECT_EQ(std::vector<uint8_t>(packets[1].payload, packets[1].payload + packets[1].size),
            (std::vector<uint8_t>{0x0B, 0x77}));
  EXPECT_EQ(packets[2].kind, DvdStreamKind::kSubpicture);
  EXPECT_EQ(zel_platform::DvdStreamNumber(packets[2]), 1);
  EXPECT_FALSE(packets[2].hasPts);
  EXPECT_EQ(packets[2].size, 2u);
}

TEST(DvdPack, DamagedPacksGiveOnlyWhatIsWhole) {
  std::vector<uint8_t> good = PackHeader();
  AppendPes(&good, 0xE0, 3600, std::vector<uint8_t>(100, 7));
  AppendPes(&good, 0xBD, 3600, {0x80, 1, 0, 1, 5});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool pack;
    size_t packets;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", good, true, 2});
  cases.push_back({"cut in the second packet", std::vector<uint8_t>(good.begin(), good.end() - 2), true, 1});
  cases.push_back({"cut in the pack header", std::vector<uint8_t>(good.begin(), good.begin() + 10), false, 0});
  std::vector<uint8_t> huge = good;
  huge[14 + 4] = 0xFF;  // the video packet claims 65 kB
  huge[14 + 5] = 0xFF;
  cases.push_back({"length past the end", huge, true, 0});
  std::vector<uint8_t> header = good;
  header[14 + 8] = 0xF0;  // a PES header longer than its packet
  cases.push_back({"header past the packet", header, true, 1});
  std::vector<uint8_t> noCode = good;
  noCode[3] = 0xB3;
  cases.push_back({"no pack start code", noCode, false, 0});
  std::vector<uint8_t> stuffing = good;
  stuffing[13] = 0xFF;  // 7 stuffing bytes: the packets are no longer where the header says
  cases.push_back({"stuffing", stuffing, true, 0});
  cases.push_back({"empty", {}, false, 0});
  std::vector<uint8_t> ac3Short = PackHeader();
  AppendPes(&ac3Short, 0xBD, -1, {0x80, 1});  // the AC-3 sub-stream header is cut
  cases.push_back({"sub-stream header cut", ac3Short, true, 0});
  for (const Case& c : cases) {
    std::vector<DvdPesPacket> packets;
    EXPECT_EQ(zel_platform::ParseDvdPack(c.bytes.data(), c.bytes.size(), &packets), c.pack) << c.name;
    EXPECT_EQ(packets.size(), c.packets) << c.name;
    for (const DvdPesPacket& p : packets) {
      EXPECT_GE(p.payload, c.bytes.data()) << c.name;
      EXPECT_LE(p.payload + p.size, c.bytes.data() + c.bytes.size()) << c.name;
    }
  }
}

}  // namespace
