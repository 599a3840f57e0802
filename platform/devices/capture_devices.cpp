// capture_devices.cpp — the capture devices of the input categories (see capture_devices.h).
extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include "devices/capture_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "com/com_object.h"
#include "dshow/device_moniker.h"
#include "kernel/clock.h"

namespace zel_platform {

namespace {

// Builds the listings of the two input categories and keeps the table of virtual devices behind
// them. The providers, registered during static initialisation, gather the machine's own devices
// unless these are hidden, then append the virtual entries of their kind. Each entry carries a
// bind closure with its own copy of the spec, so it still binds after its row has left the table,
// while the script is shared by every copy. Adding, removing and looking up take TableLock(); the
// script's busy and lost flags are read and written under WaitLock() instead.
struct VirtualDevice {
  CaptureDeviceSpec spec;
  bool hasDevicePath = true;
};

// A function-local static is built on first use, so the table and its lock work even when called
// from another file's static initialiser.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
// In the order added; guarded by TableLock().
std::vector<VirtualDevice>& Table() {
  static std::vector<VirtualDevice> table;
  return table;
}

// Widens byte by byte without decoding, which keeps ASCII text such as a /dev path as it is.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

HRESULT BindCaptureSource(const CaptureDeviceSpec& spec, REFIID riid, void** ppv) {
  return BindNewFilter<CaptureSource>(riid, ppv, spec);
}

// The path is part of the display name even when hasPath is false; then only the devicePath
// property stays unset. The path "/dev/video0" gives the display name "@device:pnp:/dev/video0".
DeviceEntry EntryOf(const CaptureDeviceSpec& spec, const std::wstring& path, bool hasPath) {
  DeviceEntry e;
  e.displayName = L"@device:pnp:" + path;
  e.friendlyName = spec.friendlyName;
  if (hasPath) e.devicePath = path;
  e.clsidProperty = false;
  // This merit keeps the graph builder from picking a capture device by itself during intelligent
  // connection.
  e.merit = MERIT_DO_NOT_USE;
  // The flag is read at each bind, not at listing time, so an entry handed out earlier still sees
  // the device become busy or free.
  e.bind = [spec](REFIID riid, void** ppv) -> HRESULT {
    bool busy;
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      busy = spec.script->busy;
    }
    // A device another program holds cannot be bound.
    if (busy) {
      if (ppv != nullptr) *ppv = nullptr;
      return E_FAIL;
    }
    return BindCaptureSource(spec, riid, ppv);
  };
  return e;
}

// The frame sizes and rates a V4L2 camera offers in its first pixel format that FFmpeg reads.
std::vector<CaptureFormat> CameraFormats(const std::string& node) {
  std::vector<CaptureFormat> formats;
  int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
  // A node that cannot be opened yields an empty list, which Cameras() treats as no camera.
  if (fd < 0) return formats;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The driver ends an enumeration by failing the ioctl. The limit of 32 is tested in both loops
  // because the list runs on across pixel formats.
  for (desc.index = 0; formats.size() < 32 && ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    for (size.index = 0; formats.size() < 32 && ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      // Stepwise and continuous sizes describe a range, not single sizes, so nothing is taken from
      // them.
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      v4l2_frmivalenum ival{};
      ival.pixel_format = desc.pixelformat;
      ival.width = size.discrete.width;
      ival.height = size.discrete.height;
      // Only the first interval of a size is asked for; 30 stands when the driver gives no
      // discrete one.
      int fps = 30;
      if (ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0 && ival.type == V4L2_FRMIVAL_TYPE_DISCRETE &&
          ival.discrete.numerator > 0) {
        fps = static_cast<int>(ival.discrete.denominator / ival.discrete.numerator);
      }
      CaptureFormat f;
      f.width = static_cast<int>(size.discrete.width);
      f.height = static_cast<int>(size.discrete.height);
      // An interval is seconds per frame, so 1/30 gives 30. One of 2/1 divides to 0 and is raised
      // to 1, as the filter builds no media type for a rate of 0.
      f.fps = std::max(fps, 1);
      // Two pixel formats often offer the same size and rate, which would otherwise be listed
      // twice.
      const bool seen = std::any_of(formats.begin(), formats.end(), [&](const CaptureFormat& g) {
        return g.width == f.width && g.height == f.height && g.fps == f.fps;
      });
      if (!seen) formats.push_back(f);
    }
  }
  close(fd);
  return formats;
}

std::vector<DeviceEntry> Cameras() {
  std::vector<DeviceEntry> entries;
  std::error_code ec;
  std::vector<std::string> nodes;
  // With the error code overload an unreadable /dev gives an empty loop instead of an exception.
  for (const auto& d : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = d.path().filename().string();
    if (name.rfind("video", 0) == 0) nodes.push_back(d.path().string());
  }
  // Directory order is unspecified; sorting keeps the listing stable. It is by text, so video10
  // comes before video2.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    CaptureDeviceSpec spec;
    spec.formats = CameraFormats(node);
    if (spec.formats.empty()) continue;  // a node that captures nothing (metadata, output)
    // The node path is the fallback name, replaced below when the driver tells its card name.
    spec.friendlyName = Widen(node);
    v4l2_capability cap{};
    int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) {
      if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) spec.friendlyName = Widen(reinterpret_cast<const char*>(cap.card));
      close(fd);
    }
    spec.video = true;
    spec.inputFormat = "v4l2";
    spec.device = node;
    entries.push_back(EntryOf(spec, Widen(node), true));
  }
  return entries;
}

