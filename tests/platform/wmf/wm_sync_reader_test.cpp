// The synchronous Windows Media reader's header interface on ASF files built byte by byte:
// the attributes of the content descriptions with their types and value bytes, the
// length-query protocol of GetAttributeByIndex, Open's failures, and headers that lie about
// their sizes.
#include <wmsdk.h>

#include <gtest/gtest.h>

#include <atlbase.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "control/com.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::string;

// Writes the lowest byte first, so Le(0x1234, 2) gives the bytes 34 12. Bits above the n bytes are
// dropped without notice, and n must stay at 8 or below to keep the shift inside 64 bits.
Bytes Le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}
Bytes Le16(uint64_t v) { return Le(v, 2); }
Bytes Le32(uint64_t v) { return Le(v, 4); }
// The terminator is part of the returned size: "T" gives 4 bytes, and 2 when terminate is false.
Bytes Utf16Le(const std::u16string& s, bool terminate = true) {
  Bytes b;
  for (char16_t c : s) b += Le16(c);
  if (terminate) b += Le16(0);
  return b;
}

// Object GUIDs as stored.
const Bytes kHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
// The length is passed because the value contains zero bytes. Built from the bare literal, this
// string would end after ten bytes.
const Bytes kContentDescriptionGuid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const Bytes kExtendedContentGuid("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
const Bytes kFilePropertiesGuid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);

// The stored size covers the GUID (16 bytes) and the size field itself (8) as well as the data, so
// 80 bytes of data are announced as 104.
Bytes Object(const Bytes& guid, const Bytes& data) { return guid + Le(24 + data.size(), 8) + data; }
// The fixed part is 30 bytes: GUID 16, size 8, object count 4 and two closing bytes. Count and
// size follow from the vector, so a malformed object still counts as one and adds its real length.
Bytes Header(const std::vector<Bytes>& objects) {
  Bytes body;
  for (const Bytes& o : objects) body += o;
  return kHeaderGuid + Le(30 + body.size(), 8) + Le32(objects.size()) + "\x01\x02" + body;
}
// Five 16-bit byte lengths come first, then the texts in the same order. An empty text gets length
// 0 rather than a lone terminator; the tests below expect no attribute for it.
Bytes ContentDescription(const std::u16string& title, const std::u16string& author) {
  Bytes t = title.empty() ? Bytes() : Utf16Le(title);
  Bytes a = author.empty() ? Bytes() : Utf16Le(author);
  return Object(kContentDescriptionGuid, Le16(t.size()) + Le16(a.size()) + Le16(0) + Le16(0) + Le16(0) + t + a);
}
struct Descriptor {
  std::u16string name;
  uint16_t fileType;  // 0 string, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD
  Bytes value;
};
// The count and both lengths are taken from the real data, so objects built here are consistent. A
// header that lies has to be assembled by hand, as the hostile cases do.
Bytes ExtendedContent(const std::vector<Descriptor>& descriptors) {
  Bytes data = Le16(descriptors.size());
  for (const Descriptor& d : descriptors) {
    Bytes name = Utf16Le(d.name);
    data += Le16(name.size()) + name + Le16(d.fileType) + Le16(d.value.size()) + d.value;
  }
  return Object(kExtendedContentGuid, data);
}

// A string value as the interface hands it out: WCHAR text with its terminator.
Bytes WideValue(const std::wstring& text) {
  // Copying size + 1 characters from c_str() brings the terminator along. This relies on wchar_t
  // and WCHAR having the same size.
  Bytes b((text.size() + 1) * sizeof(WCHAR), '\0');
  std::memcpy(b.data(), text.c_str(), b.size());
  return b;
}

struct Attribute {
  std::wstring name;
  WMT_ATTR_DATATYPE type;
  Bytes value;
  // The type takes part because the bytes alone can't tell a BOOL from a DWORD: both are four
  // bytes here.
  bool operator==(const Attribute& o) const { return name == o.name && type == o.type && value == o.value; }
};
void PrintTo(const Attribute& a, std::ostream* os) {
  *os << "{" << std::string(a.name.begin(), a.name.end()) << ", type " << a.type << ", " << a.value.size()
      << " bytes}";
}

