// dvd_fixtures.h — a small DVD-Video disc (a folder holding VIDEO_TS) authored by the tests: FFmpeg
// makes the MPEG-2 clips with AC-3 sound, ImageMagick and spumux the menu's buttons, dvdauthor
// the disc. Made once per build tree and kept (under ZEL_TEST_BINARY_DIR, else the temp
// folder), so suites and processes share it; a process that loses the race to publish it uses
// the winner's.
//
// The disc, PAL 720 x 576 at 16:9, 25 frames a second:
//  - first play jumps to title 1;
//  - title 1: 3 chapters of 1 s; title 2: 2 chapters of 1 s; both end in the title menu;
//  - the title menu (video manager) and the root menu (title set): 2 s of looping video with
//    two buttons, button 1 at x 100-300 and button 2 at x 400-600 (y 200-300), jumping to
//    titles 1 and 2; left and right move between them;
//  - every frame has its number drawn across the top band (media_fixtures.h, FrameNumberOf):
//    title t frame n (from 0) is t * 1000 + n, the menus' frames 3000 + n;
//  - the titles have two AC-3 streams of stereo sine tones, 440 Hz (stream 0) and 880 Hz
//    (stream 1); the menus one, of 440 Hz.
// TestDvdImage is the same disc packed into an ISO image (genisoimage), cached beside it.
// Any thread; the first call does the work.
#pragma once

#include <filesystem>
#include <string>

namespace zel_test {

struct DvdDisc {
  std::filesystem::path path;  // the folder that holds VIDEO_TS, or the image
  std::string error;           // why there is none
  bool ok() const { return error.empty(); }
};

constexpr int kDvdFramesPerChapter = 25;
constexpr int kDvdMenuFirstFrame = 3000;
inline int DvdFrameNumber(int title, int frameInTitle) { return title * 1000 + frameInTitle; }

const DvdDisc& TestDvdDisc();
const DvdDisc& TestDvdImage();

}  // namespace zel_test
