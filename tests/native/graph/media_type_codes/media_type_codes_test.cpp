// The codes Java receives for media types. The GUIDs are written out as text here, so a
// wrong constant in the platform's headers shows up as well as a wrong code.
#include <gtest/gtest.h>
#include <dshow.h>
#ifdef _WIN32
#include <wmcodecdsp.h>  // where the SDK declares MEDIASUBTYPE_I420 and MEDIASUBTYPE_MP3
#ifndef _MSC_VER
// mingw-w64's wmcodecdsp.h leaves MEDIASUBTYPE_MP3 out: the audio-tag GUID of
// WAVE_FORMAT_MPEGLAYER3 (0x0055).
static const GUID MEDIASUBTYPE_MP3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
#endif
#endif

#include <cstdio>
#include <set>

#include "graph/media_type_codes.h"

namespace {

// Reads the braced text form into a GUID. The first three groups become Data1 to Data3, and the
// remaining sixteen digits are read in pairs, so that Data4 receives its bytes in the order they
// are written, whatever the machine's byte order.
GUID ParseGuid(const char* text) {
  GUID g{};
  // The %x conversion stores into an unsigned int, so every part is read at that width and
  // narrowed afterwards. The field widths in the format keep each value within the range of its
  // target.
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int n = sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                 &b[5], &b[6], &b[7]);
  // Three leading groups and eight bytes make 11 conversions. A mistyped row is reported with its
  // text. EXPECT is used because an ASSERT cannot return from a function that yields a value; the
  // parts that were not read stay 0.
  EXPECT_EQ(n, 11) << text;
  g.Data1 = d1;
  g.Data2 = static_cast<uint16_t>(d2);
  g.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
  return g;
}

// One line of a lookup table: the GUID as text, the expected code and a label. The label is used
// only in failure messages. For FOURCC subtypes Data1 holds the characters with the lowest byte
// first, so 32595559 is 59 55 59 32 in memory, which reads YUY2. In kUnknown the code field is not
// read, because that test compares with -1 directly.
struct Row {
  const char* guid;
  int code;
  const char* what;
};

