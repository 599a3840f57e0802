// tv_card.h — the virtual analog TV card: its capture filter (the one capture source filter, in
// the video input category, whose picture, and sound on its "Audio" pin, follow the card's
// routing and tuning), and the filters in front of it, each a device of its own kernel-streaming category: one or two
// crossbars (AM_KSCATEGORY_CROSSBAR), the TV tuner (AM_KSCATEGORY_TVTUNER) and the TV audio
// decoder (AM_KSCATEGORY_TVAUDIO). Their analog pins carry the card's mediums, so the capture
// graph builder joins them in front of the capture filter.
//
// The state of one card (routes, tuner, sound, scripted failures and the calls seen) is shared
// by every filter bound from it, as a card's registers are; its mutex guards it. Filters read
// and change it on the application's threads; the capture filter's streaming thread reads the
// picture generation and URL. The table of cards has its own mutex; the device providers read
// it on the enumerating thread.
#pragma once

#include <dshow.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devices/capture_source.h"

namespace zel_platform {

struct CrossbarPinInfo {
  LONG type = 0;      // PhysicalConnectorType
  LONG related = -1;  // the related pin on the same side (a picture's sound), -1 none
};

// A Route call as the card saw it: what was asked, the crossbar filter's state then, the answer.
struct RouteCall {
  LONG output = 0, input = 0;
  FILTER_STATE state = State_Stopped;
  HRESULT result = S_OK;
};

struct CrossbarState {
  std::vector<CrossbarPinInfo> inputs, outputs;
  std::vector<LONG> routes;                 // per output: the input routed to it, -1 none
  std::set<std::pair<LONG, LONG>> refused;  // (output, input) the hardware cannot route
  std::vector<RouteCall> calls;
};

struct TunerState {
  LONG channel = 2, minChannel = 2, maxChannel = 69;
  LONG country = 1, tuningSpace = 0;
  LONG standard = AnalogVideo_PAL_B;
  LONG standards = AnalogVideo_PAL_B | AnalogVideo_PAL_G | AnalogVideo_PAL_I | AnalogVideo_NTSC_M;
  TunerInputType inputType = TunerInputCable;
  std::set<LONG> stations;  // channels that carry a signal
  int autoTunes = 0, stored = 0;
};

struct TvCardState {
  std::wstring name;
  GUID medium{};  // the card's wiring: each connection is the medium {medium, wire, 0}
  bool hasTuner = true, hasTvAudio = true;

  std::mutex lock;  // guards everything below
  std::vector<CrossbarState> crossbars;  // [0] in front of the capture filter, [1] in front of [0]
  TunerState tuner;
  LONG audioMode = AMTVAUDIO_MODE_STEREO;
  LONG audioModes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
  std::set<std::string> failing;  // interface methods scripted to fail ("Route", "get_CountryCode" ...)
  unsigned generation = 0;        // bumped whenever the picture changes

  bool Fails(const char* call) const { return failing.count(call) != 0; }  // under lock
};

// The wires of a card, as the dw1 of its mediums.
enum TvWire : DWORD {
  kWireTunerVideo = 1,
  kWireTunerAudio = 2,
  kWireTvAudioOut = 3,
  kWireUpstreamCrossbar = 4,
  kWireDecoderVideo = 5,
  kWireDecoderAudio = 6,
  kWireUnconnected = 0x100,  // + a pin's own number: a connector nothing in the card feeds
};
REGPINMEDIUM WireMedium(const TvCardState& card, DWORD wire);

inline bool IsVideoConnector(LONG type) { return type < PhysConn_Audio_Tuner; }
// The first pin of the list of that kind (video or audio) and, when given, that type; -1 none.
LONG FirstConnector(const std::vector<CrossbarPinInfo>& pins, bool video, LONG type = 0);
// The input of the front crossbar that the second crossbar feeds; -1 without one.
LONG UpstreamCrossbarInput(const TvCardState& card);

// The plain colour of a station's picture (0xRRGGBB): tests tell channels apart by it.
unsigned TvChannelColour(LONG channel);
// The lavfi graph of the card's picture now (card.lock held by the caller).
std::string TvPictureUrlLocked(const TvCardState& card, const CaptureFormat& f);
// The card's sound: a station's tone (TvChannelToneHz), kTvLineToneHz from the line input,
// silence without a station or nothing routed (card.lock held by the caller).
constexpr int kTvLineToneHz = 1000;
int TvChannelToneHz(LONG channel);
std::string TvSoundUrlLocked(const TvCardState& card, const CaptureFormat& f);

// Adds a card (replacing one of the same name): the capture filter described by `capture` and
// the filters in front of it. Removing takes all of them out of their categories.
void AddVirtualTvCard(std::shared_ptr<TvCardState> card, CaptureDeviceSpec capture);
bool RemoveVirtualTvCard(const std::wstring& name);
void RemoveAllVirtualTvCards();
std::shared_ptr<TvCardState> VirtualTvCard(const std::wstring& name);

}  // namespace zel_platform
