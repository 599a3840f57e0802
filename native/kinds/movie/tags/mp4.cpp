// mp4.cpp — MP4/QuickTime: the item list or user data of "moov" (metadata) and the chapter
// text track (chapters).
//
// An atom is a 32-bit big-endian size (header included) and a four-character type; size 1
// means a 64-bit size follows the type, size 0 (top level only) means the atom runs to the end
// of the file. Metadata sits in moov/udta, either as an item list ("ilst", each item holding a
// data atom) or as QuickTime user-data atoms. Chapters are the samples of the text track that
// another track names in its "chap" track reference.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/movie/tags/bounded_reader.h"
#include "kinds/movie/tags/parser_support.h"

namespace tags {
namespace {

// Containers nest a handful deep in real files; a deeper nest is crafted.
constexpr int kMaxAtomDepth = 16;
// The udta atom holds the tags (cover art included); more than this is not read.
constexpr uint64_t kMaxUserDataBytes = 64u << 20;
// Tables of a chapter track: one entry per chapter.
constexpr size_t kMaxChapters = 10000;
constexpr uint64_t kMaxTableBytes = 1u << 20;
// A text sample: 2-byte length, at most 65535 bytes of text, maybe trailing atoms.
constexpr uint64_t kMaxTextSampleBytes = 2 + 0xFFFF;

struct Atom {
  uint64_t offset = 0;  // of the header
  uint64_t size = 0;    // header included
  uint32_t headerSize = 8;
  char type[4] = {};