// Every key of the subtype list with its code; FOURCCs and format tags spelt out.
const Row kSubtypes[] = {
    {"{E436EB79-524F-11CE-9F53-0020AF0BA770}", 0, "RGB4"},
    {"{E436EB7A-524F-11CE-9F53-0020AF0BA770}", 1, "RGB8"},
    {"{E436EB7B-524F-11CE-9F53-0020AF0BA770}", 2, "RGB565"},
    {"{E436EB7C-524F-11CE-9F53-0020AF0BA770}", 3, "RGB555"},
    {"{E436EB7D-524F-11CE-9F53-0020AF0BA770}", 4, "RGB24"},
    {"{E436EB7E-524F-11CE-9F53-0020AF0BA770}", 5, "RGB32"},
    {"{773C9AC0-3274-11D0-B724-00AA006C1A01}", 6, "ARGB32"},
    {"{56555941-0000-0010-8000-00AA00389B71}", 7, "AYUV"},
    {"{59565955-0000-0010-8000-00AA00389B71}", 8, "UYVY"},
    {"{31313459-0000-0010-8000-00AA00389B71}", 9, "Y411"},
    {"{50313459-0000-0010-8000-00AA00389B71}", 10, "Y41P"},
    {"{31313259-0000-0010-8000-00AA00389B71}", 11, "Y211"},
    {"{32595559-0000-0010-8000-00AA00389B71}", 12, "YUY2"},
    {"{55595659-0000-0010-8000-00AA00389B71}", 13, "YVYU"},
    {"{56595559-0000-0010-8000-00AA00389B71}", 14, "YUYV"},
    {"{6C737664-0000-0010-8000-00AA00389B71}", 15, "dvsl"},
    {"{64737664-0000-0010-8000-00AA00389B71}", 16, "dvsd"},
    {"{64687664-0000-0010-8000-00AA00389B71}", 17, "dvhd"},
    {"{35327664-0000-0010-8000-00AA00389B71}", 18, "dv25"},
    {"{30357664-0000-0010-8000-00AA00389B71}", 19, "dv50"},
    {"{31687664-0000-0010-8000-00AA00389B71}", 20, "dvh1"},
    {"{E436EB88-524F-11CE-9F53-0020AF0BA770}", 21, "Avi"},
    {"{3DB80F90-9412-11D1-ADED-0000F8754B99}", 22, "Asf"},
    {"{E436EB84-524F-11CE-9F53-0020AF0BA770}", 40, "MPEG1System"},
    {"{E436EB85-524F-11CE-9F53-0020AF0BA770}", 41, "MPEG1VideoCD"},
    {"{E436EB80-524F-11CE-9F53-0020AF0BA770}", 42, "MPEG1Packet"},
    {"{E436EB81-524F-11CE-9F53-0020AF0BA770}", 43, "MPEG1Payload"},
    {"{E436EB86-524F-11CE-9F53-0020AF0BA770}", 44, "MPEG1Video"},
    {"{E436EB87-524F-11CE-9F53-0020AF0BA770}", 45, "MPEG1Audio"},
    {"{00000050-0000-0010-8000-00AA00389B71}", 46, "MPEG1AudioPayload"},
    {"{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}", 60, "MPEG2_VIDEO"},
    {"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}", 61, "DOLBY_AC3"},
    {"{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}", 62, "MPEG2_AUDIO"},
    {"{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}", 63, "DVD_LPCM_AUDIO"},
    {"{00000001-0000-0010-8000-00AA00389B71}", 100, "PCM"},
    {"{00000009-0000-0010-8000-00AA00389B71}", 107, "tag 0x0009"},
    {"{00000003-0000-0010-8000-00AA00389B71}", 108, "IEEE float"},
    {"{00000092-0000-0010-8000-00AA00389B71}", 110, "tag 0x0092"},
    {"{00000240-0000-0010-8000-00AA00389B71}", 111, "tag 0x0240"},
    {"{00000241-0000-0010-8000-00AA00389B71}", 112, "tag 0x0241"},
    {"{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}", 120, "FORMAT_MPEG2Video"},
    {"{B3C7397C-D303-414D-B33C-4ED2C9D29733}", 121, "guid 121"},
    {"{E9DD31A3-221D-4ADB-8532-9AF309C1A408}", 122, "guid 122"},
    {"{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}", 124, "MPEG2_PROGRAM"},
    {"{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}", 125, "MPEG2_TRANSPORT"},
    {"{455F176C-4B06-47CE-9AEF-8CAEF73DF7B5}", 126, "MPEG2_SECTIONS"},
    {"{E06D8020-DB46-11CF-B4D1-00805F6CBBEA}", 127, "MPEG2_PES"},
    {"{5C8510F2-DEBE-4CA7-BBA5-F07A104F8DFF}", 151, "guid 151"},
    {"{05589F80-C356-11CE-BF01-00AA0055595A}", 152, "FORMAT_VideoInfo"},
    {"{05589F81-C356-11CE-BF01-00AA0055595A}", 153, "FORMAT_WaveFormatEx"},
    {"{DA1E6B13-8359-4050-B398-388E965BF00C}", 154, "guid 154"},
    {"{00000130-0000-0010-8000-00AA00389B71}", 155, "tag 0x0130"},
    {"{00000000-0000-0010-8000-00AA00389B71}", 156, "tag 0x0000"},
    {"{00000055-0000-0010-8000-00AA00389B71}", 158, "MP3"},
    {"{3334504D-0000-0010-8000-00AA00389B71}", 159, "MP43"},
    {"{5334504D-0000-0010-8000-00AA00389B71}", 160, "MP4S"},
    {"{3253344D-0000-0010-8000-00AA00389B71}", 161, "M4S2"},
    {"{32323450-0000-0010-8000-00AA00389B71}", 162, "P422"},
    {"{3153534D-0000-0010-8000-00AA00389B71}", 164, "MSS1"},
    {"{3253534D-0000-0010-8000-00AA00389B71}", 165, "MSS2"},
    {"{776257D4-C627-41CB-8F81-7AC7FF1C40CC}", 167, "guid 167"},
    {"{00000163-0000-0010-8000-00AA00389B71}", 168, "tag 0x0163"},
    {"{00000161-0000-0010-8000-00AA00389B71}", 169, "tag 0x0161"},
    {"{00000162-0000-0010-8000-00AA00389B71}", 172, "tag 0x0162"},
    {"{0000000A-0000-0010-8000-00AA00389B71}", 173, "tag 0x000A"},
    {"{31564D57-0000-0010-8000-00AA00389B71}", 174, "WMV1"},
    {"{32564D57-0000-0010-8000-00AA00389B71}", 175, "WMV2"},
    {"{33564D57-0000-0010-8000-00AA00389B71}", 176, "WMV3"},
    {"{41564D57-0000-0010-8000-00AA00389B71}", 177, "WMVA"},
    {"{50564D57-0000-0010-8000-00AA00389B71}", 178, "WMVP"},
    {"{32505657-0000-0010-8000-00AA00389B71}", 179, "WVP2"},
    {"{73647561-0000-0010-8000-00AA00389B71}", 180, "MEDIATYPE_Audio"},
    {"{D9E47579-930E-4427-ADFC-AD80F290E470}", 181, "guid 181"},
    {"{34A50FD8-8AA5-4386-81FE-A0EFE0488E31}", 182, "guid 182"},
    {"{73636D64-0000-0010-8000-00AA00389B71}", 183, "MEDIATYPE_ScriptCommand"},
    {"{9BBA1EA7-5AB2-4829-BA57-0940209BCF3E}", 184, "guid 184"},
    {"{73646976-0000-0010-8000-00AA00389B71}", 185, "MEDIATYPE_Video"},
    {"{82F38A70-C29F-11D1-97AD-00A0C95EA850}", 186, "guid 186"},
    {"{30323449-0000-0010-8000-00AA00389B71}", 30, "I420"},
    {"{60891713-C24F-4767-B6C9-6CA05B3338FC}", 250, "guid 250"},
    {"{95388704-162C-42A9-8149-C3577C12AAF9}", 251, "guid 251"},
    {"{000000FF-0000-0010-8000-00AA00389B71}", 255, "tag 0x00FF"},
    {"{7634706D-0000-0010-8000-00AA00389B71}", 260, "mp4v"},
    {"{30345652-0000-0010-8000-00AA00389B71}", 265, "RV40"},
    {"{44495658-0000-0010-8000-00AA00389B71}", 266, "XVID"},
    {"{F2FAC0F1-3852-4670-AAC0-9051D400AC54}", 267, "guid 267"},
};

