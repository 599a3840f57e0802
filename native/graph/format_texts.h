// format_texts.h — the short texts through which Java sees pins and formats: a pin's
// description lines, a capture capability's format text, an audio encoder's output format, and
// the rectangle lines of a connection dump.
//
// Pure functions over media types and pins handed in (which stay the caller's); no state, no
// lock, any thread. Every text fits the 48-byte buffer it stands for (at most 47 characters),
// and nothing is read past a media type's cbFormat: a block too short for the fields a text
// shows gives the no-format text or no text, as each function says.
#pragma once

#include <dshow.h>
#include <mmreg.h>
#include <windows.h>

#include <string>
#include <vector>

// Longest format text: what a 48-byte buffer holds with its terminator.
constexpr size_t kFormatTextMax = 47;
// The text of a capability without a usable format block.
extern const char kNoFormatText[];

// "%4i,%4i,%4i,%4i,%4i,%4i," with the major type and subtype codes and the width, height,
// planes and bit count of the block read as a VIDEOINFOHEADER. kNoFormatText without a block
// that holds the bitmap header's first fields (64 bytes), or for a major type without a code.
std::string VideoCapabilityText(const AM_MEDIA_TYPE& type);

// "%4i,%4i,%4i,%4i,%4i,%4i" with the codes, channels, rate, bytes per second and bits per
// sample; kNoFormatText without a block. False (no text) when the format type is not
// FORMAT_WaveFormatEx or the block is too short for the WAVEFORMATEX fields shown.
bool AudioCapabilityText(const AM_MEDIA_TYPE& type, std::string* text);

// The WAVEFORMATEX of an audio type when its block holds the fields up to wBitsPerSample.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type);

// "%5i Hz,%2i bits,%2i ch, %i bps": rate, bits, channels and bytes per second.
std::string AudioEncoderFormatText(const WAVEFORMATEX& format);

// Whether an audio encoder's output format fits limits {sample rate, maximum bits per sample,
// minimum channels}: subtypes -1 and 155 must have that rate, MP3 (158) a rate the limit is a
// whole multiple of (never a rate of 0), the others any rate.
bool AudioEncoderFormatFits(int subtypeCode, const WAVEFORMATEX& format, const int limits[3]);

// The "   format: ..." line and the rcSource / rcTarget lines of a connection dump for the
// four video format types, each opening with the two rectangles; only the format line when the
// block is shorter than the rectangles; nothing for other format types.
std::string RectangleLines(const AM_MEDIA_TYPE& type);

// The description lines of a pin: "pin", "unknown type", its name, its id, "1" input / "0"
// output, then, when it offers IAMStreamConfig with a readable count other than 1, "formats"
// and one text per capability of a video (128-byte) or audio (52-byte) capability structure.
// False when the pin's information cannot be read (nothing added).
bool DescribePin(IPin* pin, std::vector<std::wstring>* lines);