class WMSyncReaderTest : public testing::Test {
 protected:
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a reader opens it. A second call with the same name in one test replaces the first
  // file.
  std::wstring Write(const Bytes& bytes, const char* name = "file.wma") {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).wstring();
  }
  CComPtr<IWMSyncReader> NewReader() {
    CComPtr<IWMSyncReader> reader;
    EXPECT_EQ(WMCreateSyncReader(nullptr, 0, &reader), S_OK);
    return reader;
  }
  // Every file-level attribute, asked for the way a caller does: lengths first, then the data.
  std::vector<Attribute> Attributes(IWMSyncReader* reader) {
    CComQIPtr<IWMHeaderInfo> header(reader);
    std::vector<Attribute> out;
    WORD count = 0;
    if (header == nullptr || FAILED(header->GetAttributeCount(0, &count))) {
      ADD_FAILURE() << "no header interface";
      return out;
    }
    for (WORD i = 0; i < count; ++i) {
      WORD stream = 0, nameChars = 0, valueBytes = 0;
      WMT_ATTR_DATATYPE type{};
      // With null buffers the call reports the lengths: the name's in characters, the value's in
      // bytes. Both are then handed back as the capacities of the second call.
      EXPECT_EQ(header->GetAttributeByIndex(i, &stream, nullptr, &nameChars, &type, nullptr, &valueBytes), S_OK);
      std::vector<WCHAR> name(nameChars);
      Bytes value(valueBytes, '\0');
      EXPECT_EQ(header->GetAttributeByIndex(i, &stream, name.data(), &nameChars, &type,
                                            reinterpret_cast<BYTE*>(value.data()), &valueBytes),
                S_OK);
      // The reported name length includes the terminator, so "Title" comes as 6 and the last
      // character is left out of the string.
      out.push_back({std::wstring(name.data(), nameChars - 1), type, value});
    }
    return out;
  }

  zel_test::TempDir dir;
};

