// tv_card.cpp — the virtual TV cards and their kernel-streaming devices (see tv_card.h).
#include "devices/tv_card.h"

#include <algorithm>
#include <cstdio>

#include "devices/capture_devices.h"
#include "devices/crossbar_filter.h"
#include "devices/tv_tuner.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

// Keeps the list of virtual TV cards and derives from a card's tuner and routes what its capture
// device shows, plays and captions. Adding a card lists it and registers a capture device whose
// callbacks hold the card and build FFmpeg lavfi source strings from its current state; three
// providers offer its crossbar, tuner and TV audio filters. CardsLock() guards the list and
// card->lock a card's state; where both are held, CardsLock() is taken first. The Routed and
// Locked functions expect the caller to hold card->lock.
std::mutex& CardsLock() {
  static std::mutex lock;
  return lock;
}
// In the order added; guarded by CardsLock().
std::vector<std::shared_ptr<TvCardState>>& Cards() {
  static std::vector<std::shared_ptr<TvCardState>> cards;
  return cards;
}

DeviceEntry KsEntry(const std::shared_ptr<TvCardState>& card, const std::wstring& what, const std::wstring& suffix,
                    std::function<HRESULT(REFIID, void**)> bind) {
  // For a card named Foo and the suffix tuner, the path ends in #Foo#tuner and the display name is
  // that path behind its prefix. Suffixes must differ within a card, or two devices would share a
  // path.
  DeviceEntry e;
  const std::wstring path = L"\\\\?\\zel#virtual#" + card->name + L"#" + suffix;
  e.displayName = L"@device:pnp:" + path;
  e.friendlyName = card->name + L" " + what;
  e.devicePath = path;
  e.clsidProperty = false;
  e.merit = MERIT_DO_NOT_USE;
  e.bind = std::move(bind);
  return e;
}

std::vector<DeviceEntry> Crossbars() {
  std::vector<DeviceEntry> entries;
  std::lock_guard<std::mutex> hold(CardsLock());
  for (const auto& card : Cards()) {
    size_t count;
    {
      std::lock_guard<std::mutex> state(card->lock);
      count = card->crossbars.size();
    }
    for (size_t i = 0; i < count; ++i) {
      // The name counts from 1 and the path from 0: the second crossbar is "Crossbar 2" with the
      // suffix crossbar1. The lambda holds the card, so an entry can still be bound after the card
      // has left the list.
      entries.push_back(KsEntry(card, i == 0 ? L"Crossbar" : L"Crossbar " + std::to_wstring(i + 1),
                                L"crossbar" + std::to_wstring(i), [card, i](REFIID riid, void** ppv) {
                                  return BindNewFilter<CrossbarFilter>(riid, ppv, card, i);
                                }));
    }
  }
  return entries;
}

std::vector<DeviceEntry> Tuners() {
  std::vector<DeviceEntry> entries;
  std::lock_guard<std::mutex> hold(CardsLock());
  for (const auto& card : Cards()) {
    if (!card->hasTuner) continue;
    entries.push_back(KsEntry(card, L"TV Tuner", L"tuner", [card](REFIID riid, void** ppv) {
      return BindNewFilter<TvTunerFilter>(riid, ppv, card);
    }));
  }
  return entries;
}

std::vector<DeviceEntry> TvAudios() {
  std::vector<DeviceEntry> entries;
  std::lock_guard<std::mutex> hold(CardsLock());
  for (const auto& card : Cards()) {
    if (!card->hasTuner || !card->hasTvAudio) continue;
    entries.push_back(KsEntry(card, L"TV Audio", L"tvaudio", [card](REFIID riid, void** ppv) {
      return BindNewFilter<TvAudioFilter>(riid, ppv, card);
    }));
  }
  return entries;
}

