// dvd_fixtures.cpp — authoring the test disc of dvd_fixtures.h with the command-line tools.
#include "support/dvd_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace zel_test {

namespace {

// Bump when the disc changes, so an old cached one is not taken.
constexpr const char* kDiscVersion = "dvd-fixture-2";

// Single quotes keep the shell from interpreting the path. A quote inside it closes the string,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ownOutput: the command writes its standard output to a file itself; only its errors are logged.
bool Run(const std::string& command, const std::filesystem::path& log, std::string* error, bool ownOutput = false) {
  // The braces let the command keep its own output redirection while its errors go to the log.
  // Both forms append, so one log collects the output of successive commands.
  const std::string full = ownOutput ? "{ " + command + " ; } 2>>" + Quote(log) : command + " >>" + Quote(log) + " 2>&1";
  if (std::system(full.c_str()) != 0) {
    *error = "failed: " + command;
    return false;
  }
  return true;
}

// frames of 720x576 16:9 MPEG-2 with the frame numbers first..first+frames-1 as white and black
// cells across the top 48 rows, and two AC-3 tones.
std::string ClipCommand(const std::filesystem::path& out, int first, int frames, bool secondTone = true) {
  // Each cell is 45 pixels wide and shows one bit of the 16-bit frame number, the highest at the
  // left, white for 1. Frame 1000 (binary 0000001111101000) has cells 6 to 10 and 12 white,
  // counting from 0.
  std::ostringstream c;
  const double seconds = frames / 25.0;
  c << "ffmpeg -v error -y -f lavfi -i \"color=c=gray:s=720x576:r=25:d=" << seconds
    << ",format=yuv420p,geq=lum='if(lt(Y\\,48)\\,255*mod(floor((" << first
    << "+N)/pow(2\\,15-floor(X*16/W)))\\,2)\\,128)':cb=128:cr=128\""
    << " -f lavfi -i \"sine=f=440:r=48000:d=" << seconds << "\"";
  if (secondTone) c << " -f lavfi -i \"sine=f=880:r=48000:d=" << seconds << "\"";
  // The streams are mapped by hand because ffmpeg would otherwise pick a single audio stream.
  // Input 2 exists only with the second tone, so its map depends on the same flag.
  c << " -map 0:v -map 1:a" << (secondTone ? " -map 2:a" : "") << " -target pal-dvd -aspect 16:9 -b:v 5000k -ac 2 "
    << Quote(out);
  return c.str();
}

// Builds in a private work folder and gives the disc its final name as the last step. On failure
// the work folder stays, since the returned error points to the log in it.
DvdDisc Author() {
  DvdDisc disc;
  const char* base = std::getenv("ZEL_TEST_BINARY_DIR");
  const std::filesystem::path root =
      std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path().string()) / "fixtures";
  const std::filesystem::path done = root / kDiscVersion;
  std::error_code ec;
  // The final name is given by a rename of a finished disc, so finding this file there is enough
  // to take the cached one.
  if (std::filesystem::is_regular_file(done / "VIDEO_TS" / "VIDEO_TS.IFO", ec)) {
    disc.path = done;
    return disc;
  }
  std::filesystem::create_directories(root, ec);
  // The process id keeps concurrent runs apart, and leftovers under a reused id are removed next.
  // Lying under root, the folder can be published by a plain rename.
  const std::filesystem::path work = root / (std::string(kDiscVersion) + ".work." + std::to_string(getpid()));
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work, ec);
  const std::filesystem::path log = work / "log.txt";
  std::string error;
  // The chain stops at the first failing command, so error names that one.
  const bool made =
      Run(ClipCommand(work / "t1.mpg", 1000, 3 * kDvdFramesPerChapter), log, &error) &&
      Run(ClipCommand(work / "t2.mpg", 2000, 2 * kDvdFramesPerChapter), log, &error) &&
      Run(ClipCommand(work / "menu0.mpg", kDvdMenuFirstFrame, 50, false), log, &error) &&
      Run("convert -size 720x576 xc:none -fill '#ff0000' -draw 'rectangle 100,200 300,300' -draw 'rectangle "
          "400,200 600,300' PNG8:" + Quote(work / "hl.png"),
          log, &error) &&
      Run("convert -size 720x576 xc:none -fill '#00ff00' -draw 'rectangle 100,200 300,300' -draw 'rectangle "
          "400,200 600,300' PNG8:" + Quote(work / "sel.png"),
          log, &error);
  if (!made) {
    disc.error = error + " (see " + log.string() + ")";
    return disc;
  }
  {
    // The enclosing block closes both XML files, and so flushes them, before the tools read them.
    // The button rectangles must match the ones drawn into the two PNG files.
    std::ofstream spu(work / "spu.xml");
    spu << "<subpictures><stream><spu force=\"yes\" start=\"00:00:00.00\" highlight=\"" << (work / "hl.png").string()
        << "\" select=\"" << (work / "sel.png").string() << "\">\n"
        << "<button name=\"b1\" x0=\"100\" y0=\"200\" x1=\"300\" y1=\"300\" right=\"b2\"/>\n"
        << "<button name=\"b2\" x0=\"400\" y0=\"200\" x1=\"600\" y1=\"300\" left=\"b1\"/>\n"
        << "</spu></stream></subpictures>\n";
    std::ofstream xml(work / "dvd.xml");
    const std::string menu = (work / "menu.mpg").string();
    // The names tie these commands to the buttons in spu.xml. The post command returns to the
    // first cell, which makes the menu loop.
    const std::string buttons =
        "<button name=\"b1\">jump title 1;</button><button name=\"b2\">jump title 2;</button>"
        "<post>jump cell 1;</post>";
    // The chapter times assume 25 frames per chapter at 25 frames a second. Changing
    // kDvdFramesPerChapter means changing them too.
    xml << "<dvdauthor dest=\"" << (work / "disc").string() << "\" jumppad=\"yes\">\n"
        << " <vmgm><fpc>jump title 1;</fpc><menus><pgc entry=\"title\"><vob file=\"" << menu << "\"/>" << buttons
        << "</pgc></menus></vmgm>\n"
        << " <titleset><menus><pgc entry=\"root\"><vob file=\"" << menu << "\"/>" << buttons << "</pgc></menus>\n"
        << "  <titles>\n"
        << "   <pgc><vob file=\"" << (work / "t1.mpg").string()
        << "\" chapters=\"0,00:00:01.000,00:00:02.000\"/><post>call vmgm menu entry title;</post></pgc>\n"
        << "   <pgc><vob file=\"" << (work / "t2.mpg").string()
        << "\" chapters=\"0,00:00:01.000\"/><post>call vmgm menu entry title;</post></pgc>\n"
        << "  </titles></titleset>\n</dvdauthor>\n";
  }
  // spumux goes first because it writes the menu.mpg that dvd.xml refers to. It sends the video to
  // standard output, hence ownOutput; otherwise that redirection would be overridden by the log's.
  if (!Run("spumux -v 0 " + Quote(work / "spu.xml") + " <" + Quote(work / "menu0.mpg") + " >" +
               Quote(work / "menu.mpg"),
           log, &error, true) ||
      !Run("VIDEO_FORMAT=PAL dvdauthor -x " + Quote(work / "dvd.xml"), log, &error)) {
    disc.error = error + " (see " + log.string() + ")";
    return disc;
  }
  // Published whole or not at all; a process that published first wins and ours goes.
  std::filesystem::rename(work / "disc", done, ec);
  std::filesystem::remove_all(work, ec);
  // Tests for the disc instead of the rename's result: renaming onto another process's filled
  // folder fails, yet a usable disc is there.
  if (!std::filesystem::is_regular_file(done / "VIDEO_TS" / "VIDEO_TS.IFO", ec)) {
    disc.error = "the authored disc is missing at " + done.string();
    return disc;
  }
  disc.path = done;
  return disc;
}