// Major types have a numbering of their own that overlaps the subtype codes. Video is 0 here,
// while the same GUID is 185 in the subtype list; Audio is 1 here and 180 there. A code therefore
// means nothing without knowing which of the two functions gave it.
const Row kMajorTypes[] = {
    {"{73646976-0000-0010-8000-00AA00389B71}", 0, "Video"},
    {"{73647561-0000-0010-8000-00AA00389B71}", 1, "Audio"},
    {"{E436EB83-524F-11CE-9F53-0020AF0BA770}", 2, "Stream"},
    {"{73766169-0000-0010-8000-00AA00389B71}", 3, "Interleaved"},
    {"{670AEA80-3A82-11D0-B79B-00AA003767A7}", 4, "AUXLine21Data"},
    {"{7364696D-0000-0010-8000-00AA00389B71}", 5, "Midi"},
    {"{0482DDE1-7817-11CF-8A03-00AA006ECB65}", 6, "AnalogVideo"},
    {"{0482DEE1-7817-11CF-8A03-00AA006ECB65}", 7, "AnalogAudio"},
};

// GUIDs that are in neither list: both mappings answer -1.
const Row kUnknown[] = {
    {"{00000000-0000-0000-0000-000000000000}", -1, "GUID_NULL"},
    {"{E436EB78-524F-11CE-9F53-0020AF0BA770}", -1, "RGB1 (the list starts at RGB4)"},
    {"{34363248-0000-0010-8000-00AA00389B71}", -1, "H264"},
    {"{47504A4D-0000-0010-8000-00AA00389B71}", -1, "MJPG"},
    {"{73747874-0000-0010-8000-00AA00389B71}", -1, "MEDIATYPE_Text"},
    {"{64737665-0000-0010-8000-00AA00389B71}", -1, "a FOURCC one letter off dvsd"},
    {"{E436EB79-524F-11CE-9F53-0020AF0BA771}", -1, "RGB4 with the last byte changed"},
};