// Static initialisation registers the functions themselves, so each list is built from the cards
// present when its provider is called.
const int kCrossbarProvider = RegisterDeviceProvider(AM_KSCATEGORY_CROSSBAR, &Crossbars);
const int kTunerProvider = RegisterDeviceProvider(AM_KSCATEGORY_TVTUNER, &Tuners);
const int kTvAudioProvider = RegisterDeviceProvider(AM_KSCATEGORY_TVAUDIO, &TvAudios);

// What the front crossbar's video output shows, following a second crossbar in front of it.
enum class Picture { kNone, kStation, kNoSignal, kCamera };

// *input stays -1 unless a crossbar input is routed. It is an index into the crossbar where the
// walk ended, which is the second one when the front crossbar passes that one's picture on.
Picture RoutedPicture(const TvCardState& card, LONG* input) {
  *input = -1;
  if (card.crossbars.empty()) {
    if (!card.hasTuner) return Picture::kNone;
    return card.tuner.stations.count(card.tuner.channel) != 0 ? Picture::kStation : Picture::kNoSignal;
  }
  const CrossbarState* x = &card.crossbars[0];
  LONG out = FirstConnector(x->outputs, true);
  if (out < 0) return Picture::kNone;
  LONG in = x->routes[static_cast<size_t>(out)];
  // The in >= 0 test matters: an unrouted output holds -1, and UpstreamCrossbarInput also gives -1
  // when the front crossbar has no composite or S-Video input. Without the test the two would
  // match and the walk would go on to the second crossbar.
  if (card.crossbars.size() > 1 && in >= 0 && in == UpstreamCrossbarInput(card)) {
    x = &card.crossbars[1];
    out = FirstConnector(x->outputs, true);
    in = out < 0 ? -1 : x->routes[static_cast<size_t>(out)];
  }
  if (in < 0) return Picture::kNone;
  *input = in;
  const LONG type = x->inputs[static_cast<size_t>(in)].type;
  if (type == PhysConn_Video_Tuner) {
    if (!card.hasTuner) return Picture::kNone;
    return card.tuner.stations.count(card.tuner.channel) != 0 ? Picture::kStation : Picture::kNoSignal;
  }
  return IsVideoConnector(type) ? Picture::kCamera : Picture::kNone;
}

// What the front crossbar's audio output carries: the tuner's sound, another input's, none.
enum class Sound { kNone, kStation, kLine };

// Looks at the front crossbar only. A channel without a station is simply silent here, where
// RoutedPicture tells kNoSignal from kNone.
Sound RoutedSound(const TvCardState& card) {
  const bool station = card.hasTuner && card.tuner.stations.count(card.tuner.channel) != 0;
  if (card.crossbars.empty()) return station ? Sound::kStation : Sound::kNone;
  const CrossbarState& x = card.crossbars[0];
  const LONG out = FirstConnector(x.outputs, false);
  if (out < 0) return Sound::kNone;
  const LONG in = x.routes[static_cast<size_t>(out)];
  if (in < 0) return Sound::kNone;
  if (x.inputs[static_cast<size_t>(in)].type == PhysConn_Audio_Tuner) return station ? Sound::kStation : Sound::kNone;
  return IsVideoConnector(x.inputs[static_cast<size_t>(in)].type) ? Sound::kNone : Sound::kLine;
}

}  // namespace

REGPINMEDIUM WireMedium(const TvCardState& card, DWORD wire) {
  REGPINMEDIUM m{};
  m.clsMedium = card.medium;
  m.dw1 = wire;
  m.dw2 = 0;
  return m;
}

// A type of 0 accepts any connector of the wanted kind. For the pins audio line, composite,
// S-Video, asking for video gives 1, asking for S-Video gives 2, and a type not in the list gives
// -1.
LONG FirstConnector(const std::vector<CrossbarPinInfo>& pins, bool video, LONG type) {
  for (size_t i = 0; i < pins.size(); ++i) {
    if (IsVideoConnector(pins[i].type) != video) continue;
    if (type != 0 && pins[i].type != type) continue;
    return static_cast<LONG>(i);
  }
  return -1;
}