TEST_F(WMSyncReaderTest, AnswersTheContentDescriptionsInHeaderOrder) {
  // Counted before the reader exists. The inner block releases the smart pointers, so the
  // comparison after it shows whether an object was left alive.
  long before = zel_control::LiveComObjectCount();
  {
    CComPtr<IWMSyncReader> reader = NewReader();
    Bytes file = Header({Object(kFilePropertiesGuid, Bytes(80, '\0')), ContentDescription(u"Song", u"Band"),
                         ExtendedContent({{u"WM/TrackNumber", 3, Le32(5)},
                                          {u"WM/AlbumTitle", 0, Utf16Le(u"Disc \u00e9")},
                                          {u"WM/Genre", 0, Utf16Le(u"Jazz", false)},  // no terminator
                                          {u"WM/Picture", 1, Bytes(1, 'x')},
                                          {u"IsVBR", 2, Le32(1)},
                                          {u"WM/Duration", 4, Le(0xFFFFFFFFFFFFFFFEull, 8)},
                                          {u"WM/Year", 5, Le16(2004)},
                                          {u"WM/Odd", 9, "??"}})}) +
                 Bytes(100, 'D');  // the data object follows the header
    ASSERT_EQ(reader->Open(Write(file).c_str()), S_OK);
    // WM/Odd is absent because its type 9 is none of the known ones; the reader skips it without
    // failing Open. WM/Genre was stored without a terminator and is expected with one.
    EXPECT_EQ(Attributes(reader), (std::vector<Attribute>{
                                      {L"Title", WMT_TYPE_STRING, WideValue(L"Song")},
                                      {L"Author", WMT_TYPE_STRING, WideValue(L"Band")},
                                      {L"WM/TrackNumber", WMT_TYPE_DWORD, Le32(5)},
                                      {L"WM/AlbumTitle", WMT_TYPE_STRING, WideValue(L"Disc \u00e9")},
                                      {L"WM/Genre", WMT_TYPE_STRING, WideValue(L"Jazz")},
                                      {L"WM/Picture", WMT_TYPE_BINARY, "x"},
                                      {L"IsVBR", WMT_TYPE_BOOL, Le32(1)},
                                      {L"WM/Duration", WMT_TYPE_QWORD, Le(0xFFFFFFFFFFFFFFFEull, 8)},
                                      {L"WM/Year", WMT_TYPE_WORD, Le16(2004)},
                                  }));
    // Only the file level carries attributes here.
    CComQIPtr<IWMHeaderInfo> header(reader);
    // Starts at a value other than the expected 0, so the check can't pass on an untouched
    // variable.
    WORD count = 7;
    EXPECT_EQ(header->GetAttributeCount(1, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader->Close(), S_OK);
    // The header interface is still held after Close, but it has no file to answer for.
    EXPECT_TRUE(FAILED(header->GetAttributeCount(0, &count)));
  }
  EXPECT_EQ(zel_control::LiveComObjectCount(), before);
}

TEST_F(WMSyncReaderTest, BuffersTooSmallFailAndTellTheLengthNeeded) {
  CComPtr<IWMSyncReader> reader = NewReader();
  ASSERT_EQ(reader->Open(Write(Header({ContentDescription(u"Song", u"")})).c_str()), S_OK);
  CComQIPtr<IWMHeaderInfo> header(reader);
  // 3 is below the 6 characters needed while 64 bytes are plenty for the value, so the name is
  // what makes the first call fail.
  WORD stream = 0, nameChars = 3, valueBytes = 64;
  WCHAR name[8];  // room for the name once the length asked for is given
  BYTE value[64];
  WMT_ATTR_DATATYPE type{};
  EXPECT_TRUE(FAILED(header->GetAttributeByIndex(0, &stream, name, &nameChars, &type, value, &valueBytes)));
  EXPECT_EQ(nameChars, 6);  // "Title" and its terminator
  nameChars = 6;
  valueBytes = 2;
  EXPECT_TRUE(FAILED(header->GetAttributeByIndex(0, &stream, name, &nameChars, &type, value, &valueBytes)));
  EXPECT_EQ(valueBytes, WideValue(L"Song").size());
  // The empty author produced no attribute, so index 0 is the last one and 1 lies past the end.
  EXPECT_TRUE(FAILED(header->GetAttributeByIndex(1, &stream, nullptr, &nameChars, &type, nullptr, &valueBytes)));
  // The stream number is read as input too. The title belongs to stream 0, the file level, so the
  // same index fails on stream 1.
  stream = 1;
  EXPECT_TRUE(FAILED(header->GetAttributeByIndex(0, &stream, nullptr, &nameChars, &type, nullptr, &valueBytes)));
}

TEST_F(WMSyncReaderTest, OpenFailsOnWhatIsNoAsfFile) {
  CComPtr<IWMSyncReader> reader = NewReader();
  EXPECT_EQ(reader->Open((dir.path() / "missing.wmv").wstring().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // 64 bytes would hold the 30-byte fixed part, so the file isn't rejected for being short; its
  // leading GUID doesn't match.
  EXPECT_EQ(reader->Open(Write(Bytes(64, '\0'), "zeros.wmv").c_str()), NS_E_INVALID_INPUT_FORMAT);
  // A header whose size is below its own fixed part.
  EXPECT_EQ(reader->Open(Write(kHeaderGuid + Le(10, 8) + Bytes(40, '\0'), "small.wmv").c_str()),
            NS_E_INVALID_INPUT_FORMAT);
  CComQIPtr<IWMHeaderInfo> header(reader);
  WORD count = 0;
  EXPECT_TRUE(FAILED(header->GetAttributeCount(0, &count))) << "nothing is open";
  // The reader is still usable for the next file.
  ASSERT_EQ(reader->Open(Write(Header({ContentDescription(u"T", u"")})).c_str()), S_OK);
  EXPECT_EQ(Attributes(reader).size(), 1u);
}

struct HostileCase {
  const char* name;
  Bytes bytes;
  std::vector<std::wstring> names;  // the attributes that lie before the fault
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileHeaderTest : public WMSyncReaderTest, public testing::WithParamInterface<HostileCase> {};

// Open has to succeed although the header is damaged. Attributes read before the fault are kept,
// and the rest is dropped without an error.
TEST_P(HostileHeaderTest, KeepsWhatLiesBeforeTheFault) {
  CComPtr<IWMSyncReader> reader = NewReader();
  ASSERT_EQ(reader->Open(Write(GetParam().bytes).c_str()), S_OK);
  std::vector<std::wstring> names;
  for (const Attribute& a : Attributes(reader)) names.push_back(a.name);
  EXPECT_EQ(names, GetParam().names);
}

// Must stay below the GUID constants, since objects of one file are initialised in order of
// definition. It is 38 bytes long: 24 of object head, 10 of lengths and 4 of text.
const Bytes kTitle = ContentDescription(u"T", u"");

// In header_cut_short 78 of 106 bytes remain, leaving 10 bytes of the second object, less than its
// 24-byte head. A zero object size would hold a walk that advances by it in place forever. The
// descriptor count claims 65535 with one present, which is still delivered. The last case has its
// fault in the first string, so no name is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileHeaderTest,
    testing::Values(
        // The header says it is longer than the file.
        HostileCase{"header_cut_short", Header({kTitle, kTitle}).substr(0, 30 + kTitle.size() + 10), {L"Title"}},
        HostileCase{"object_size_zero", Header({kTitle, kExtendedContentGuid + Le(0, 8) + Bytes(40, '\0')}),
                    {L"Title"}},
        HostileCase{"object_past_the_header", Header({kTitle, kExtendedContentGuid + Le(1ull << 40, 8) + Le16(1)}),
                    {L"Title"}},
        HostileCase{"descriptor_count_past_the_object",
                    Header({Object(kExtendedContentGuid,
                                   Le16(0xFFFF) + Le16(4) + Utf16Le(u"A") + Le16(3) + Le16(4) + Le32(7))}),
                    {L"A"}},
        HostileCase{"string_length_past_the_object",
                    Header({Object(kContentDescriptionGuid, Le16(0xFFFF) + Bytes(8, '\0') + Utf16Le(u"T"))}),
                    {}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
