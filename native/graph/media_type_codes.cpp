#include "graph/media_type_codes.h"

#include <dshow.h>

#include <cstddef>
#include <cstdint>

namespace {

// The code is stored with its GUID, not derived from the position in the table. An entry can
// therefore stand out of numeric order, as I420 with code 30 does near the end of the subtypes.
struct Code {
  GUID guid;
  int code;
};

// The subtype pattern {XXXXXXXX-0000-0010-8000-00AA00389B71}: a FOURCC (first character in
// the lowest byte) or an audio format tag in the first field.
constexpr GUID TaggedGuid(uint32_t first) {
  return GUID{first, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The parameter type admits exactly four characters and the closing zero, so a literal of another
// length does not compile. Case matters: "dvsd" and "DVSD" give different bytes and so different
// GUIDs.
constexpr GUID Fourcc(const char (&c)[5]) {
  // Going through unsigned char keeps a character above 0x7F from sign-extending into the higher
  // bytes, and widening before the shift keeps the fourth character out of a signed int's sign
  // bit. "YUY2" has the bytes 59 55 59 32 and gives 0x32595559.
  return TaggedGuid(static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
                    static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
                    static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
                    static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24);
}

// The tag widens with zeros: 0x0055 becomes {00000055-0000-0010-8000-00AA00389B71}. Tag 0 still
// has the fixed tail, so it is a different key from GUID_NULL.
constexpr GUID AudioTag(uint16_t tag) { return TaggedGuid(tag); }

// Not constexpr: the SDK's GUIDs are constants of its libraries, known at load time only.
const Code kMajorTypes[] = {
    {MEDIATYPE_Video, 0},         {MEDIATYPE_Audio, 1},       {MEDIATYPE_Stream, 2},
    {MEDIATYPE_Interleaved, 3},   {MEDIATYPE_AUXLine21Data, 4}, {MEDIATYPE_Midi, 5},
    {MEDIATYPE_AnalogVideo, 6},   {MEDIATYPE_AnalogAudio, 7},
};

// Tested from the top; the first equal GUID decides. The order is part of the mapping.
const Code kSubtypes[] = {
    // RGB and packed video.
    {MEDIASUBTYPE_RGB4, 0},
    {MEDIASUBTYPE_RGB8, 1},
    {MEDIASUBTYPE_RGB565, 2},
    {MEDIASUBTYPE_RGB555, 3},
    {MEDIASUBTYPE_RGB24, 4},
    {MEDIASUBTYPE_RGB32, 5},
    {MEDIASUBTYPE_ARGB32, 6},
    {Fourcc("AYUV"), 7},
    {Fourcc("UYVY"), 8},
    {Fourcc("Y411"), 9},
    {Fourcc("Y41P"), 10},
    {Fourcc("Y211"), 11},
    {Fourcc("YUY2"), 12},
    {Fourcc("YVYU"), 13},
    {Fourcc("YUYV"), 14},
    // DV.
    {Fourcc("dvsl"), 15},
    {Fourcc("dvsd"), 16},
    {Fourcc("dvhd"), 17},
    {Fourcc("dv25"), 18},
    {Fourcc("dv50"), 19},
    {Fourcc("dvh1"), 20},
    // Containers.
    {MEDIASUBTYPE_Avi, 21},
    {MEDIASUBTYPE_Asf, 22},
    // MPEG-1.
    {MEDIASUBTYPE_MPEG1System, 40},
    {MEDIASUBTYPE_MPEG1VideoCD, 41},
    {MEDIASUBTYPE_MPEG1Packet, 42},
    {MEDIASUBTYPE_MPEG1Payload, 43},
    {MEDIASUBTYPE_MPEG1Video, 44},
    {MEDIASUBTYPE_MPEG1Audio, 45},
    {AudioTag(0x0050), 46},  // MPEG-1 audio payload
    // DVD and MPEG-2 elementary streams.
    {MEDIASUBTYPE_MPEG2_VIDEO, 60},
    {MEDIASUBTYPE_DOLBY_AC3, 61},
    {MEDIASUBTYPE_MPEG2_AUDIO, 62},
    {MEDIASUBTYPE_DVD_LPCM_AUDIO, 63},
    // PCM family.
    {AudioTag(0x0001), 100},  // PCM
    {AudioTag(0x0009), 107},
    {AudioTag(0x0003), 108},  // IEEE float
    {AudioTag(0x0092), 110},
    {AudioTag(0x0240), 111},
    {AudioTag(0x0241), 112},
    // MPEG-2 streams and tables.
    {FORMAT_MPEG2Video, 120},
    {{0xB3C7397C, 0xD303, 0x414D, {0xB3, 0x3C, 0x4E, 0xD2, 0xC9, 0xD2, 0x97, 0x33}}, 121},
    {{0xE9DD31A3, 0x221D, 0x4ADB, {0x85, 0x32, 0x9A, 0xF3, 0x09, 0xC1, 0xA4, 0x08}}, 122},
    {MEDIASUBTYPE_MPEG2_PROGRAM, 124},
    {MEDIASUBTYPE_MPEG2_TRANSPORT, 125},
    {MEDIATYPE_MPEG2_SECTIONS, 126},
    {MEDIATYPE_MPEG2_PES, 127},
    // Format types and further audio.
    {{0x5C8510F2, 0xDEBE, 0x4CA7, {0xBB, 0xA5, 0xF0, 0x7A, 0x10, 0x4F, 0x8D, 0xFF}}, 151},
    {FORMAT_VideoInfo, 152},
    {FORMAT_WaveFormatEx, 153},
    {{0xDA1E6B13, 0x8359, 0x4050, {0xB3, 0x98, 0x38, 0x8E, 0x96, 0x5B, 0xF0, 0x0C}}, 154},
    {AudioTag(0x0130), 155},
    {AudioTag(0x0000), 156},
    {AudioTag(0x0055), 158},  // MP3
    // MPEG-4 and screen codecs.
    {Fourcc("MP43"), 159},
    {Fourcc("MP4S"), 160},
    {Fourcc("M4S2"), 161},
    {Fourcc("P422"), 162},
    {Fourcc("MSS1"), 164},
    {Fourcc("MSS2"), 165},
    // Windows Media.
    {{0x776257D4, 0xC627, 0x41CB, {0x8F, 0x81, 0x7A, 0xC7, 0xFF, 0x1C, 0x40, 0xCC}}, 167},
    {AudioTag(0x0163), 168},
    {AudioTag(0x0161), 169},
    {AudioTag(0x0162), 172},
    {AudioTag(0x000A), 173},
    {Fourcc("WMV1"), 174},
    {Fourcc("WMV2"), 175},
    {Fourcc("WMV3"), 176},
    {Fourcc("WMVA"), 177},
    {Fourcc("WMVP"), 178},
    {Fourcc("WVP2"), 179},
    // Major types met in the place of subtypes.
    {MEDIATYPE_Audio, 180},
    {{0xD9E47579, 0x930E, 0x4427, {0xAD, 0xFC, 0xAD, 0x80, 0xF2, 0x90, 0xE4, 0x70}}, 181},
    {{0x34A50FD8, 0x8AA5, 0x4386, {0x81, 0xFE, 0xA0, 0xEF, 0xE0, 0x48, 0x8E, 0x31}}, 182},
    {MEDIATYPE_ScriptCommand, 183},
    {{0x9BBA1EA7, 0x5AB2, 0x4829, {0xBA, 0x57, 0x09, 0x40, 0x20, 0x9B, 0xCF, 0x3E}}, 184},
    {MEDIATYPE_Video, 185},
    {{0x82F38A70, 0xC29F, 0x11D1, {0x97, 0xAD, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}}, 186},
    // Later additions.
    {Fourcc("I420"), 30},
    {{0x60891713, 0xC24F, 0x4767, {0xB6, 0xC9, 0x6C, 0xA0, 0x5B, 0x33, 0x38, 0xFC}}, 250},
    {{0x95388704, 0x162C, 0x42A9, {0x81, 0x49, 0xC3, 0x57, 0x7C, 0x12, 0xAA, 0xF9}}, 251},
    {AudioTag(0x00FF), 255},
    {Fourcc("mp4v"), 260},
    {Fourcc("RV40"), 265},
    {Fourcc("XVID"), 266},
    {{0xF2FAC0F1, 0x3852, 0x4670, {0xAA, 0xC0, 0x90, 0x51, 0xD4, 0x00, 0xAC, 0x54}}, 267},
};
// Adding or dropping an entry stops the build until this count is changed too. It checks the
// number of entries only: a repeated GUID passes, and its later entry would never be reached by
// Lookup.
static_assert(sizeof kSubtypes / sizeof kSubtypes[0] == 86, "the subtype list has 86 keys");

// N is deduced from the array, so the loop always covers the whole table and a new entry needs no
// change here.
template <size_t N>
int Lookup(const Code (&table)[N], const GUID& guid) {
  for (const Code& c : table) {
    if (IsEqualGUID(c.guid, guid)) return c.code;
  }
  // Codes in both tables are zero or above, so -1 cannot be mistaken for an entry. GUID_NULL is in
  // neither table and ends here.
  return -1;
}

}  // namespace

int MajorTypeCode(GUID majorType) { return Lookup(kMajorTypes, majorType); }

// A major type passed as a subtype has its own code: MEDIATYPE_Video gives 185 here but 0 from
// MajorTypeCode.
int SubtypeCode(GUID subtype) { return Lookup(kSubtypes, subtype); }
