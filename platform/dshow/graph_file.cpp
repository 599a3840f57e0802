// graph_file.cpp — parsing and writing the "ActiveMovieGraph" stream (see graph_file.h).
#include "dshow/graph_file.h"

#include <cstdio>
#include <cwchar>

#include "zel_text.h"

namespace zel_platform {

namespace {

// Reads and writes a filter graph as UTF-16 text with raw byte blocks set in it. ParseGraphStream
// runs a Cursor over the units: Parse takes the version, the filters, the connections and an
// optional clock, using small readers that each consume one field and return false on the first
// mismatch. Filters must come first, since connections and the clock are checked against the
// filter numbers already read. FormatGraphStream writes the same fields in the same order, so a
// change to one side needs its match on the other.
constexpr size_t kMaxFilters = 4096;
constexpr size_t kMaxConnections = 16384;
constexpr size_t kMaxTextUnits = 4096;  // a quoted name or path
// Both the version written and the highest one Parse accepts.
constexpr uint32_t kVersion = 3;

// Where the parser stands in the stream's UTF-16 units.
struct Cursor {
  const uint8_t* data;
  size_t units;
  size_t at = 0;

  // Put together from bytes, low byte first, so neither the alignment of data nor the byte order
  // of the machine matters: 0x41 0x00 gives 'A'.
  char16_t Unit(size_t i) const { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); }
  bool AtEnd() const { return at >= units; }
  // The zero given at the end looks the same as a zero unit in the stream, so loops must test
  // AtEnd as well.
  char16_t Peek() const { return AtEnd() ? u'\0' : Unit(at); }
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

void SkipSpace(Cursor* c) {
  while (!c->AtEnd() && IsSpace(c->Peek())) ++c->at;
}

// A run of characters up to the next white space (at most 64: keywords, numbers, GUIDs).
bool ReadWord(Cursor* c, std::u16string* word) {
  SkipSpace(c);
  word->clear();
  while (!c->AtEnd() && !IsSpace(c->Peek())) {
    // A word that is too long fails with the cursor left inside it; Accept is the reader that puts
    // the cursor back.
    if (word->size() >= 64) return false;
    word->push_back(c->Peek());
    ++c->at;
  }
  return !word->empty();
}

bool Expect(Cursor* c, const char16_t* keyword) {
  std::u16string word;
  return ReadWord(c, &word) && word == keyword;
}

// A keyword that may stand next; the cursor does not move when it does not.
bool Accept(Cursor* c, const char16_t* keyword) {
  // Saved before ReadWord skips white space, so a refused keyword gives back the space in front of
  // it too.
  const size_t at = c->at;
  if (Expect(c, keyword)) return true;
  c->at = at;
  return false;
}

// Decimal digits, or 0x and hexadecimal ones, that fit in 32 bits.
bool ParseNumber(const std::u16string& word, uint32_t* value) {
  // A bare "0x" is not taken as hexadecimal, and then fails on the 'x'.
  const bool hex = word.size() > 2 && word[0] == u'0' && (word[1] == u'x' || word[1] == u'X');
  const size_t start = hex ? 2 : 0;
  if (word.size() <= start) return false;
  uint64_t v = 0;
  for (size_t i = start; i < word.size(); ++i) {
    const char16_t ch = word[i];
    int digit = -1;
    if (ch >= u'0' && ch <= u'9') digit = ch - u'0';
    if (hex && ch >= u'a' && ch <= u'f') digit = ch - u'a' + 10;
    if (hex && ch >= u'A' && ch <= u'F') digit = ch - u'A' + 10;
    if (digit < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Tested after each digit, so v cannot outgrow 64 bits. For "4294967296", nine digits give
    // 429496729 and the tenth makes 4294967296, one past the limit.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ReadNumber(Cursor* c, uint32_t* value) {
  std::u16string word;
  return ReadWord(c, &word) && ParseNumber(word, value);
}

bool ParseGuid(const std::u16string& word, GUID* guid) {
  // 38 units are 32 hexadecimal digits, four hyphens and two braces.
  if (word.size() != 38 || word.front() != u'{' || word.back() != u'}') return false;
  const std::wstring wide = Utf16ToWide(word);
  return SUCCEEDED(CLSIDFromString(wide.c_str(), guid));
}

bool ReadGuid(Cursor* c, GUID* guid) {
  std::u16string word;
  return ReadWord(c, &word) && ParseGuid(word, guid);
}

// Text between double quotes; a name or path has no quote of its own.
bool ReadQuoted(Cursor* c, std::wstring* text) {
  SkipSpace(c);
  if (c->Peek() != u'"') return false;
  ++c->at;
  std::u16string units;
  while (!c->AtEnd() && c->Peek() != u'"') {
    // A text of exactly kMaxTextUnits passes; one unit more fails. White space and line breaks
    // between the quotes are kept.
    if (units.size() >= kMaxTextUnits) return false;
    units.push_back(c->Peek());
    ++c->at;
  }
  if (c->AtEnd()) return false;
  ++c->at;
  *text = Utf16ToWide(units);
  return true;
}

// A byte count, one space, then the raw bytes padded to a whole unit.
bool ReadCountedBytes(Cursor* c, std::vector<uint8_t>* bytes) {
  uint32_t count = 0;
  if (!ReadNumber(c, &count)) return false;
  // Exactly one space is stepped over, not a run of them, because the first data bytes may
  // themselves look like white space.
  if (c->AtEnd() || c->Peek() != u' ') return false;
  ++c->at;
  // Rounded up to whole units: 5 bytes take 3 units, and the sixth byte is stepped over as
  // padding.
  const size_t units = (static_cast<size_t>(count) + 1) / 2;
  // Checked before the copy, so a huge count in a short stream fails without a large allocation.
  // The subtraction cannot wrap, as the cursor has not passed the end.
  if (units > c->units - c->at) return false;
  bytes->assign(c->data + 2 * c->at, c->data + 2 * c->at + count);
  c->at += units;
  return true;
}

bool ReadFilter(Cursor* c, uint32_t id, GraphFileFilter* f) {
  f->id = id;
  if (!ReadQuoted(c, &f->name) || !ReadGuid(c, &f->clsid)) return false;
  // The order is fixed. A SOURCE after SINK would be read as the byte count and fail the parse.
  if (Accept(c, u"SOURCE")) {
    f->hasSource = true;
    if (!ReadQuoted(c, &f->source)) return false;
  }
  if (Accept(c, u"SINK")) {
    f->hasSink = true;
    if (!ReadQuoted(c, &f->sink)) return false;
  }
  return ReadCountedBytes(c, &f->data);
}

// The caller has already consumed the from number, because it had to read that word to tell a
// connection from CLOCK or END. The flags are read to keep the fields in step and are not stored.
bool ReadConnection(Cursor* c, uint32_t from, GraphFileConnection* k) {
  uint32_t flags = 0, fixed = 0, temporal = 0;
  k->from = from;
  if (!ReadQuoted(c, &k->fromPin) || !ReadNumber(c, &k->to) || !ReadQuoted(c, &k->toPin) || !ReadNumber(c, &flags) ||
      !ReadGuid(c, &k->majortype) || !ReadGuid(c, &k->subtype) || !ReadNumber(c, &fixed) ||
      !ReadNumber(c, &temporal) || !ReadNumber(c, &k->sampleSize) || !ReadGuid(c, &k->formattype)) {
    return false;
  }
  k->fixedSizeSamples = fixed != 0;
  k->temporalCompression = temporal != 0;
  return ReadCountedBytes(c, &k->format);
}

bool KnownFilter(const GraphFileDescription& d, uint32_t id) {
  for (const auto& f : d.filters) {
    if (f.id == id) return true;
  }
  return false;
}

bool ReadClock(Cursor* c, GraphFileDescription* d) {
  uint32_t required = 0;
  if (!ReadNumber(c, &required)) return false;
  std::u16string word;
  if (!ReadWord(c, &word)) return false;
  GUID clsid{};
  uint32_t id = 0;
  // The second word must be there even when the first number is 0, but what it says is then
  // ignored.
  if (required == 0) {
    d->clock.kind = GraphFileClock::kGraphChooses;
  } else if (ParseGuid(word, &clsid)) {
    d->clock.kind = GraphFileClock::kClass;
    d->clock.clsid = clsid;
  } else if (ParseNumber(word, &id) && id == 0) {
    // "CLOCK 1 0000" means no clock, while "CLOCK 1 0003" means filter 3, which must be among the
    // filters read.
    d->clock.kind = GraphFileClock::kNone;
  } else if (ParseNumber(word, &id) && KnownFilter(*d, id)) {
    d->clock.kind = GraphFileClock::kFilter;
    d->clock.filter = id;
  } else {
    return false;
  }
  return true;
}

bool Parse(Cursor* c, GraphFileDescription* d) {
  uint32_t version = 0;
  // Versions up to ours are read; a later one may hold what this reader cannot know.
  if (!ReadNumber(c, &version) || version == 0 || version > kVersion) return false;
  if (!Expect(c, u"FILTERS")) return false;
  std::u16string word;
  for (;;) {
    if (!ReadWord(c, &word)) return false;
    if (word == u"CONNECTIONS") break;
    uint32_t id = 0;
    // Filter numbers are unique and not 0, which stands for "none".
    if (!ParseNumber(word, &id) || id == 0 || KnownFilter(*d, id) || d->filters.size() >= kMaxFilters) return false;
    GraphFileFilter f;
    if (!ReadFilter(c, id, &f)) return false;
    d->filters.push_back(std::move(f));
  }
  for (;;) {
    if (!ReadWord(c, &word)) return false;
    // The parse ends here, and whatever follows END is not looked at.
    if (word == u"END") return true;
    if (word == u"CLOCK") {
      if (!ReadClock(c, d) || !Expect(c, u"END")) return false;
      return true;
    }
    uint32_t from = 0;
    if (!ParseNumber(word, &from) || d->connections.size() >= kMaxConnections) return false;
    GraphFileConnection k;
    // Both ends must be filters already listed, so a connection that was read successfully cannot
    // point at an unknown number.
    if (!ReadConnection(c, from, &k) || !KnownFilter(*d, k.from) || !KnownFilter(*d, k.to)) return false;
    d->connections.push_back(std::move(k));
  }
}

// ---- Writing -------------------------------------------------------------------------------

void Text(std::vector<uint8_t>* out, const std::wstring& text) {
  // Low byte first, matching Cursor::Unit.
  for (char16_t u : WideToUtf16(text)) {
    out->push_back(static_cast<uint8_t>(u));
    out->push_back(static_cast<uint8_t>(u >> 8));
  }
}

void Quoted(std::vector<uint8_t>* out, std::wstring text) {
  for (wchar_t& ch : text) {
    // ReadQuoted stops at the first double quote and knows no escape, so one inside a name would
    // cut it short and put the later fields out of step. The text is passed by value, so the
    // caller's copy keeps its quotes.
    if (ch == L'"') ch = L'\'';
  }
  Text(out, L"\"" + text + L"\"");
}

std::wstring Number(const wchar_t* format, uint32_t value) {
  // Room enough for the formats used here: a 32-bit value has at most ten digits.
  wchar_t buffer[24];
  std::swprintf(buffer, 24, format, value);
  return buffer;
}

std::wstring GuidText(const GUID& guid) {
  wchar_t buffer[40];
  StringFromGUID2(guid, buffer, 40);
  return buffer;
}

void CountedBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  Text(out, Number(L"%010u", static_cast<uint32_t>(bytes.size())) + L" ");
  out->insert(out->end(), bytes.begin(), bytes.end());
  // Padding keeps the text that follows on a unit boundary. Five bytes come out as "0000000005", a
  // space, the five bytes and one zero; the count leaves the padding out.
  if (bytes.size() % 2 != 0) out->push_back(0);
}

}  // namespace

HRESULT ParseGraphStream(const uint8_t* data, size_t size, GraphFileDescription* out) {
  *out = GraphFileDescription{};
  // Halving drops an odd last byte. When the parse fails, out keeps whatever was read up to that
  // point.
  Cursor c{data, size / 2};
  return Parse(&c, out) ? S_OK : VFW_E_INVALID_FILE_FORMAT;
}

std::vector<uint8_t> FormatGraphStream(const GraphFileDescription& d) {
  std::vector<uint8_t> out;
  Text(&out, Number(L"%04u", kVersion) + L"\r\nFILTERS\r\n");
  for (const GraphFileFilter& f : d.filters) {
    // Four digits is a minimum width, so larger numbers are written in full.
    Text(&out, Number(L"%04u", f.id) + L" ");
    Quoted(&out, f.name);
    Text(&out, L" " + GuidText(f.clsid) + L" ");
    if (f.hasSource) {
      Text(&out, L"SOURCE ");
      Quoted(&out, f.source);
      Text(&out, L" ");
    }
    if (f.hasSink) {
      Text(&out, L"SINK ");
      Quoted(&out, f.sink);
      Text(&out, L" ");
    }
    // Written for empty data too, as a zero count and its space, because the reader expects the
    // field in each filter.
    CountedBytes(&out, f.data);
    Text(&out, L"\r\n");
  }
  Text(&out, L"CONNECTIONS\r\n");
  for (const GraphFileConnection& k : d.connections) {
    Text(&out, Number(L"%04u", k.from) + L" ");
    Quoted(&out, k.fromPin);
    Text(&out, L" " + Number(L"%04u", k.to) + L" ");
    Quoted(&out, k.toPin);
    // The zero word fills the flags field that ReadConnection reads and drops; without it each
    // later field would shift by one.
    Text(&out, L" 0x00000000 " + GuidText(k.majortype) + L" " + GuidText(k.subtype) + L" " +
                   Number(L"%u", k.fixedSizeSamples ? 1 : 0) + L" " + Number(L"%u", k.temporalCompression ? 1 : 0) +
                   L" " + Number(L"%010u", k.sampleSize) + L" " + GuidText(k.formattype) + L" ");
    CountedBytes(&out, k.format);
    Text(&out, L"\r\n");
  }
  switch (d.clock.kind) {
    // No CLOCK line is written, and Parse accepts END straight after the connections.
    case GraphFileClock::kGraphChooses: break;
    case GraphFileClock::kNone: Text(&out, L"CLOCK 1 0000\r\n"); break;
    case GraphFileClock::kFilter: Text(&out, L"CLOCK 1 " + Number(L"%04u", d.clock.filter) + L"\r\n"); break;
    case GraphFileClock::kClass: Text(&out, L"CLOCK 1 " + GuidText(d.clock.clsid) + L"\r\n"); break;
  }
  Text(&out, L"END\r\n");
  return out;
}

}  // namespace zel_platform