  std::string_view kind() const { return std::string_view(type, 4); }
  uint64_t body() const { return offset + headerSize; }
  uint64_t bodySize() const { return size - headerSize; }
  uint64_t end() const { return offset + size; }
};

// Reads the atom header at offset; limit is the end of the enclosing range. Size 1: a 64-bit
// size follows the type. Size 0 runs to the end of the file at the top level and ends the
// walk anywhere else. A size smaller than its header cannot be walked. The size is not yet
// checked against the limit: callers decide what an atom that reaches past it means.
bool ReadAtomHeader(ByteSource& file, uint64_t offset, uint64_t limit, bool topLevel, Atom* atom) {
  if (offset >= limit || limit - offset < 8) return false;
  uint8_t header[16];
  size_t got = file.readAt(offset, header, sizeof header);
  if (got < 8) return false;
  BoundedReader r(std::string_view(reinterpret_cast<const char*>(header), got));
  uint32_t size32;
  std::string_view type;
  r.u32be(&size32);
  r.read(4, &type);
  atom->offset = offset;
  std::memcpy(atom->type, type.data(), 4);
  atom->headerSize = 8;
  if (size32 == 1) {
    if (!r.u64be(&atom->size)) return false;
    atom->headerSize = 16;
  } else if (size32 == 0) {
    if (!topLevel) return false;
    atom->size = limit - offset;
  } else {
    atom->size = size32;
  }
  return atom->size >= atom->headerSize;
}

// An atom fits when it ends inside the range that holds it.
bool FitsIn(const Atom& atom, uint64_t limit) { return atom.size <= limit - atom.offset; }

// Reads a 32-bit big-endian number at a file offset.
bool ReadU32At(ByteSource& file, uint64_t offset, uint32_t* v) {
  uint8_t b[4];
  if (file.readAt(offset, b, 4) != 4) return false;
  *v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return true;
}

// Depth-first search for the first atom of a type in [start, end); containers are searched
// inside before the walk goes on after them.
bool FindAtom(ByteSource& file, uint64_t start, uint64_t end, std::string_view type, int depth,
              Atom* found) {
  if (depth > kMaxAtomDepth) return false;
  bool topLevel = start == 0 && end == file.size() && depth == 0;
  uint64_t offset = start;
  Atom atom;
  while (ReadAtomHeader(file, offset, end, topLevel, &atom) && FitsIn(atom, end)) {
    if (atom.kind() == type) {
      *found = atom;
      return true;
    }
    if (IsContainerAtom(atom.kind()) &&
        FindAtom(file, atom.body(), atom.end(), type, depth + 1, found)) {
      return true;
    }
    offset = atom.end();
  }
  return false;
}

// The track ID of a "tkhd": after version and flags come creation and modification times,
// 32-bit in version 0 and 64-bit in version 1.
bool ReadTrackId(ByteSource& file, const Atom& tkhd, uint32_t* id) {
  std::string body = ReadUpTo(file, tkhd.body(), std::min<uint64_t>(tkhd.bodySize(), 24));
  BoundedReader r(body);
  uint8_t version;
  if (!r.u8(&version) || !r.skip(3 + (version == 1 ? 16 : 8))) return false;
  return r.u32be(id);
}

// Finds the "trak" whose "tkhd" carries the track ID, descending into containers other than
// tracks themselves.
bool FindTrack(ByteSource& file, uint64_t start, uint64_t end, uint32_t id, int depth,
               Atom* found) {
  if (depth > kMaxAtomDepth) return false;
  bool topLevel = start == 0 && end == file.size() && depth == 0;
  uint64_t offset = start;
  Atom atom;
  while (ReadAtomHeader(file, offset, end, topLevel, &atom) && FitsIn(atom, end)) {
    if (atom.kind() == "trak") {
      Atom tkhd;
      uint32_t trackId = 0;
      if (FindAtom(file, atom.body(), atom.end(), "tkhd", depth + 1, &tkhd) &&
          ReadTrackId(file, tkhd, &trackId) && trackId == id) {
        *found = atom;
        return true;
      }
    } else if (IsContainerAtom(atom.kind()) &&
               FindTrack(file, atom.body(), atom.end(), id, depth + 1, found)) {
      return true;
    }
    offset = atom.end();
  }
  return false;
}

// A direct child of a type.
bool FindChild(ByteSource& file, const Atom& parent, std::string_view type, Atom* found) {
  uint64_t offset = parent.body();
  Atom atom;
  while (ReadAtomHeader(file, offset, parent.end(), false, &atom) && FitsIn(atom, parent.end())) {
    if (atom.kind() == type) {
      *found = atom;
      return true;
    }
    offset = atom.end();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Metadata

struct Mp4TagContext {
  Mp4TagContext(ByteSource& f, const TagTrace& t) : file(f), trace(t) {}
  ByteSource& file;
  const TagTrace& trace;
  TagReadResult result;
};

// The top level is walked atom by atom up to "moov"; an atom that reaches past the end of the
// file ends the walk, except moov itself, which is read as far as the file goes.
bool FindMovieAtom(Mp4TagContext& c, Atom* moov) {
  uint64_t end = c.file.size();
  uint64_t offset = 0;
  Atom atom;
  while (ReadAtomHeader(c.file, offset, end, true, &atom)) {
    if (atom.kind() == "moov") {
      atom.size = std::min(atom.size, end - atom.offset);
      *moov = atom;
      return true;
    }
    if (!FitsIn(atom, end)) break;
    offset = atom.end();
  }
  return false;
}

// Item-list items end at a "free" or "WLOC" atom.
bool EndsItems(std::string_view type) { return type == "free" || type == "WLOC"; }

// An item-list item: 8 bytes item header, 8 bytes data atom header, 4 bytes type indicator,
// 4 bytes locale, then the payload up to the end of the item.
constexpr size_t kItemPayloadOffset = 24;
// A QuickTime user-data text atom: 8 bytes header, 2 bytes text length, 2 bytes language.
constexpr size_t kUserTextOffset = 12;

// Walks items in [begin, end) of the udta bytes.
void ReadItems(Mp4TagContext& c, std::string_view udta, size_t begin, size_t end, bool itemList) {
  BoundedReader items(udta.substr(begin, end - begin));
  size_t minimum = itemList ? kItemPayloadOffset : kUserTextOffset;
  while (!items.atEnd()) {
    size_t p = items.pos();
    uint32_t size;
    std::string_view type, item;
    if (!items.u32be(&size) || !items.read(4, &type)) {
      EndWalk(c.result, TagStatus::kTruncated, "item header cut off");
      return;
    }
    if (EndsItems(type)) return;
    if (size < minimum) {
      EndWalk(c.result, TagStatus::kTruncated, "item too small");
      return;
    }
    if (!items.seek(p) || !items.read(size, &item)) {
      EndWalk(c.result, TagStatus::kTruncated, "item reaches past the user data");
      return;
    }
    c.result.items.push_back(std::string(type) + "|");
    if (itemList) {
      c.result.items.push_back(std::string(item.substr(kItemPayloadOffset)));
    } else {
      c.result.items.push_back(std::string(item.substr(kUserTextOffset)) + "|");
    }
  }
}

// The udta atom holds an item list when the bytes "ilst" appear in it (inside "meta", whose
// layout differs between writers); the items are then bounded by the ilst atom. Otherwise its
// children are QuickTime user-data atoms.
void ReadUserData(Mp4TagContext& c, const Atom& udtaAtom) {
  std::string udta = ReadUpTo(c.file, udtaAtom.offset, std::min(udtaAtom.size, kMaxUserDataBytes));
  TraceLine(c.trace, "udta at %llu, %llu bytes read",
            static_cast<unsigned long long>(udtaAtom.offset), static_cast<unsigned long long>(udta.size()));
  size_t ilst = udta.find("ilst", udtaAtom.headerSize);
  if (ilst == std::string::npos || ilst < 4) {
    ReadItems(c, udta, std::min<size_t>(udtaAtom.headerSize, udta.size()), udta.size(), false);
    return;
  }
  BoundedReader sizeField(std::string_view(udta).substr(ilst - 4, 4));
  uint32_t ilstSize = 0;
  sizeField.u32be(&ilstSize);
  size_t begin = ilst + 4;
  size_t end = udta.size();
  if (ilstSize >= 8 && ilstSize - 4 <= end - ilst) end = ilst - 4 + ilstSize;
  ReadItems(c, udta, begin, end, true);
}

}  // namespace

bool IsContainerAtom(std::string_view type) {
  static const char* const kContainers[] = {"moov", "trak", "mdia", "udta", "tref", "imap", "minf",
                                            "stbl", "edts", "mdra", "rmra", "imag", "vnrp", "dinf"};
  for (const char* container : kContainers) {
    if (type == container) return true;
  }
  return false;
}

bool IsUserDataAtom(std::string_view type) { return type == "udta"; }

TagReadResult ReadMp4Tags(ByteSource& file, const TagTrace& trace) {
  Mp4TagContext c(file, trace);
  Atom moov;
  if (!FindMovieAtom(c, &moov)) return EndWalk(c.result, TagStatus::kNotFound, "no moov atom");
  TraceLine(trace, "moov at %llu, size %llu", static_cast<unsigned long long>(moov.offset),
            static_cast<unsigned long long>(moov.size));
  // Only moov's body is walked: its children, never the bytes after it.
  uint64_t offset = moov.body();
  Atom child;
  while (ReadAtomHeader(file, offset, moov.end(), false, &child)) {
    if (!FitsIn(child, moov.end())) {
      return EndWalk(c.result, TagStatus::kTruncated, "moov child reaches past moov");
    }
    if (IsUserDataAtom(child.kind())) {
      ReadUserData(c, child);
      return c.result;
    }
    offset = child.end();
  }
  return c.result;
}

// ---------------------------------------------------------------------------------------------
// Chapters

namespace {

struct Mp4ChapterContext {
  Mp4ChapterContext(ByteSource& f, const TagTrace& t) : file(f), trace(t) {}
  ByteSource& file;
  const TagTrace& trace;
  TagReadResult result;
  uint32_t timeScale = 0;
  std::vector<uint32_t> durations;  // one per sample, in order
  std::vector<uint32_t> sizes;      // one per sample
  std::vector<uint64_t> chunkOffsets;
  struct ChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
  };
  std::vector<ChunkRun> chunkRuns;
  std::vector<uint64_t> sampleOffsets;  // derived
};

// The body of a sample table after version and flags, as far as it was read.
bool ReadTable(Mp4ChapterContext& c, const Atom& table, std::string* bytes, BoundedReader* r) {
  *bytes = ReadUpTo(c.file, table.body(), std::min(table.bodySize(), kMaxTableBytes));
  *r = BoundedReader(*bytes);
  return r->skip(4);
}

// The media time scale of "mdhd": after version and flags come creation and modification
// times (32-bit in version 0, 64-bit in version 1), then the time scale.
bool ReadTimeScale(Mp4ChapterContext& c, const Atom& mdhd) {
  std::string body = ReadUpTo(c.file, mdhd.body(), std::min<uint64_t>(mdhd.bodySize(), 24));
  BoundedReader r(body);
  uint8_t version;
  return r.u8(&version) && r.skip(3 + (version == 1 ? 16 : 8)) && r.u32be(&c.timeScale);
}

// stts: runs of (sample count, sample duration); each sample gets its run's duration.
void ReadDurations(Mp4ChapterContext& c, const Atom& stts) {
  std::string bytes;
  BoundedReader r;
  uint32_t entries;
  if (!ReadTable(c, stts, &bytes, &r) || !r.u32be(&entries)) return;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t count, duration;
    if (!r.u32be(&count) || !r.u32be(&duration)) return;
    for (uint32_t k = 0; k < count && c.durations.size() < kMaxChapters; ++k) {
      c.durations.push_back(duration);
    }
    TraceLine(c.trace, "sample count %u duration: %u", count, duration);
  }
}

// stsz: one size for all samples, or (fixed size 0) one size per sample.
void ReadSizes(Mp4ChapterContext& c, const Atom& stsz) {
  std::string bytes;
  BoundedReader r;
  uint32_t fixed, entries;
  if (!ReadTable(c, stsz, &bytes, &r) || !r.u32be(&fixed) || !r.u32be(&entries)) return;
  TraceLine(c.trace, "fixed Sample size: %u", fixed);
  TraceLine(c.trace, "size entries: %u", entries);
  for (uint32_t i = 0; i < entries && c.sizes.size() < kMaxChapters; ++i) {
    uint32_t size = fixed;
    if (fixed == 0 && !r.u32be(&size)) return;
    c.sizes.push_back(size);
  }
}

// stco holds 32-bit chunk offsets, co64 64-bit ones.
void ReadChunkOffsets(Mp4ChapterContext& c, const Atom& table, bool wide) {
  std::string bytes;
  BoundedReader r;
  uint32_t entries;
  if (!ReadTable(c, table, &bytes, &r) || !r.u32be(&entries)) return;
  TraceLine(c.trace, "chunk offset entries: %u", entries);
  for (uint32_t i = 0; i < entries && c.chunkOffsets.size() < kMaxChapters; ++i) {
    uint64_t offset;
    uint32_t offset32;
    if (wide) {
      if (!r.u64be(&offset)) return;
    } else {
      if (!r.u32be(&offset32)) return;
      offset = offset32;
    }
    c.chunkOffsets.push_back(offset);
  }
}

// stsc: runs of chunks (first chunk, numbered from 1) with the same number of samples each.
void ReadChunkRuns(Mp4ChapterContext& c, const Atom& stsc) {
  std::string bytes;
  BoundedReader r;
  uint32_t entries;
  if (!ReadTable(c, stsc, &bytes, &r) || !r.u32be(&entries)) return;
  TraceLine(c.trace, "sample to chunk entries: %u", entries);
  for (uint32_t i = 0; i < entries && c.chunkRuns.size() < kMaxChapters; ++i) {
    uint32_t first, perChunk, description;
    if (!r.u32be(&first) || !r.u32be(&perChunk) || !r.u32be(&description)) return;
    c.chunkRuns.push_back({first, perChunk});
  }
}

// Places the samples: the samples of a chunk lie one after another from its offset. Without a
// sample-to-chunk table every sample is alone in its chunk.
void PlaceSamples(Mp4ChapterContext& c) {
  size_t sample = 0;
  size_t run = 0;
  for (size_t chunk = 0; chunk < c.chunkOffsets.size() && sample < c.sizes.size(); ++chunk) {
    uint64_t perChunk = 1;
    if (!c.chunkRuns.empty()) {
      while (run + 1 < c.chunkRuns.size() && c.chunkRuns[run + 1].firstChunk <= chunk + 1) ++run;
      perChunk = c.chunkRuns[run].samplesPerChunk;
    }
    uint64_t offset = c.chunkOffsets[chunk];
    for (uint64_t k = 0; k < perChunk && sample < c.sizes.size(); ++k) {
      c.sampleOffsets.push_back(offset);
      offset += c.sizes[sample++];
    }
  }
}

// A chapter title is a text sample: a 16-bit text length, then the text (cut at a zero byte).
// False when the sample is not in the file whole.
bool ReadTitle(Mp4ChapterContext& c, uint64_t offset, uint32_t size, std::string* title) {
  std::string sample = ReadUpTo(c.file, offset, std::min<uint64_t>(size, kMaxTextSampleBytes));
  BoundedReader r(sample);
  uint16_t length;
  std::string_view text;
  if (!r.u16be(&length) || !r.read(std::min<uint64_t>(length, size - 2), &text)) return false;
  *title = std::string(text.substr(0, text.find('\0')));
  return true;
}

// A chapter's length in milliseconds, truncated toward zero.
int64_t DurationMs(uint32_t duration, uint32_t timeScale) {
  double ms = static_cast<double>(duration) / timeScale * 1000.0;
  return static_cast<int64_t>(std::trunc(ms));
}

}  // namespace

TagReadResult ReadMp4Chapters(ByteSource& file, const TagTrace& trace) {
  Mp4ChapterContext c(file, trace);
  uint64_t end = file.size();
  Atom chap, track, mdhd, stbl;
  uint32_t trackId;
  if (!FindAtom(file, 0, end, "chap", 0, &chap) || chap.bodySize() < 4 ||
      !ReadU32At(file, chap.body(), &trackId)) {
    return EndWalk(c.result, TagStatus::kNotFound, "no chap track reference");
  }
  TraceLine(trace, "ChapterPos %llu", static_cast<unsigned long long>(chap.offset));
  TraceLine(trace, "chapter-track ID %u", trackId);
  if (!FindTrack(file, 0, end, trackId, 0, &track)) {
    return EndWalk(c.result, TagStatus::kNotFound, "no track with the chapter track ID");
  }
  TraceLine(trace, "Track Pos %llu", static_cast<unsigned long long>(track.offset));
  // The media header and sample table are those of the chapter track itself.
  if (!FindAtom(file, track.body(), track.end(), "mdhd", 1, &mdhd) || !ReadTimeScale(c, mdhd)) {
    return EndWalk(c.result, TagStatus::kNotFound, "chapter track has no media header");
  }
  TraceLine(trace, "mediaTimeScale: %u", c.timeScale);
  if (c.timeScale == 0) return EndWalk(c.result, TagStatus::kTruncated, "media time scale 0");
  if (!FindAtom(file, track.body(), track.end(), "stbl", 1, &stbl)) {
    return EndWalk(c.result, TagStatus::kNotFound, "chapter track has no sample table");
  }
  TraceLine(trace, "stbl Pos %llu", static_cast<unsigned long long>(stbl.offset));

  Atom table;
  if (FindChild(file, stbl, "stts", &table)) ReadDurations(c, table);
  if (FindChild(file, stbl, "stsc", &table)) ReadChunkRuns(c, table);
  if (FindChild(file, stbl, "stsz", &table)) ReadSizes(c, table);
  if (FindChild(file, stbl, "stco", &table)) {
    ReadChunkOffsets(c, table, false);
  } else if (FindChild(file, stbl, "co64", &table)) {
    ReadChunkOffsets(c, table, true);
  }
  PlaceSamples(c);

  size_t chapters = std::min(c.durations.size(), c.sampleOffsets.size());
  int64_t start = 0;
  for (size_t i = 0; i < chapters; ++i) {
    std::string title;
    if (c.sizes[i] < 2 || !ReadTitle(c, c.sampleOffsets[i], c.sizes[i], &title)) {
      return EndWalk(c.result, TagStatus::kTruncated, "chapter text sample not in the file");
    }
    c.result.items.push_back(std::to_string(start));
    c.result.items.push_back(std::move(title));
    start += DurationMs(c.durations[i], c.timeScale);
  }
  return c.result;
}

}  // namespace tags