// The machine's sound sources as libavdevice lists them: PulseAudio's, else ALSA's.
std::vector<DeviceEntry> Microphones() {
  std::vector<DeviceEntry> entries;
  static std::once_flag registered;
  std::call_once(registered, [] { avdevice_register_all(); });
  for (const char* name : {"pulse", "alsa"}) {
    const AVInputFormat* input = av_find_input_format(name);
    if (input == nullptr) continue;
    AVDeviceInfoList* list = nullptr;
    if (avdevice_list_input_sources(input, nullptr, nullptr, &list) < 0 || list == nullptr) {
      avdevice_free_list_devices(&list);
      continue;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
      const AVDeviceInfo* d = list->devices[i];
      if (d == nullptr || d->device_name == nullptr) continue;
      // ALSA's list holds its plugins too (null, rate converters, the sound servers): only a
      // name bound to a sound card is a device that captures.
      if (std::string(name) == "alsa" && std::string(d->device_name).find("CARD=") == std::string::npos) continue;
      CaptureDeviceSpec spec;
      spec.video = false;
      spec.inputFormat = name;
      spec.device = d->device_name;
      spec.friendlyName = Widen(d->device_description != nullptr ? d->device_description : d->device_name);
      // The source is not asked for its formats: each one is offered as 44100 Hz stereo and mono.
      CaptureFormat stereo, mono;
      stereo.sampleRate = mono.sampleRate = 44100;
      stereo.channels = 2;
      mono.channels = 1;
      spec.formats = {stereo, mono};
      entries.push_back(EntryOf(spec, Widen(std::string(name) + ":" + d->device_name), true));
    }
    avdevice_free_list_devices(&list);
    if (!entries.empty()) break;  // with a sound server, its sources are the machine's
  }
  return entries;
}

std::vector<DeviceEntry> VirtualOf(bool video) {
  std::lock_guard<std::mutex> hold(TableLock());
  std::vector<DeviceEntry> entries;
  for (const auto& d : Table()) {
    if (d.spec.video != video) continue;
    // The friendly name alone makes the path unique, which holds because AddVirtualCaptureDevice
    // replaces a device of the same name.
    entries.push_back(EntryOf(d.spec, L"\\\\?\\zel#virtual#" + d.spec.friendlyName, d.hasDevicePath));
  }
  return entries;
}

// Atomic because the providers read it on the enumerating thread without a lock.
std::atomic<bool> machineDevicesHidden{false};

const int kVideoProvider = RegisterDeviceProvider(CLSID_VideoInputDeviceCategory, [] {
  std::vector<DeviceEntry> all;
  if (!machineDevicesHidden) all = Cameras();
  for (auto& e : VirtualOf(true)) all.push_back(std::move(e));
  return all;
});
const int kAudioProvider = RegisterDeviceProvider(CLSID_AudioInputDeviceCategory, [] {
  std::vector<DeviceEntry> all;
  if (!machineDevicesHidden) all = Microphones();
  for (auto& e : VirtualOf(false)) all.push_back(std::move(e));
  return all;
});

}  // namespace

