// GDI from many threads at once: each copier moves frames through a bitmap and a window of its
// own while other threads make and delete DCs, bitmaps and windows, and handles go stale under
// threads still using them. Run under ThreadSanitizer too, where it checks the locking itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "control/desktop.h"
#include "desktop_fixture.h"

using namespace desktop_test;

namespace {

constexpr int kW = 32, kH = 16;
constexpr int kCopiers = 4, kChurners = 2, kRounds = 150;

// A frame no other copier or round writes: 32-bit top-down, fourth byte 0.
std::vector<uint8_t> Frame(int copier, int round) {
  std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 4, 0);
  for (int i = 0; i < kW * kH; ++i) {
    f[i * 4 + 0] = static_cast<uint8_t>(copier * 61 + i);
    f[i * 4 + 1] = static_cast<uint8_t>(round);
    f[i * 4 + 2] = static_cast<uint8_t>(copier + 1);
  }
  return f;
}

// The first pixel (x, y) where the window does not show the frame, or "" when it all does.
std::string WindowMismatch(HWND hwnd, const std::vector<uint8_t>& frame) {
  zel_control::Pixels px;
  if (!zel_control::WindowPixels(hwnd, &px)) return "window gone";
  if (px.width != kW || px.height != kH) return "size " + std::to_string(px.width) + "x" + std::to_string(px.height);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = frame.data() + (static_cast<size_t>(y) * kW + x) * 4;
      const uint32_t want = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      if (px.At(x, y) != want) return std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

// Makes and deletes every kind of object, and a window with a DC, round after round.
void Churn(int rounds) {
  for (int r = 0; r < rounds; ++r) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = DibInfo(kW, kH, 24, r % 2 == 0);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC screen = GetDC(nullptr);
    HBITMAP ddb = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, dib);
    SelectObject(dc, ddb);  // lets the section go
    HWND w = CreateWindowExW(0, RecordingClass(), L"churn", WS_POPUP | WS_VISIBLE, r % 50, 0, kW, kH, nullptr,
                             nullptr, nullptr, nullptr);
    HDC wdc = GetDC(w);
    BitBlt(wdc, 0, 0, kW, kH, dc, 0, 0, SRCCOPY);
    ReleaseDC(w, wdc);
    DestroyWindow(w);
    SelectObject(dc, old);
    DeleteObject(ddb);
    DeleteObject(dib);
    DeleteDC(dc);
  }
}

TEST(GdiThreadsTest, CopiesIntoOwnBitmapsAndWindowsStayWholeWhileOthersMakeAndDeleteObjects) {
  RecordingClass();  // registered once, before the threads
  const zel_control::GdiObjectCounts before = zel_control::GdiObjects();
  std::vector<std::string> faults(kCopiers);
  std::vector<std::thread> threads;
  for (int c = 0; c < kCopiers; ++c) {
    threads.emplace_back([c, &faults] {
      // The path of a frame: SetDIBits into the bitmap, GetBitmapBits out of it, and the same
      // bitmap blitted into the copier's own window.
      HWND window = CreateWindowExW(0, RecordingClass(), L"copier", WS_POPUP | WS_VISIBLE, 10 * c, 10, kW, kH,
                                    nullptr, nullptr, nullptr, nullptr);
      HDC screen = GetDC(nullptr);
      HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
      ReleaseDC(nullptr, screen);
      HDC memory = CreateCompatibleDC(nullptr);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      HDC windowDc = GetDC(window);
      if (window == nullptr || bitmap == nullptr || previous == nullptr || windowDc == nullptr) {
        faults[c] = "setup failed";
        return;
      }
      BITMAPINFO info = DibInfo(kW, kH, 32, true);
      std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
      for (int r = 0; r < kRounds && faults[c].empty(); ++r) {
        const std::vector<uint8_t> frame = Frame(c, r);
        const std::string at = "round " + std::to_string(r) + ": ";
        if (SetDIBits(nullptr, bitmap, 0, kH, frame.data(), &info, DIB_RGB_COLORS) != kH) {
          faults[c] = at + "SetDIBits";
        } else if (GetBitmapBits(bitmap, static_cast<LONG>(out.size()), out.data()) !=
                       static_cast<LONG>(out.size()) || out != frame) {
          faults[c] = at + "GetBitmapBits read another picture";
        } else if (!BitBlt(windowDc, 0, 0, kW, kH, memory, 0, 0, SRCCOPY)) {
          faults[c] = at + "BitBlt";
        } else if (const std::string m = WindowMismatch(window, frame); !m.empty()) {
          faults[c] = at + "window differs at " + m;
        }
      }
      ReleaseDC(window, windowDc);
      SelectObject(memory, previous);
      DeleteDC(memory);
      DeleteObject(bitmap);
      DestroyWindow(window);
    });
  }
  for (int t = 0; t < kChurners; ++t) threads.emplace_back([] { Churn(kRounds); });
  for (auto& t : threads) t.join();
  for (int c = 0; c < kCopiers; ++c) EXPECT_EQ(faults[c], "") << "copier " << c;
  const zel_control::GdiObjectCounts after = zel_control::GdiObjects();
  EXPECT_EQ(after.bitmaps, before.bitmaps);
  EXPECT_EQ(after.dcs, before.dcs);
}

