// profile_text.h — Windows Media profile XML as the runtime writes it, built from the few
// values the tests vary: a video stream (four-character code, frame size, frame time, bit rate)
// and an audio stream (wave format tag, rate, channels, bytes per second), either one optional.
#pragma once

#include <string>

namespace zel_test {

struct VideoProfile {
  std::wstring fourcc = L"WMV2";
  int width = 320, height = 240;
  long long frameTime = 666667;  // 100 ns units
  int bitrate = 300000;
};

struct AudioProfile {
  int tag = 353;  // 0x161, the second Windows Media audio codec
  int rate = 44100, channels = 2;
  int bytesPerSecond = 8000;
  std::wstring codecData = L"008800000F0000000000";
};

inline std::wstring AudioStreamXml(const AudioProfile& a, int number) {
  wchar_t tag[16];
  swprintf(tag, 16, L"%08X", a.tag);
  return L"<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"" +
         std::to_wstring(number) + L"\" streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"" +
         std::to_wstring(a.bytesPerSecond * 8) +
         L"\" bufferwindow=\"-1\" reliabletransport=\"0\" decodercomplexity=\"\" rfc1766langid=\"en-us\">\n"
         L"  <wmmediatype subtype=\"{" + tag +
         L"-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\" btemporalcompression=\"0\" "
         L"lsamplesize=\"2973\">\n"
         L"    <waveformatex wFormatTag=\"" + std::to_wstring(a.tag) + L"\" nChannels=\"" +
         std::to_wstring(a.channels) +
         L"\" nSamplesPerSec=\"" + std::to_wstring(a.rate) + L"\" nAvgBytesPerSec=\"" +
         std::to_wstring(a.bytesPerSecond) + L"\" nBlockAlign=\"2973\" wBitsPerSample=\"16\" codecdata=\"" +
         a.codecData + L"\"/>\n  </wmmediatype>\n</streamconfig>\n";
}

inline std::wstring VideoStreamXml(const VideoProfile& v, int number) {
  const std::wstring w = std::to_wstring(v.width), h = std::to_wstring(v.height);
  std::wstring subtype;
  for (wchar_t c : v.fourcc) {
    wchar_t hex[4];
    swprintf(hex, 4, L"%02X", static_cast<unsigned>(c));
    subtype = hex + subtype;  // the code's first character is the lowest byte
  }
  return L"<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"" +
         std::to_wstring(number) + L"\" streamname=\"Video Stream\" inputname=\"Video409\" bitrate=\"" +
         std::to_wstring(v.bitrate) + L"\" bufferwindow=\"5000\" reliabletransport=\"0\">\n"
         L"  <videomediaprops maxkeyframespacing=\"80000000\" quality=\"75\"/>\n"
         L"  <wmmediatype subtype=\"{" + subtype +
         L"-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\" btemporalcompression=\"1\" lsamplesize=\"0\">\n"
         L"    <videoinfoheader dwbitrate=\"" + std::to_wstring(v.bitrate) +
         L"\" dwbiterrorrate=\"0\" avgtimeperframe=\"" + std::to_wstring(v.frameTime) + L"\">\n"
         L"      <rcsource left=\"0\" top=\"0\" right=\"" + w + L"\" bottom=\"" + h + L"\"/>\n"
         L"      <rctarget left=\"0\" top=\"0\" right=\"" + w + L"\" bottom=\"" + h + L"\"/>\n"
         L"      <bitmapinfoheader biwidth=\"" + w + L"\" biheight=\"" + h +
         L"\" biplanes=\"1\" bibitcount=\"24\" bicompression=\"" + v.fourcc +
         L"\" bisizeimage=\"0\" bixpelspermeter=\"0\" biypelspermeter=\"0\" biclrused=\"0\" biclrimportant=\"0\"/>\n"
         L"    </videoinfoheader>\n  </wmmediatype>\n</streamconfig>\n";
}

// A whole profile; a null stream is left out.
inline std::wstring ProfileXml(const VideoProfile* video, const AudioProfile* audio) {
  std::wstring text = L"<?xml version=\"1.0\"?>\n<!-- written by a test -->\n"
                      L"<profile version=\"589824\" storageformat=\"1\" name=\"Test &amp; profile\" "
                      L"description=\"made by the tests\">\n";
  int number = 1;
  if (audio != nullptr) text += AudioStreamXml(*audio, number++);
  if (video != nullptr) text += VideoStreamXml(*video, number++);
  return text + L"</profile>\n";
}

}  // namespace zel_test