LONG UpstreamCrossbarInput(const TvCardState& card) {
  if (card.crossbars.size() < 2) return -1;
  const auto& inputs = card.crossbars[0].inputs;
  const LONG composite = FirstConnector(inputs, true, PhysConn_Video_Composite);
  return composite >= 0 ? composite : FirstConnector(inputs, true, PhysConn_Video_SVideo);
}

unsigned TvChannelColour(LONG channel) {
  const unsigned c = static_cast<unsigned>(channel);
  // Channel 5 gives red 185 (0xB9) and green 519 & 0xFF = 7, so 0xB90740. Both multipliers are
  // odd, so any 256 consecutive channels get different colours; unsigned arithmetic keeps the wrap
  // well defined.
  return ((c * 37u) & 0xFFu) << 16 | ((c * 91u + 64u) & 0xFFu) << 8 | 0x40u;
}

int TvChannelToneHz(LONG channel) { return 200 + 10 * static_cast<int>(channel); }

std::string TvSoundUrlLocked(const TvCardState& card, const CaptureFormat& f) {
  const std::string rate = std::to_string(f.sampleRate);
  // A block is 20 ms of sound: 44100 / 50 gives 882 samples. The floor of 1 keeps a rate below 50
  // from asking for empty blocks.
  const std::string block = std::to_string(std::max(f.sampleRate / 50, 1));
  std::string head;
  switch (RoutedSound(card)) {
    case Sound::kStation:
      head = "sine=frequency=" + std::to_string(TvChannelToneHz(card.tuner.channel)) + ":sample_rate=" + rate +
             ":samples_per_frame=" + block;
      break;
    case Sound::kLine:
      head = "sine=frequency=" + std::to_string(kTvLineToneHz) + ":sample_rate=" + rate + ":samples_per_frame=" + block;
      break;
    case Sound::kNone:
      head = "anullsrc=r=" + rate + ":n=" + block;
      break;
  }
  return head + ",aformat=sample_fmts=s16:channel_layouts=" + (f.channels == 1 ? "mono" : "stereo");
}

std::string TvPictureUrlLocked(const TvCardState& card, const CaptureFormat& f) {
  LONG input = -1;
  const Picture picture = RoutedPicture(card, &input);
  char head[64];
  // Goes in front of drawtext's %{n}, which expands to the frame number: channel 5 reads CH5-12 at
  // frame 12.
  std::string label;
  switch (picture) {
    case Picture::kStation:
      // Each head must end where an option can follow, with a colon after color's c option or the
      // equals sign of testsrc2, because size= is appended directly.
      std::snprintf(head, sizeof head, "color=c=0x%06X:", TvChannelColour(card.tuner.channel));
      label = "CH" + std::to_string(card.tuner.channel) + "-";
      break;
    case Picture::kNoSignal:
      std::snprintf(head, sizeof head, "color=c=black:");
      label = "CH" + std::to_string(card.tuner.channel) + "-";
      break;
    case Picture::kCamera:
      std::snprintf(head, sizeof head, "testsrc2=");
      label = "IN" + std::to_string(input) + "-";
      break;
    case Picture::kNone:
      std::snprintf(head, sizeof head, "color=c=black:");
      label = "NONE-";
      break;
  }
  // RGB from the start, so the plain colour reaches the pins exactly.
  return std::string(head) + "size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
         ":rate=" + std::to_string(f.fps) + ",format=rgb24,drawtext=text=" + label +
         "%{n}:fontcolor=white:box=1:boxcolor=black:x=4:y=4:fontsize=" + std::to_string(std::max(f.height / 8, 8));
}

