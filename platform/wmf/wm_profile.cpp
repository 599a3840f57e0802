// wm_profile.cpp — profile XML, the profile manager and the profile objects.
#include "wmf/wm_profile.h"

#include <amvideo.h>
#include <mmreg.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <optional>

namespace zel_platform {
namespace {

// Ceilings of the reader: far above any real profile, low enough that a hostile text cannot
// make it work or allocate without bound.
constexpr size_t kMaxTextChars = 1 << 20;
// ReadElement calls itself for child elements, so this also limits the call stack. The root is
// depth 0, which leaves depth 15 as the deepest accepted; the built-in profile reaches depth 4
// (profile, streamconfig, wmmediatype, videoinfoheader, bitmapinfoheader).
constexpr int kMaxDepth = 16;
constexpr int kMaxElements = 4096;
constexpr size_t kMaxStreams = 127;  // ASF stream numbers are 7 bits
constexpr size_t kMaxCodecDataBytes = 64 * 1024;

// Applied to element and attribute names as they are read, which makes matching case-insensitive.
// Code that looks a name up must therefore pass it in lower case: "wFormatTag" in a text is found
// as "wformattag".
std::wstring Lower(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// For error messages only: whatever is not ASCII becomes '?', so a name taken from the text is
// lossy here and must not be used for lookups.
std::string Narrow(std::wstring_view s) {
  std::string out;
  for (wchar_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// ---- A small, bounded XML element reader --------------------------------------------------

struct XmlElement {
  std::wstring name;                          // lower case
  std::map<std::wstring, std::wstring> attrs;  // names in lower case, values unescaped
  std::vector<std::unique_ptr<XmlElement>> children;

  // Gives the first child of that name; later ones with the same name are ignored. The pointer
  // belongs to this element and is good only while the tree lives.
  const XmlElement* Child(std::wstring_view n) const {
    for (const auto& c : children) {
      if (c->name == n) return c.get();
    }
    return nullptr;
  }
  // Null means the attribute is absent, which is not the same as present with an empty value: an
  // optional number may be absent, but an empty one is refused as malformed.
  const std::wstring* Attr(std::wstring_view n) const {
    auto it = attrs.find(std::wstring(n));
    return it == attrs.end() ? nullptr : &it->second;
  }
};

// A recursive-descent reader with a single cursor, p_, that only moves forward. A failure is
// recorded once in error_ and then travels up as null results. The text is only viewed, so it must
// outlive the reader; the element tree holds its own copies and need not.
class XmlReader {
 public:
  explicit XmlReader(std::wstring_view text) : t_(text) {}

  // The root element; null with error() set when the text is not one well-formed element
  // (prolog, comments and white space around it allowed).
  std::unique_ptr<XmlElement> ReadDocument() {
    SkipMisc();
    // SkipMisc returns nothing, so its failure shows only in error_. Without this test an
    // unterminated comment would go on to be read as an element.
    if (!error_.empty()) return nullptr;
    // Also the answer for an empty text, or one of white space and comments only, since Peek at
    // the end of the text is false.
    if (!Peek(L"<")) return Fail("no root element");
    auto root = ReadElement(0);
    if (root == nullptr) return nullptr;
    SkipMisc();
    if (!error_.empty()) return nullptr;
    // A second root ends here: in "<a/><b/>" the cursor stands at 4 after the first element while
    // the text is 8 long.
    if (p_ != t_.size()) return Fail("text after the root element");
    return root;
  }
  const std::string& error() const { return error_; }

 private:
  // Keeps the first failure, which is the closest to the cause; a later one raised while unwinding
  // does not replace it. The null result lets callers write "return Fail(...)".
  std::unique_ptr<XmlElement> Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at character " + std::to_string(p_);
    return nullptr;
  }
  // Needs p_ <= t_.size(), as substr throws beyond that; for this reason the cursor is advanced
  // only over characters known to exist. Near the end substr gives a shorter piece, which compares
  // unequal.
  bool Peek(std::wstring_view s) const { return t_.substr(p_, s.size()) == s; }
  static bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
  static bool IsNameChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c == L'-' || c == L'.' || c == L':'; }
  void SkipSpace() {
    while (p_ < t_.size() && IsSpace(t_[p_])) ++p_;
  }
  // Skips until after `end`; false when the text ends first.
  bool SkipPast(std::wstring_view end) {
    // The cursor stays put when `end` is not found, so the error position reported is where the
    // comment or instruction began.
    size_t at = t_.find(end, p_);
    if (at == std::wstring_view::npos) return false;
    p_ = at + end.size();
    return true;
  }
  // White space, comments and processing instructions between elements.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (Peek(L"<!--")) {
        if (!SkipPast(L"-->")) {
          Fail("unterminated comment");
          return;
        }
      } else if (Peek(L"<?")) {
        if (!SkipPast(L"?>")) {
          Fail("unterminated processing instruction");
          return;
        }
      } else {
        return;
      }
    }
  }
  // An empty result means that no name character stood at the cursor; the callers decide what
  // error that is. It is also how "<!DOCTYPE" and "<![CDATA[" are refused, since '!' cannot start
  // a name.
  std::wstring ReadName() {
    size_t start = p_;
    while (p_ < t_.size() && IsNameChar(t_[p_])) ++p_;
    return Lower(t_.substr(start, p_ - start));
  }
  // An attribute value between quotes, entities replaced; nullopt on a bad one.
  std::optional<std::wstring> ReadValue() {
    if (p_ >= t_.size() || (t_[p_] != L'"' && t_[p_] != L'\'')) return std::nullopt;
    // The value ends only at the same kind of quote that opened it, so the other kind may stand
    // inside unescaped.
    const wchar_t quote = t_[p_++];
    std::wstring v;
    while (p_ < t_.size() && t_[p_] != quote) {
      wchar_t c = t_[p_];
      // A bare '<' is not allowed in an XML attribute value. Refusing it also stops a value whose
      // closing quote was forgotten from swallowing the tags after it.
      if (c == L'<') return std::nullopt;
      if (c != L'&') {
        v.push_back(c);
        ++p_;
        continue;
      }
      size_t semi = t_.find(L';', p_);
      // The longest useful reference, "&#x10FFFF;", has its semicolon 9 characters after the '&'.
      // A semicolon much farther off belongs to something else, and the '&' is then a stray one.
      if (semi == std::wstring_view::npos || semi - p_ > 10) return std::nullopt;
      std::wstring_view ent = t_.substr(p_ + 1, semi - p_ - 1);
      if (ent == L"amp") v.push_back(L'&');
      else if (ent == L"lt") v.push_back(L'<');
      else if (ent == L"gt") v.push_back(L'>');
      else if (ent == L"quot") v.push_back(L'"');
      else if (ent == L"apos") v.push_back(L'\'');
      else if (ent.size() > 1 && ent[0] == L'#') {
        // Numeric references: "&#65;" and "&#x41;" both give 'A'. The digits start after "#" or
        // "#x", and the base follows from that.
        const bool hex = ent[1] == L'x' || ent[1] == L'X';
        std::wstring digits(ent.substr(hex ? 2 : 1));
        if (digits.empty()) return std::nullopt;
        wchar_t* end = nullptr;
        unsigned long code = std::wcstoul(digits.c_str(), &end, hex ? 16 : 10);
        // The end pointer must have reached the terminator, or the digits had something else after
        // them. Zero is refused so that a reference cannot put a terminator inside a value that is
        // later handled as a C string.
        if (*end != L'\0' || code == 0 || code > 0x10FFFF) return std::nullopt;
        v.push_back(static_cast<wchar_t>(code));
      } else {
        return std::nullopt;
      }
      p_ = semi + 1;
    }
    // The loop also ends when the text does; only a cursor still inside the text stands on the
    // closing quote.
    if (p_ >= t_.size()) return std::nullopt;
    ++p_;  // the closing quote
    return v;
  }