// The folder's disc as a DVD-Video ISO image, published by a rename as the folder is.
DvdDisc Pack(const DvdDisc& folder) {
  DvdDisc image;
  if (!folder.ok()) {
    image.error = folder.error;
    return image;
  }
  const std::filesystem::path done = folder.path.string() + ".iso";
  std::error_code ec;
  if (std::filesystem::is_regular_file(done, ec)) {
    image.path = done;
    return image;
  }
  const std::filesystem::path work = folder.path.string() + ".iso.work." + std::to_string(getpid());
  const std::filesystem::path log = work.string() + ".log";
  std::string error;
  if (!Run("genisoimage -quiet -dvd-video -V ZEL_TEST -o " + Quote(work) + " " + Quote(folder.path), log, &error)) {
    image.error = error + " (see " + log.string() + ")";
    return image;
  }
  // Unlike with the folder, renaming a file replaces one already there, so a later process puts
  // its own image in place of the earlier one.
  std::filesystem::rename(work, done, ec);
  std::filesystem::remove(work, ec);
  // Reached only after a successful pack; on failure the log stays for the error message to refer
  // to.
  std::filesystem::remove(log, ec);
  if (!std::filesystem::is_regular_file(done, ec)) {
    image.error = "the packed image is missing at " + done.string();
    return image;
  }
  image.path = done;
  return image;
}

}  // namespace

// Calls TestDvdDisc inside its own call_once, which works because each function has a separate
// flag. A failure is kept as well: later calls in the process get the same error without another
// attempt.
const DvdDisc& TestDvdImage() {
  static std::once_flag once;
  static DvdDisc image;
  std::call_once(once, [] { image = Pack(TestDvdDisc()); });
  return image;
}

const DvdDisc& TestDvdDisc() {
  static std::once_flag once;
  static DvdDisc disc;
  std::call_once(once, [] { disc = Author(); });
  return disc;
}

}  // namespace zel_test