// spec.device names the lavfi source here. With it empty, 640x480 at 30 gives
// "testsrc2=size=640x480:rate=30" plus a frame number in size 80 (480 / 6); below 48 rows the size
// stays at 8.
std::string VirtualWebcamUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f) {
  const std::string pattern = spec.device.empty() ? "testsrc2" : spec.device;
  return pattern + "=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) + ":rate=" +
         std::to_string(f.fps) + ",drawtext=text=%{n}:fontcolor=white:box=1:boxcolor=black:x=4:y=4:fontsize=" +
         std::to_string(std::max(f.height / 6, 8));
}

std::string VirtualNumberedWebcamUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f) {
  constexpr int kBits = 16;
  const std::string pattern = spec.device.empty() ? "testsrc2" : spec.device;
  const std::string band = std::to_string(std::max(f.height / 12, 8));
  std::string graph = pattern + "=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
                      ":rate=" + std::to_string(f.fps) + ",drawbox=x=0:y=0:w=" + std::to_string(f.width) + ":h=" + band +
                      ":color=black:t=fill";
  for (int cell = 0; cell < kBits; ++cell) {
    // Edges come from the product, not from a rounded cell width, so the cells leave no gaps and
    // the last one ends at the full width. A width of 100 gives edges 0, 6, 12, 18, 25 and so on
    // up to 100.
    const int x0 = cell * f.width / kBits, x1 = (cell + 1) * f.width / kBits;
    const int bit = kBits - 1 - cell;
    // White is drawn over the black band while the bit is set. For frame 5 the cells of bits 0 and
    // 2 are white and that of bit 1 is black; the number wraps at 65536.
    graph += ",drawbox=x=" + std::to_string(x0) + ":y=0:w=" + std::to_string(x1 - x0) + ":h=" + band +
             ":color=white:t=fill:enable='mod(floor(n/" + std::to_string(1 << bit) + "),2)'";
  }
  return graph;
}

// Blocks last a fiftieth of a second: 882 samples at 44100 Hz.
std::string VirtualMicrophoneUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f) {
  const std::string hz = spec.device.empty() ? "440" : spec.device;
  return "sine=frequency=" + hz + ":sample_rate=" + std::to_string(f.sampleRate) +
         ":samples_per_frame=" + std::to_string(std::max(f.sampleRate / 50, 1)) + ",aformat=sample_fmts=s16:channel_layouts=" +
         (f.channels == 1 ? "mono" : "stereo");
}

// Names are shared by both kinds, so adding a microphone with a webcam's name replaces the webcam.
// Filters already bound keep the old spec and script.
void AddVirtualCaptureDevice(CaptureDeviceSpec spec, bool hasDevicePath) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto& t = Table();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const VirtualDevice& d) { return d.spec.friendlyName == spec.friendlyName; }),
          t.end());
  t.push_back(VirtualDevice{std::move(spec), hasDevicePath});
}

bool RemoveVirtualCaptureDevice(const std::wstring& friendlyName) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto& t = Table();
  const size_t before = t.size();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const VirtualDevice& d) { return d.spec.friendlyName == friendlyName; }),
          t.end());
  return t.size() != before;
}

void RemoveAllVirtualCaptureDevices() {
  std::lock_guard<std::mutex> hold(TableLock());
  Table().clear();
}

std::shared_ptr<DeviceScript> VirtualDeviceScript(const std::wstring& friendlyName) {
  std::lock_guard<std::mutex> hold(TableLock());
  for (const auto& d : Table()) {
    if (d.spec.friendlyName == friendlyName) return d.spec.script;
  }
  return nullptr;
}

void SetMachineCaptureDevicesHidden(bool hidden) { machineDevicesHidden = hidden; }

bool SetVirtualDeviceLost(const std::wstring& friendlyName, bool lost) {
  std::shared_ptr<DeviceScript> script = VirtualDeviceScript(friendlyName);
  if (script == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    // Repeating the current state returns early, so filters report only real changes.
    if (script->lost == lost) return true;
    script->lost = lost;
  }
  NotifyWaiters();
  // The lock is held across the calls because a filter leaves the list under it before it is
  // destroyed, which keeps these raw pointers valid.
  std::lock_guard<std::mutex> hold(script->listenersLock);
  for (CaptureSource* f : script->listeners) f->OnLost(lost);
  return true;
}

}  // namespace zel_platform