  // Called with the cursor on a '<' that the caller has already seen; on success it leaves the
  // cursor just behind the element's last '>'. The first loop reads the attributes, the second the
  // children up to the closing tag.
  std::unique_ptr<XmlElement> ReadElement(int depth) {
    if (depth >= kMaxDepth) return Fail("elements nested too deeply");
    // Counts over the whole document, not per parent, so wide and deep texts meet the same limit;
    // the 4097th element is refused.
    if (++elements_ > kMaxElements) return Fail("too many elements");
    ++p_;  // '<'
    auto e = std::make_unique<XmlElement>();
    e->name = ReadName();
    if (e->name.empty()) return Fail("an element without a name");
    for (;;) {
      // Remembered to tell whether SkipSpace moved. The two tag ends are tested first because they
      // need no space before them: "<a/>" is fine, while <a b="1"c="2"> fails at c.
      const size_t before = p_;
      SkipSpace();
      if (p_ >= t_.size()) return Fail("text ends inside <" + Narrow(e->name) + ">");
      if (Peek(L"/>")) {
        p_ += 2;
        return e;
      }
      if (t_[p_] == L'>') {
        ++p_;
        break;
      }
      if (p_ == before) return Fail("attributes must be separated by white space");
      std::wstring attr = ReadName();
      if (attr.empty()) return Fail("a malformed attribute in <" + Narrow(e->name) + ">");
      SkipSpace();
      if (p_ >= t_.size() || t_[p_] != L'=') return Fail("attribute " + Narrow(attr) + " without a value");
      ++p_;
      SkipSpace();
      auto value = ReadValue();
      if (!value) return Fail("a malformed value of attribute " + Narrow(attr));
      // emplace leaves an existing entry alone and reports it, so a repeat is an error and never a
      // silent overwrite. Names are already in lower case here, so "Name" and "name" count as the
      // same attribute.
      if (!e->attrs.emplace(attr, std::move(*value)).second) return Fail("attribute " + Narrow(attr) + " repeated");
    }
    // Content: child elements, comments and white space (profiles carry no text).
    for (;;) {
      SkipMisc();
      if (!error_.empty()) return nullptr;
      if (p_ >= t_.size()) return Fail("text ends before </" + Narrow(e->name) + ">");
      if (Peek(L"</")) {
        p_ += 2;
        std::wstring closing = ReadName();
        SkipSpace();
        // Both names have been lowered, so "</Profile>" closes "<profile>". White space is allowed
        // between the name and the '>'.
        if (closing != e->name || p_ >= t_.size() || t_[p_] != L'>') {
          return Fail("<" + Narrow(e->name) + "> closed by </" + Narrow(closing) + ">");
        }
        ++p_;
        return e;
      }
      if (t_[p_] != L'<') return Fail("text inside <" + Narrow(e->name) + ">");
      auto child = ReadElement(depth + 1);
      // The child has already recorded its error, and calling Fail here would add nothing.
      if (child == nullptr) return nullptr;
      e->children.push_back(std::move(child));
    }
  }

  std::wstring_view t_;
  size_t p_ = 0;
  int elements_ = 0;
  std::string error_;
};

// ---- From elements to a profile -----------------------------------------------------------

class ProfileBuilder {
 public:
  // The string is not owned and must not be null, since Fail writes through it unconditionally;
  // ParseProfileXml puts in a local one when its caller wants no message.
  explicit ProfileBuilder(std::string* error) : error_(error) {}