// Walks the subtype table once, checks the mapping row by row and collects the codes in a set. The
// set then serves for the checks on duplicates, on the total and on the gaps.
TEST(MediaTypeCodes, EverySubtypeKeyGivesItsCodeAndNoCodeTwice) {
  std::set<int> codes;
  for (const Row& r : kSubtypes) {
    EXPECT_EQ(SubtypeCode(ParseGuid(r.guid)), r.code) << r.what << " " << r.guid;
    // insert reports false in second when the value is already in the set, so a code given to two
    // rows is named at the second row.
    EXPECT_TRUE(codes.insert(r.code).second) << "code " << r.code << " twice";
  }
  // The total has to be raised together with the table: a row added or lost shows up here even if
  // its own mapping is right. The gap loop below looks into this same set, so it guards the
  // numbers written in the table. A new row that takes a number such as 23 or 157 fails there
  // until the gap list is changed too.
  EXPECT_EQ(codes.size(), 86u);
  // The gaps of the numbering are never answered (252 belongs to the media-file kind).
  for (int gap : {23, 29, 31, 39, 47, 59, 64, 99, 101, 106, 109, 113, 119, 123, 128, 150, 157, 163, 166, 170, 171,
                  187, 249, 252, 253, 254, 256, 259, 261, 264})
    EXPECT_EQ(codes.count(gap), 0u) << gap;
}

// The major types go through MajorTypeCode alone. Their codes are not checked for duplicates, as
// the eight rows simply count from 0 to 7.
TEST(MediaTypeCodes, EveryMajorTypeGivesItsCode) {
  for (const Row& r : kMajorTypes) EXPECT_EQ(MajorTypeCode(ParseGuid(r.guid)), r.code) << r.what;
}

// Each unlisted GUID is put to both functions, since a GUID missing from one list could still be
// found in the other. The near misses matter most: one differs from RGB4 in its last byte only and
// another from dvsd in one letter, so a lookup that compares just part of the GUID would answer
// them with a code.
TEST(MediaTypeCodes, UnlistedGuidsGiveMinusOne) {
  for (const Row& r : kUnknown) {
    EXPECT_EQ(SubtypeCode(ParseGuid(r.guid)), -1) << r.what;
    EXPECT_EQ(MajorTypeCode(ParseGuid(r.guid)), -1) << r.what;
  }
  // Subtypes are not major types, and the two lists answer each for itself.
  EXPECT_EQ(MajorTypeCode(MEDIASUBTYPE_PCM), -1);
  // The subtype table lists this format GUID with code 152, yet it is no major type, so the answer
  // here is -1.
  EXPECT_EQ(MajorTypeCode(FORMAT_VideoInfo), -1);
  // The same constant asked of both functions gives 185 and 0. MEDIATYPE_Stream shows the opposite
  // case: it is major type 2 but has no subtype code.
  EXPECT_EQ(SubtypeCode(MEDIATYPE_Video), 185);
  EXPECT_EQ(MajorTypeCode(MEDIATYPE_Video), 0);
  EXPECT_EQ(SubtypeCode(MEDIATYPE_Stream), -1);
}

// The table test parses GUIDs from text, whereas this one passes the constants that C++ code would
// use. If a code is right there and wrong here, the constant in the header differs from the
// written GUID.
TEST(MediaTypeCodes, ThePlatformsNamedConstantsMapLikeTheirPublishedValues) {
  // RGB1 is the direct neighbour of RGB4, with Data1 ending in 78 and not 79, so it catches a
  // range that begins one too early.
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_RGB1), -1);
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_PCM), 100);
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_MPEG2_VIDEO), 60);
  // A format GUID is a valid question for SubtypeCode, because its list also holds some format
  // types and major types.
  EXPECT_EQ(SubtypeCode(FORMAT_MPEG2Video), 120);
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_dvsd), 16);
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_I420), 30);
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_IEEE_FLOAT), 108);
  // Depending on the toolchain, this constant comes from the SDK header or from the definition at
  // the top of the file. Both must carry tag 0x0055, which the table maps to 158.
  EXPECT_EQ(SubtypeCode(MEDIASUBTYPE_MP3), 158);
  // The null GUID has to be unknown to both lists. It differs from the listed tag 0x0000, code
  // 156, which has the same Data1 but the usual media type tail.
  EXPECT_EQ(SubtypeCode(GUID_NULL), -1);
  EXPECT_EQ(MajorTypeCode(GUID_NULL), -1);
}

}  // namespace