TEST(GdiThreadsTest, AHandleDeletedWhileOthersUseItIsRefusedNeverFollowed) {
  RecordingClass();
  const zel_control::GdiObjectCounts before = zel_control::GdiObjects();
  std::atomic<HBITMAP> bitmap{nullptr};
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, wrongAnswers{0}, served{0};
  constexpr int kUsers = 2;

  // Makes and publishes a bitmap and a window, lets the users take a few turns with them, and
  // deletes them while the users go on with the handles they hold.
  std::thread owner([&] {
    BITMAPINFO info = DibInfo(kW, kH, 32, true);
    for (int r = 0; r < kRounds; ++r) {
      HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
      HWND w = CreateWindowExW(0, RecordingClass(), L"stale", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                               nullptr, nullptr);
      bitmap = b;
      window = w;
      // kUsers + 1 turns ended: one user took a whole turn with these handles.
      const int start = looks;
      while (looks - start <= kUsers) std::this_thread::yield();
      DestroyWindow(w);
      // A bitmap is not deleted while a user has it selected: wait for it to be let go.
      while (!DeleteObject(b)) std::this_thread::yield();
    }
    done = true;
  });
  // Every call on a handle that may be gone answers in full or refuses it.
  auto user = [&] {
    BITMAPINFO info = DibInfo(kW, kH, 32, true);
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4, 0x5A);
    HDC memory = CreateCompatibleDC(nullptr);
    while (!done) {
      const HBITMAP b = bitmap;
      const HWND w = window;
      const int set = SetDIBits(nullptr, b, 0, kH, pixels.data(), &info, DIB_RGB_COLORS);
      const LONG got = GetBitmapBits(b, static_cast<LONG>(pixels.size()), pixels.data());
      if (set == kH && got == static_cast<LONG>(pixels.size())) ++served;
      else if ((set != 0 && set != kH) || (got != 0 && got != static_cast<LONG>(pixels.size()))) ++wrongAnswers;
      HGDIOBJ old = SelectObject(memory, b);
      if (HDC wdc = w != nullptr ? GetDC(w) : nullptr) {
        // The window may be gone by now: the blit then fails, and the DC is still released.
        if (old != nullptr) BitBlt(wdc, 0, 0, kW, kH, memory, 0, 0, SRCCOPY);
        if (ReleaseDC(w, wdc) != 1) ++wrongAnswers;
      }
      if (old != nullptr) SelectObject(memory, old);
      ++looks;
    }
    DeleteDC(memory);
  };
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) users.emplace_back(user);
  owner.join();
  for (auto& u : users) u.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_GT(served.load(), 0);
  // Nothing stays behind: every bitmap was deleted once let go, every DC released.
  const zel_control::GdiObjectCounts after = zel_control::GdiObjects();
  EXPECT_EQ(after.bitmaps, before.bitmaps);
  EXPECT_EQ(after.dcs, before.dcs);
  // And once deleted, a handle is refused for good.
  SetLastError(0);
  EXPECT_EQ(GetBitmapBits(bitmap.load(), 4, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