  // Fills *out as it goes, so after a failure it may hold part of a profile. ParseProfileXml
  // therefore passes a local object and moves it out only on success. A missing version, name or
  // description leaves what *out already had.
  bool Profile(const XmlElement& root, ProfileData* out) {
    if (root.name != L"profile") return Fail("the root element is not <profile>");
    if (const std::wstring* v = root.Attr(L"version")) {
      uint32_t version = 0;
      if (!Number(*v, &version)) return Fail("a malformed profile version");
      // Only the runtime's own versions: any other number is no WMT_VERSION at all.
      if (version != WMT_VER_4_0 && version != WMT_VER_7_0 && version != WMT_VER_8_0 && version != WMT_VER_9_0) {
        return Fail("an unknown profile version");
      }
      out->version = static_cast<WMT_VERSION>(version);
    }
    if (const std::wstring* v = root.Attr(L"name")) out->name = *v;
    if (const std::wstring* v = root.Attr(L"description")) out->description = *v;
    for (const auto& child : root.children) {
      // Other children of the root are skipped without an error, but they must still be
      // well-formed, as the whole text was read before this point.
      if (child->name != L"streamconfig") continue;
      if (out->streams.size() >= kMaxStreams) return Fail("more streams than ASF numbers");
      ProfileStream s;
      if (!Stream(*child, &s)) return false;
      // GetStreamByNumber and RemoveStreamByNumber stop at the first match, so a second stream
      // with the same number could not be reached through them.
      for (const ProfileStream& other : out->streams) {
        if (other.number == s.number) return Fail("stream number " + std::to_string(s.number) + " repeated");
      }
      out->streams.push_back(std::move(s));
    }
    if (out->streams.empty()) return Fail("a profile without streams");
    return true;
  }

