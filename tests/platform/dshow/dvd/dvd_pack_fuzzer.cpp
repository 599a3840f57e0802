// libFuzzer entry for the DVD pack reader: any bytes as one pack; every packet found must lie
// inside them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dshow/filters/dvd/dvd_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly the bytes given, so a read past them is caught
  std::vector<zel_platform::DvdPesPacket> packets;
  zel_platform::ParseDvdPack(copy.data(), copy.size(), &packets);
  for (const auto& p : packets) {
    if (p.payload < copy.data() || p.payload + p.size > copy.data() + copy.size()) std::abort();
    volatile uint8_t sink = p.size > 0 ? p.payload[p.size - 1] : 0;
    (void)sink;
  }
  return 0;
}