void AddVirtualTvCard(std::shared_ptr<TvCardState> card, CaptureDeviceSpec capture) {
  // Drops a listed card of the same name first; otherwise VirtualTvCard would keep finding the
  // older one. It locks CardsLock() itself, so it has to run before that lock is taken below.
  RemoveVirtualTvCard(card->name);
  capture.friendlyName = card->name;
  capture.video = true;
  capture.inputFormat = "lavfi";
  capture.generated = true;
  // Shares ownership of the card, so a running capture keeps it alive after removal. It locks the
  // card itself, so the thread calling it must not hold card->lock.
  capture.liveUrl = [card](const CaptureFormat& f) {
    std::lock_guard<std::mutex> hold(card->lock);
    return TvPictureUrlLocked(*card, f);
  };
  capture.pictureGeneration = [card] {
    std::lock_guard<std::mutex> hold(card->lock);
    return card->generation;
  };
  // The capture filter's analog inputs: the front crossbar's outputs, or the tuner itself.
  {
    std::lock_guard<std::mutex> hold(card->lock);
    AnalogPinSpec video{L"Analog Video In", MEDIATYPE_AnalogVideo, WireMedium(*card, kWireDecoderVideo)};
    AnalogPinSpec audio{L"Analog Audio In", MEDIATYPE_AnalogAudio, WireMedium(*card, kWireDecoderAudio)};
    if (card->crossbars.empty()) {
      video.medium = WireMedium(*card, kWireTunerVideo);
      audio.medium = WireMedium(*card, card->hasTvAudio ? kWireTvAudioOut : kWireTunerAudio);
      capture.analogInputs = {video};
      if (card->hasTuner) capture.analogInputs.push_back(audio);
    } else {
      capture.analogInputs = {video};
      if (FirstConnector(card->crossbars[0].outputs, false) >= 0) capture.analogInputs.push_back(audio);
    }
  }
  // The blanking interval carries the station's captions: its channel.
  capture.dataLines = true;
  capture.captions = [card] {
    std::lock_guard<std::mutex> hold(card->lock);
    LONG input = -1;
    return RoutedPicture(*card, &input) == Picture::kStation ? "CH" + std::to_string(card->tuner.channel)
                                                              : std::string();
  };
  // The card's sound, on the capture filter's "Audio" pin.
  auto sound = std::make_shared<CaptureDeviceSpec>();
  sound->friendlyName = card->name;
  sound->video = false;
  sound->inputFormat = "lavfi";
  sound->generated = true;
  CaptureFormat stereo;
  stereo.sampleRate = 44100;
  stereo.channels = 2;
  sound->formats = {stereo};
  sound->liveUrl = [card](const CaptureFormat& f) {
    std::lock_guard<std::mutex> hold(card->lock);
    return TvSoundUrlLocked(*card, f);
  };
  // Copied before capture is moved away below; sound and picture then report the same
  // card->generation.
  sound->pictureGeneration = capture.pictureGeneration;
  capture.sound = sound;
  {
    std::lock_guard<std::mutex> hold(CardsLock());
    Cards().push_back(card);
  }
  AddVirtualCaptureDevice(std::move(capture), true);
}

bool RemoveVirtualTvCard(const std::wstring& name) {
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(CardsLock());
    auto& cards = Cards();
    const size_t before = cards.size();
    cards.erase(std::remove_if(cards.begin(), cards.end(), [&](const auto& c) { return c->name == name; }), cards.end());
    found = cards.size() != before;
  }
  // Runs after CardsLock() is released, and only if a card was listed, so a plain capture device
  // with this name is left alone.
  if (found) RemoveVirtualCaptureDevice(name);
  return found;
}

void RemoveAllVirtualTvCards() {
  std::vector<std::wstring> names;
  {
    std::lock_guard<std::mutex> hold(CardsLock());
    // The names are copied out first because RemoveVirtualTvCard takes CardsLock() itself and
    // erases from this same vector.
    for (const auto& c : Cards()) names.push_back(c->name);
  }
  for (const auto& n : names) RemoveVirtualTvCard(n);
}

std::shared_ptr<TvCardState> VirtualTvCard(const std::wstring& name) {
  std::lock_guard<std::mutex> hold(CardsLock());
  for (const auto& c : Cards()) {
    if (c->name == name) return c;
  }
  return nullptr;
}

}  // namespace zel_platform