 private:
  // The constant false lets a check fail and set its message in one statement.
  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }

  // Decimal, with an optional sign: "-1" is how profiles write an all-ones DWORD.
  static bool Number(const std::wstring& text, uint32_t* out) {
    // No 64-bit decimal is longer than 20 characters with its sign ("-9223372036854775808"), so a
    // longer text is refused before it is converted.
    if (text.empty() || text.size() > 20) return false;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    long long v = std::wcstoll(text.c_str(), &end, 10);
    // The range joins those of LONG and DWORD: "-1" and "4294967295" both end as 0xFFFFFFFF, while
    // "4294967296" is refused rather than wrapped to 0. Callers with signed fields cast the result
    // back.
    if (*end != L'\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  }
  // As Number, but keeping the full signed 64-bit range; the caller tests the sign itself.
  static bool Number64(const std::wstring& text, int64_t* out) {
    if (text.empty() || text.size() > 20) return false;
    wchar_t* end = nullptr;
    errno = 0;
    long long v = std::wcstoll(text.c_str(), &end, 10);
    if (*end != L'\0' || errno != 0) return false;
    *out = v;
    return true;
  }
  // A numeric attribute; absent gives 0 unless it is required.
  bool Field(const XmlElement& e, std::wstring_view name, uint32_t* out, bool required = false) {
    const std::wstring* v = e.Attr(name);
    *out = 0;
    // *out has been zeroed by now, so callers may pass uninitialised variables and still read 0
    // for an optional attribute that is absent.
    if (v == nullptr) return required ? Fail("<" + Narrow(e.name) + "> lacks " + Narrow(name)) : true;
    if (!Number(*v, out)) return Fail("a malformed " + Narrow(name) + " in <" + Narrow(e.name) + ">");
    return true;
  }
  // Unlike Field there is no optional form: a missing GUID is an error.
  bool Guid(const XmlElement& e, std::wstring_view name, GUID* out) {
    const std::wstring* v = e.Attr(name);
    if (v == nullptr) return Fail("<" + Narrow(e.name) + "> lacks " + Narrow(name));
    // 38 is the length of the braced form: 32 hex digits, 4 hyphens and 2 braces.
    if (v->size() != 38 || FAILED(CLSIDFromString(v->c_str(), out))) return Fail("a malformed " + Narrow(name));
    return true;
  }
  // An absent attribute succeeds and leaves *out as it was, which for the one caller means no
  // codec data.
  bool Hex(const XmlElement& e, std::wstring_view name, std::vector<BYTE>* out) {
    const std::wstring* v = e.Attr(name);
    if (v == nullptr) return true;
    // Two digits make one byte, so an odd count cannot be right. The size is tested before the
    // loop starts to allocate.
    if (v->size() % 2 != 0 || v->size() / 2 > kMaxCodecDataBytes) return Fail("malformed " + Narrow(name));
    for (size_t i = 0; i < v->size(); i += 2) {
      auto nibble = [](wchar_t c) {
        if (!std::iswxdigit(c)) return -1;
        return static_cast<int>(std::iswdigit(c) ? c - L'0' : std::towlower(c) - L'a' + 10);
      };
      // The high digit comes first: "1f" gives 1 * 16 + 15 = 31. A character that is no hex digit
      // comes back as -1.
      int hi = nibble((*v)[i]), lo = nibble((*v)[i + 1]);
      if (hi < 0 || lo < 0) return Fail("malformed " + Narrow(name));
      out->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
  }
  bool Rect(const XmlElement* e, RECT* r) {
    if (e == nullptr) return true;  // an empty rectangle: the whole picture
    // A side that is not given is 0. The values are cast to LONG below, so negative coordinates
    // come through Number unharmed.
    uint32_t v[4];
    if (!Field(*e, L"left", &v[0]) || !Field(*e, L"top", &v[1]) || !Field(*e, L"right", &v[2]) ||
        !Field(*e, L"bottom", &v[3])) {
      return false;
    }
    *r = {static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
    return true;
  }

  // Reads what both kinds of stream share, then hands <wmmediatype> to VideoFormat or AudioFormat.
  // Only the major type, the stream number and the subtype are required here; the other numbers
  // default to 0.
  bool Stream(const XmlElement& e, ProfileStream* s) {
    uint32_t number = 0, bitrate = 0, window = 0;
    if (!Guid(e, L"majortype", &s->streamType) || !Field(e, L"streamnumber", &number, true) ||
        !Field(e, L"bitrate", &bitrate) || !Field(e, L"bufferwindow", &window)) {
      return false;
    }
    // Tested while still 32 bits wide: after the cast to WORD, 65537 would pass as stream 1.
    if (number < 1 || number > kMaxStreams) return Fail("stream number out of range");
    s->number = static_cast<WORD>(number);
    s->bitrate = bitrate;
    s->bufferWindow = window;
    if (const std::wstring* v = e.Attr(L"streamname")) s->name = *v;
    if (const std::wstring* v = e.Attr(L"inputname")) s->connectionName = *v;
    // The major type alone decides which format block is expected. The subtype is stored as given
    // and not compared with the format tag or the compression.
    const bool video = IsEqualGUID(s->streamType, WMMEDIATYPE_Video);
    if (!video && !IsEqualGUID(s->streamType, WMMEDIATYPE_Audio)) return Fail("a stream neither audio nor video");
    const XmlElement* mt = e.Child(L"wmmediatype");
    if (mt == nullptr) return Fail("a stream without <wmmediatype>");
    uint32_t fixed = 0, temporal = 0, sampleSize = 0;
    if (!Guid(*mt, L"subtype", &s->subtype) || !Field(*mt, L"bfixedsizesamples", &fixed) ||
        !Field(*mt, L"btemporalcompression", &temporal) || !Field(*mt, L"lsamplesize", &sampleSize)) {
      return false;
    }
    s->fixedSizeSamples = fixed != 0;
    s->temporalCompression = temporal != 0;
    s->sampleSize = sampleSize;
    return video ? VideoFormat(*mt, s) : AudioFormat(*mt, s);
  }

  bool AudioFormat(const XmlElement& mt, ProfileStream* s) {
    const XmlElement* w = mt.Child(L"waveformatex");
    if (w == nullptr) return Fail("an audio stream without <waveformatex>");
    // Left uninitialised on purpose of the chain below: Field writes each one before it can fail,
    // and when the chain stops early the function returns without reading the rest.
    uint32_t tag, channels, rate, bytes, align, bits;
    std::vector<BYTE> codecData;
    if (!Field(*w, L"wformattag", &tag, true) || !Field(*w, L"nchannels", &channels, true) ||
        !Field(*w, L"nsamplespersec", &rate, true) || !Field(*w, L"navgbytespersec", &bytes) ||
        !Field(*w, L"nblockalign", &align) || !Field(*w, L"wbitspersample", &bits) ||
        !Hex(*w, L"codecdata", &codecData)) {
      return false;
    }
    // These limits must come before the casts to WORD that follow, which would otherwise cut a
    // large value down to a plausible small one.
    if (tag > 0xFFFF || channels == 0 || channels > 8 || rate == 0 || rate > 384000 || align > 0xFFFF || bits > 64) {
      return Fail("<waveformatex> values out of range");
    }
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = static_cast<WORD>(tag);
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = rate;
    wfx.nAvgBytesPerSec = bytes;
    wfx.nBlockAlign = static_cast<WORD>(align);
    wfx.wBitsPerSample = static_cast<WORD>(bits);
    wfx.cbSize = static_cast<WORD>(codecData.size());
    s->formatType = WMFORMAT_WaveFormatEx;
    // The format block is the structure with the codec's own bytes directly behind it, the layout
    // that WMFORMAT_WaveFormatEx stands for.
    s->format.resize(sizeof(WAVEFORMATEX) + codecData.size());
    std::memcpy(s->format.data(), &wfx, sizeof(wfx));
    std::copy(codecData.begin(), codecData.end(), s->format.begin() + sizeof(WAVEFORMATEX));
    return true;
  }

  // Builds a VIDEOINFOHEADER from <videoinfoheader> and the <bitmapinfoheader> inside it. The
  // structure starts zeroed, so rectangles and a frame time that the text leaves out stay zero.
  bool VideoFormat(const XmlElement& mt, ProfileStream* s) {
    const XmlElement* v = mt.Child(L"videoinfoheader");
    if (v == nullptr) return Fail("a video stream without <videoinfoheader>");
    const XmlElement* b = v->Child(L"bitmapinfoheader");
    if (b == nullptr) return Fail("<videoinfoheader> without <bitmapinfoheader>");
    VIDEOINFOHEADER vih{};
    uint32_t bitRate, errorRate;
    int64_t frameTime = 0;
    if (!Field(*v, L"dwbitrate", &bitRate) || !Field(*v, L"dwbiterrorrate", &errorRate) ||
        !Rect(v->Child(L"rcsource"), &vih.rcSource) || !Rect(v->Child(L"rctarget"), &vih.rcTarget)) {
      return false;
    }
    if (const std::wstring* t = v->Attr(L"avgtimeperframe")) {
      // Counted in units of 100 ns, so 666667 is a fifteenth of a second. The field is 64 bits
      // wide, hence Number64.
      if (!Number64(*t, &frameTime) || frameTime < 0) return Fail("a malformed avgtimeperframe");
    }
    vih.dwBitRate = bitRate;
    vih.dwBitErrorRate = errorRate;
    vih.AvgTimePerFrame = frameTime;
    uint32_t width, height, planes, bitCount, sizeImage, xppm, yppm, used, important;
    if (!Field(*b, L"biwidth", &width, true) || !Field(*b, L"biheight", &height, true) ||
        !Field(*b, L"biplanes", &planes) || !Field(*b, L"bibitcount", &bitCount) ||
        !Field(*b, L"bisizeimage", &sizeImage) || !Field(*b, L"bixpelspermeter", &xppm) ||
        !Field(*b, L"biypelspermeter", &yppm) || !Field(*b, L"biclrused", &used) ||
        !Field(*b, L"biclrimportant", &important)) {
      return false;
    }
    // A height may be negative, which in a BITMAPINFOHEADER means rows stored from the top down.
    // "-240" arrives as 0xFFFFFF10 and this cast makes it -240 again. The width stays unsigned, so
    // a negative one becomes huge and fails the limit of 8192.
    const int32_t h = static_cast<int32_t>(height);
    if (width == 0 || width > 8192 || h == 0 || h > 8192 || h < -8192 || planes > 0xFFFF || bitCount > 0xFFFF) {
      return Fail("<bitmapinfoheader> values out of range");
    }
    // The compression is a four-character code as text ("WMV2"), or its number.
    DWORD compression = 0;
    if (const std::wstring* c = b->Attr(L"bicompression")) {
      uint32_t n = 0;
      // Four characters are taken as a code only if they are not a number: "WMV2" is a code, while
      // "1234" is the number 1234. Text of any other length has to be a number.
      if (c->size() == 4 && !Number(*c, &n)) {
        for (int i = 0; i < 4; ++i) {
          if ((*c)[i] > 0x7F) return Fail("a malformed bicompression");
          // The first character goes into the lowest byte, so "WMV2" becomes 0x32564D57, the same
          // value that starts the subtype GUID of the built-in video stream.
          compression |= static_cast<DWORD>((*c)[i] & 0xFF) << (8 * i);
        }
      } else if (Number(*c, &n)) {
        compression = n;
      } else {
        return Fail("a malformed bicompression");
      }
    }
    BITMAPINFOHEADER& bmi = vih.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = static_cast<LONG>(width);
    bmi.biHeight = h;
    bmi.biPlanes = static_cast<WORD>(planes);
    bmi.biBitCount = static_cast<WORD>(bitCount);
    bmi.biCompression = compression;
    bmi.biSizeImage = sizeImage;
    bmi.biXPelsPerMeter = static_cast<LONG>(xppm);
    bmi.biYPelsPerMeter = static_cast<LONG>(yppm);
    bmi.biClrUsed = used;
    bmi.biClrImportant = important;
    s->formatType = WMFORMAT_VideoInfo;
    s->format.resize(sizeof(VIDEOINFOHEADER));
    std::memcpy(s->format.data(), &vih, sizeof(vih));
    return true;
  }

  std::string* error_;
};

// Copies text into a caller's buffer under the runtime's length protocol: a null buffer asks
// for the length (terminator included); a short one is refused with the length needed.
template <class Length>
HRESULT CopyName(const std::wstring& text, WCHAR* buffer, Length* length) {
  if (length == nullptr) return E_POINTER;
  const size_t needed = text.size() + 1;
  // The length must fit the caller's type, terminator included. With a WORD, a text of 65535
  // characters needs 65536 and is refused, where a cast would have reported 0.
  if (needed > static_cast<size_t>(static_cast<Length>(-1))) return E_UNEXPECTED;
  if (buffer != nullptr) {
    // Nothing is copied in part. For "Audio Stream" and a buffer of 5, the caller gets the error
    // and 13 in *length, and can call again with that size.
    if (*length < needed) {
      *length = static_cast<Length>(needed);
      return ASF_E_BUFFERTOOSMALL;
    }
    std::wmemcpy(buffer, text.c_str(), needed);
  }
  *length = static_cast<Length>(needed);
  return S_OK;
}

}  // namespace

// Two stages: XmlReader turns the text into a tree, then ProfileBuilder checks the tree and fills
// the profile. *out is assigned only when both succeed, so a failed call leaves the caller's
// profile as it was; *error is written only on failure.
HRESULT ParseProfileXml(std::wstring_view text, ProfileData* out, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  // Tested before anything is read, which bounds the work of both stages.
  if (text.size() > kMaxTextChars) {
    *error = "profile text too long";
    return NS_E_INVALID_DATA;
  }
  XmlReader reader(text);
  auto root = reader.ReadDocument();
  if (root == nullptr) {
    *error = reader.error();
    return NS_E_INVALID_DATA;
  }
  ProfileData data;
  if (!ProfileBuilder(error).Profile(*root, &data)) return NS_E_INVALID_DATA;
  *out = std::move(data);
  return S_OK;
}

const ProfileData& DefaultWriterProfile() {
  // Parsed at the first call and kept until the program ends; C++ guarantees that concurrent first
  // calls initialise it once. Callers share the one constant object and must copy it to change
  // anything.
  static const ProfileData profile = [] {
    // The numbers depend on one another: 8000 bytes a second are the audio stream's 64000 bits,
    // format tag 353 is the 0x161 that starts its subtype, and its sample size equals nBlockAlign.
    // Change them together.
    static const wchar_t kText[] =
        L"<profile version=\"524288\" name=\"Windows Media Video 8 for Local Area Network (384 Kbps)\" "
        L"description=\"Video and audio for local playback and networks\">"
        L"<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
        L"streamname=\"Audio Stream\" inputname=\"Audio409\" bitrate=\"64000\" bufferwindow=\"-1\">"
        L"<wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"1\" "
        L"btemporalcompression=\"0\" lsamplesize=\"2973\">"
        L"<waveformatex wFormatTag=\"353\" nChannels=\"2\" nSamplesPerSec=\"44100\" nAvgBytesPerSec=\"8000\" "
        L"nBlockAlign=\"2973\" wBitsPerSample=\"16\"/></wmmediatype></streamconfig>"
        L"<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\" "
        L"streamname=\"Video Stream\" inputname=\"Video409\" bitrate=\"300000\" bufferwindow=\"5000\">"
        L"<wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\" "
        L"btemporalcompression=\"1\" lsamplesize=\"0\">"
        L"<videoinfoheader dwbitrate=\"300000\" dwbiterrorrate=\"0\" avgtimeperframe=\"666667\">"
        L"<rcsource left=\"0\" top=\"0\" right=\"320\" bottom=\"240\"/>"
        L"<rctarget left=\"0\" top=\"0\" right=\"320\" bottom=\"240\"/>"
        L"<bitmapinfoheader biwidth=\"320\" biheight=\"240\" biplanes=\"1\" bibitcount=\"24\" "
        L"bicompression=\"WMV2\" bisizeimage=\"0\"/>"
        L"</videoinfoheader></wmmediatype></streamconfig></profile>";
    ProfileData data;
    // Goes through the same checks as a text from outside. The result is not looked at, so an edit
    // that breaks one of those checks would show up as a default profile without streams.
    ParseProfileXml(kText, &data, nullptr);
    return data;
  }();
  return profile;
}

// ---- WMStreamConfig -------------------------------------------------------------------------

STDMETHODIMP WMStreamConfig::GetStreamType(GUID* p) {
  if (p == nullptr) return E_POINTER;
  *p = stream_.streamType;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::GetStreamNumber(WORD* p) {
  if (p == nullptr) return E_POINTER;
  *p = stream_.number;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::SetStreamNumber(WORD n) {
  // Only the range is checked. A configuration does not know which profile it belongs to, so
  // AddStream is where a number already in use is refused.
  if (n < 1 || n > kMaxStreams) return E_INVALIDARG;
  stream_.number = n;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::GetStreamName(WCHAR* p, WORD* n) { return CopyName(stream_.name, p, n); }
STDMETHODIMP WMStreamConfig::SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE p) {
  if (p == nullptr) return E_POINTER;
  stream_.name = p;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::GetConnectionName(WCHAR* p, WORD* n) { return CopyName(stream_.connectionName, p, n); }
STDMETHODIMP WMStreamConfig::SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE p) {
  if (p == nullptr) return E_POINTER;
  stream_.connectionName = p;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::GetBitrate(DWORD* p) {
  if (p == nullptr) return E_POINTER;
  *p = stream_.bitrate;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::SetBitrate(DWORD v) {
  stream_.bitrate = v;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::GetBufferWindow(DWORD* p) {
  if (p == nullptr) return E_POINTER;
  *p = stream_.bufferWindow;
  return S_OK;
}
STDMETHODIMP WMStreamConfig::SetBufferWindow(DWORD v) {
  stream_.bufferWindow = v;
  return S_OK;
}

// The major type of the media type and the type of the stream are the same field, so the two
// cannot disagree.
STDMETHODIMP WMStreamConfig::GetType(GUID* p) { return GetStreamType(p); }

// Returns one block: the WM_MEDIA_TYPE and, right behind it, the format bytes. The usual calls are
// one with a null pType for the size and one with a buffer of that size.
STDMETHODIMP WMStreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
  if (pcbType == nullptr) return E_POINTER;
  const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + stream_.format.size());
  if (pType == nullptr) {
    *pcbType = needed;
    return S_OK;
  }
  // Neither the structure nor the format is written in part; the caller learns the full size and
  // can try again.
  if (*pcbType < needed) {
    *pcbType = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  WM_MEDIA_TYPE mt{};
  mt.majortype = stream_.streamType;
  mt.subtype = stream_.subtype;
  mt.bFixedSizeSamples = stream_.fixedSizeSamples;
  mt.bTemporalCompression = stream_.temporalCompression;
  mt.lSampleSize = stream_.sampleSize;
  mt.formattype = stream_.formatType;
  mt.cbFormat = static_cast<ULONG>(stream_.format.size());
  // Points into the caller's own buffer, just behind the structure. The block therefore cannot be
  // copied elsewhere byte by byte without setting this pointer anew, and it needs no separate
  // release.
  mt.pbFormat = stream_.format.empty() ? nullptr : reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
  std::memcpy(pType, &mt, sizeof(mt));
  if (!stream_.format.empty()) std::memcpy(mt.pbFormat, stream_.format.data(), stream_.format.size());
  *pcbType = needed;
  return S_OK;
}

STDMETHODIMP WMStreamConfig::SetMediaType(WM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  if (pType->cbFormat > 0 && pType->pbFormat == nullptr) return E_INVALIDARG;
  // The stream's type is fixed when the object is made. The test comes before the first
  // assignment, so a refused call changes nothing.
  if (!IsEqualGUID(pType->majortype, stream_.streamType)) return NS_E_INVALID_DATA;
  stream_.subtype = pType->subtype;
  stream_.fixedSizeSamples = pType->bFixedSizeSamples;
  stream_.temporalCompression = pType->bTemporalCompression;
  stream_.sampleSize = pType->lSampleSize;
  stream_.formatType = pType->formattype;
  // The bytes are copied, so the caller may release its format block after the call.
  stream_.format.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
  return S_OK;
}

// ---- WMProfile ------------------------------------------------------------------------------

WMProfile::WMProfile(const ProfileData& data)
    : version_(data.version), name_(data.name), description_(data.description) {
  for (const ProfileStream& s : data.streams) {
    ATL::CComPtr<WMStreamConfig> config;
    // A new object already carries one reference, and Attach takes it over. Plain assignment would
    // add a second that nobody releases.
    config.Attach(new WMStreamConfig(s));
    streams_.push_back(config);
  }
}

// A snapshot: later changes to the profile or its stream objects do not reach the data returned
// here.
ProfileData WMProfile::Data() const {
  ProfileData d;
  d.version = version_;
  d.name = name_;
  d.description = description_;
  for (const auto& s : streams_) d.streams.push_back(s->Stream());
  return d;
}

STDMETHODIMP WMProfile::GetVersion(WMT_VERSION* p) {
  if (p == nullptr) return E_POINTER;
  *p = version_;
  return S_OK;
}
STDMETHODIMP WMProfile::GetName(WCHAR* p, DWORD* n) { return CopyName(name_, p, n); }
STDMETHODIMP WMProfile::SetName(const WCHAR* p) {
  if (p == nullptr) return E_POINTER;
  name_ = p;
  return S_OK;
}
STDMETHODIMP WMProfile::GetDescription(WCHAR* p, DWORD* n) { return CopyName(description_, p, n); }
STDMETHODIMP WMProfile::SetDescription(const WCHAR* p) {
  if (p == nullptr) return E_POINTER;
  description_ = p;
  return S_OK;
}
STDMETHODIMP WMProfile::GetStreamCount(DWORD* p) {
  if (p == nullptr) return E_POINTER;
  *p = static_cast<DWORD>(streams_.size());
  return S_OK;
}
// The index is the position in the list, from 0, and not the stream number. Removing a stream
// moves those behind it down by one.
STDMETHODIMP WMProfile::GetStream(DWORD index, IWMStreamConfig** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  if (index >= streams_.size()) return E_INVALIDARG;
  // Hands out the profile's own object and not a copy, so what the caller sets on it takes effect
  // in the profile at once.
  return streams_[index]->QueryInterface(IID_IWMStreamConfig, reinterpret_cast<void**>(pp));
}
STDMETHODIMP WMProfile::GetStreamByNumber(WORD number, IWMStreamConfig** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  for (auto& s : streams_) {
    if (s->Stream().number == number) return s->QueryInterface(IID_IWMStreamConfig, reinterpret_cast<void**>(pp));
  }
  return NS_E_INVALID_STREAM;
}
STDMETHODIMP WMProfile::RemoveStream(IWMStreamConfig* config) {
  if (config == nullptr) return E_POINTER;
  WORD number = 0;
  // Only the number is taken from the argument, so any configuration with the same number removes
  // the stream; it need not be the object the profile holds.
  if (FAILED(config->GetStreamNumber(&number))) return E_INVALIDARG;
  return RemoveStreamByNumber(number);
}
STDMETHODIMP WMProfile::RemoveStreamByNumber(WORD number) {
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if ((*it)->Stream().number == number) {
      // erase invalidates the iterator, so the function returns without going on. The remaining
      // streams keep their numbers, and gaps are allowed.
      streams_.erase(it);
      return S_OK;
    }
  }
  return NS_E_INVALID_STREAM;
}

namespace {
// A stream configuration read through its interfaces (any implementation).
HRESULT StreamOf(IWMStreamConfig* config, ProfileStream* s) {
  // The first failure skips the calls that follow and is returned as it is. These four values are
  // required; the names below are not, and stay empty if they cannot be read.
  HRESULT hr = config->GetStreamType(&s->streamType);
  if (SUCCEEDED(hr)) hr = config->GetStreamNumber(&s->number);
  if (SUCCEEDED(hr)) hr = config->GetBitrate(&s->bitrate);
  if (SUCCEEDED(hr)) hr = config->GetBufferWindow(&s->bufferWindow);
  if (FAILED(hr)) return hr;
  WORD n = 0;
  // First the length, then the text. n counts the terminator, so 1 means an empty name, and assign
  // stops at the terminator.
  if (SUCCEEDED(config->GetStreamName(nullptr, &n)) && n > 0) {
    std::vector<WCHAR> name(n);
    if (SUCCEEDED(config->GetStreamName(name.data(), &n))) s->name.assign(name.data());
  }
  n = 0;
  if (SUCCEEDED(config->GetConnectionName(nullptr, &n)) && n > 0) {
    std::vector<WCHAR> name(n);
    if (SUCCEEDED(config->GetConnectionName(name.data(), &n))) s->connectionName.assign(name.data());
  }
  // The media type sits on another interface of the same object; a configuration without it cannot
  // be copied.
  ATL::CComQIPtr<IWMMediaProps> props(config);
  if (props == nullptr) return E_NOINTERFACE;
  DWORD size = 0;
  hr = props->GetMediaType(nullptr, &size);
  if (FAILED(hr)) return hr;
  // The size comes from an implementation that may not be ours, so it is bounded before the
  // allocation. The lower bound guarantees that the structure can be read; the upper one allows
  // the largest codec data plus 1024 bytes for the fixed part of the format.
  if (size < sizeof(WM_MEDIA_TYPE) || size > sizeof(WM_MEDIA_TYPE) + kMaxCodecDataBytes + 1024) {
    return NS_E_INVALID_DATA;
  }
  std::vector<BYTE> buffer(size);
  auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
  hr = props->GetMediaType(mt, &size);
  if (FAILED(hr)) return hr;
  s->subtype = mt->subtype;
  s->fixedSizeSamples = mt->bFixedSizeSamples;
  s->temporalCompression = mt->bTemporalCompression;
  s->sampleSize = mt->lSampleSize;
  s->formatType = mt->formattype;
  if (mt->cbFormat > 0) {
    // The count is checked against what the buffer can hold before it is used as a copy length.
    // The copy itself is needed because pbFormat may point into the local buffer, which ends with
    // this function.
    if (mt->pbFormat == nullptr || mt->cbFormat > size - sizeof(WM_MEDIA_TYPE)) return NS_E_INVALID_DATA;
    s->format.assign(mt->pbFormat, mt->pbFormat + mt->cbFormat);
  }
  return S_OK;
}
}  // namespace

// The profile stores its own copy, read through the interfaces. Changes the caller makes to its
// object afterwards have no effect until ReconfigStream is called with it.
STDMETHODIMP WMProfile::AddStream(IWMStreamConfig* config) {
  if (config == nullptr) return E_POINTER;
  ProfileStream s;
  HRESULT hr = StreamOf(config, &s);
  if (FAILED(hr)) return hr;
  if (s.number < 1 || s.number > kMaxStreams) return NS_E_INVALID_STREAM;
  for (auto& other : streams_) {
    if (other->Stream().number == s.number) return NS_E_INVALID_STREAM;
  }
  ATL::CComPtr<WMStreamConfig> copy;
  copy.Attach(new WMStreamConfig(std::move(s)));
  streams_.push_back(copy);
  return S_OK;
}
STDMETHODIMP WMProfile::ReconfigStream(IWMStreamConfig* config) {
  if (config == nullptr) return E_POINTER;
  ProfileStream s;
  HRESULT hr = StreamOf(config, &s);
  if (FAILED(hr)) return hr;
  for (auto& other : streams_) {
    if (other->Stream().number == s.number) {
      // Attach releases the old object and takes the new one in the same place, so the order of
      // streams is kept. A pointer obtained earlier from GetStream then refers to an object that
      // is no longer part of the profile.
      other.Attach(new WMStreamConfig(std::move(s)));
      return S_OK;
    }
  }
  return NS_E_INVALID_STREAM;
}
// The new stream is not in the profile yet. The caller owns it, gives it a number and a format,
// and passes it to AddStream, which refuses a number outside 1 to 127 or one already used.
STDMETHODIMP WMProfile::CreateNewStream(REFGUID type, IWMStreamConfig** pp) {
  if (pp == nullptr) return E_POINTER;
  *pp = nullptr;
  if (!IsEqualGUID(type, WMMEDIATYPE_Video) && !IsEqualGUID(type, WMMEDIATYPE_Audio)) return NS_E_INVALID_DATA;
  ProfileStream s;
  s.streamType = type;
  *pp = new WMStreamConfig(std::move(s));
  return S_OK;
}
STDMETHODIMP WMProfile::GetMutualExclusionCount(DWORD* p) {
  if (p == nullptr) return E_POINTER;
  *p = 0;
  return S_OK;
}
STDMETHODIMP WMProfile::GetMutualExclusion(DWORD, IWMMutualExclusion**) { return E_NOTIMPL; }
STDMETHODIMP WMProfile::RemoveMutualExclusion(IWMMutualExclusion*) { return E_NOTIMPL; }
STDMETHODIMP WMProfile::AddMutualExclusion(IWMMutualExclusion*) { return E_NOTIMPL; }
STDMETHODIMP WMProfile::CreateNewMutualExclusion(IWMMutualExclusion**) { return E_NOTIMPL; }

// Works through the interface alone, so the profile may be of any implementation. *out is assigned
// at the very end and is untouched after a failure.
HRESULT ProfileDataOf(IWMProfile* profile, ProfileData* out) {
  if (profile == nullptr) return E_POINTER;
  ProfileData d;
  HRESULT hr = profile->GetVersion(&d.version);
  DWORD n = 0;
  // A name is optional: when it cannot be read or its length is unreasonable it stays empty, and
  // the profile is still accepted.
  if (SUCCEEDED(profile->GetName(nullptr, &n)) && n > 0 && n <= kMaxTextChars) {
    std::vector<WCHAR> name(n);
    if (SUCCEEDED(profile->GetName(name.data(), &n))) d.name.assign(name.data());
  }
  DWORD count = 0;
  // hr still holds the result of GetVersion, since the name calls do not touch it; a failure there
  // is returned by the next line.
  if (SUCCEEDED(hr)) hr = profile->GetStreamCount(&count);
  if (FAILED(hr)) return hr;
  if (count > kMaxStreams) return NS_E_INVALID_DATA;
  for (DWORD i = 0; i < count; ++i) {
    ATL::CComPtr<IWMStreamConfig> config;
    hr = profile->GetStream(i, &config);
    if (FAILED(hr)) return hr;
    ProfileStream s;
    hr = StreamOf(config, &s);
    if (FAILED(hr)) return hr;
    d.streams.push_back(std::move(s));
  }
  *out = std::move(d);
  return S_OK;
}

// ---- The profile manager ------------------------------------------------------------------

namespace {

// Holds no state of its own: each profile it makes is independent of the manager and of the
// others, and belongs to the caller.
class WMProfileManager : public ComObject<IWMProfileManager> {
 public:
  // Gives a profile without streams, which ParseProfileXml would refuse; the caller is expected to
  // fill it with AddStream.
  STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile** pp) override {
    if (pp == nullptr) return E_POINTER;
    ProfileData d;
    d.version = version;
    *pp = new WMProfile(d);
    return S_OK;
  }
  // Profiles are only ever given as text here: there is no catalogue of system profiles.
  STDMETHODIMP LoadProfileByID(REFGUID, IWMProfile** pp) override {
    if (pp != nullptr) *pp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP LoadProfileByData(const WCHAR* text, IWMProfile** pp) override {
    if (text == nullptr || pp == nullptr) return E_POINTER;
    *pp = nullptr;
    ProfileData d;
    // Looks at most one character beyond the limit. A text that is too long thus gets a length of
    // kMaxTextChars + 1 and is refused by the parser, where stopping at the limit would have cut
    // it short unnoticed.
    HRESULT hr = ParseProfileXml(std::wstring_view(text, wcsnlen(text, kMaxTextChars + 1)), &d, nullptr);
    if (FAILED(hr)) return hr;
    *pp = new WMProfile(d);
    return S_OK;
  }
  STDMETHODIMP SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSystemProfileCount(DWORD* p) override {
    if (p == nullptr) return E_POINTER;
    *p = 0;
    return S_OK;
  }
  STDMETHODIMP LoadSystemProfile(DWORD, IWMProfile** pp) override {
    if (pp != nullptr) *pp = nullptr;
    // With a count of 0 there is no valid index, so whatever is passed is out of range.
    return E_INVALIDARG;
  }
};

}  // namespace

}  // namespace zel_platform

// The nothrow form turns a failed allocation into a null pointer, and so into E_OUTOFMEMORY,
// instead of an exception crossing a C interface. On success the caller owns the one reference.
STDAPI WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
  if (ppProfileManager == nullptr) return E_POINTER;
  *ppProfileManager = new (std::nothrow) zel_platform::WMProfileManager();
  return *ppProfileManager != nullptr ? S_OK : E_OUTOFMEMORY;
}
