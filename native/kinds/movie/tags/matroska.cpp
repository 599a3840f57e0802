// matroska.cpp — Matroska tags and chapters, found through the first SeekHead.
//
// Everything is an EBML element: an ID and a size, each a variable-length number whose
// length (1 to 8 bytes) is given by the leading zero bits of its first byte, then the data.
// The file is an EBML header and a Segment; the Segment's first SeekHead lists where its other
// top-level elements start, as positions counted from the start of the Segment's data. Tags
// holds Tag elements (Targets, SimpleTag: TagName, TagString); Chapters holds EditionEntry
// elements of ChapterAtom elements (ChapterTimeStart in nanoseconds, ChapterDisplay: ChapString).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/movie/tags/bounded_reader.h"
#include "kinds/movie/tags/parser_support.h"

namespace tags {
namespace {

// The SeekHead is looked for in the first bytes of the file; the Tags element is read as far
// as this window reaches.
constexpr uint64_t kHeadWindow = 256;
constexpr uint64_t kTagsWindow = 1024;
// The Chapters element is read whole, up to this size.
constexpr uint64_t kMaxChaptersBytes = 4u << 20;
// SimpleTag and ChapterAtom elements nest; deeper than this is crafted.
constexpr int kMaxNesting = 16;

enum : uint64_t {
  kEbmlId = 0x1A45DFA3,
  kSegmentId = 0x18538067,
  kSeekHeadId = 0x114D9B74,
  kSeekId = 0x4DBB,
  kSeekIdId = 0x53AB,
  kSeekPositionId = 0x53AC,
  kTagsId = 0x1254C367,
  kTagId = 0x7373,
  kTargetsId = 0x63C0,
  kTagTrackUidId = 0x63C5,
  kSimpleTagId = 0x67C8,
  kTagNameId = 0x45A3,
  kTagStringId = 0x4487,
  kTagBinaryId = 0x4485,
  kChaptersId = 0x1043A770,
  kEditionEntryId = 0x45B9,
  kChapterAtomId = 0xB6,
  kChapterTimeStartId = 0x91,
  kChapterDisplayId = 0x80,
  kChapStringId = 0x85,
};

struct Element {
  uint64_t id = 0;
  uint64_t size = 0;
  bool unknownSize = false;  // all value bits set: the element runs to the end of its parent
};

struct MatroskaContext {
  MatroskaContext(ByteSource& f, const TagTrace& t) : file(f), trace(t) {}
  ByteSource& file;
  const TagTrace& trace;
  TagReadResult result;
  bool stopped = false;  // a structure did not fit: the walk is over
  uint64_t base = 0;     // file offset of the Segment's data, which seek positions count from

  void stop(const char* why) {
    if (!stopped) EndWalk(result, TagStatus::kTruncated, why);
    stopped = true;
  }
};

// An EBML number is 1 to 8 bytes long: one plus the leading zero bits of its first byte. IDs
// keep that length marker, sizes drop it.
bool ReadVint(BoundedReader& r, bool keepMarker, uint64_t* value, bool* allOnes) {
  uint8_t first;
  if (!r.u8(&first) || first == 0) return false;
  int length = 1;
  while (!(first & (0x80 >> (length - 1)))) ++length;
  uint64_t v = keepMarker ? first : first & (0xFF >> length);
  bool ones = ((first | (0xFF << (8 - length))) & 0xFF) == 0xFF;
  for (int i = 1; i < length; ++i) {
    uint8_t b;
    if (!r.u8(&b)) return false;
    v = (v << 8) | b;
    ones = ones && b == 0xFF;
  }
  *value = v;
  if (allOnes) *allOnes = ones;
  return true;
}

bool ReadElementHeader(BoundedReader& r, Element* e) {
  return ReadVint(r, true, &e->id, nullptr) && ReadVint(r, false, &e->size, &e->unknownSize);
}

// A master element's children: as much of its data as was read (the rest of the parent for an
// unknown size). *cut tells whether its data ran past what was read.
void EnterMaster(BoundedReader& r, const Element& e, BoundedReader* inner, bool* cut) {
  uint64_t n = e.unknownSize ? r.remaining() : std::min<uint64_t>(e.size, r.remaining());
  *cut = !e.unknownSize && e.size > r.remaining();
  r.sub(n, inner);
}

// A leaf element's data must be whole.
bool ReadLeaf(BoundedReader& r, const Element& e, std::string_view* data) {
  return !e.unknownSize && r.read(e.size, data);
}

// Unsigned integers are 0 to 8 big-endian bytes.
bool LeafUint(std::string_view data, uint64_t* v) {
  BoundedReader r(data);
  return r.uintBe(data.size(), v);
}

// Steps over an element this walk does not read.
bool SkipElement(BoundedReader& r, const Element& e) { return !e.unknownSize && r.skip(e.size); }

// Ends the walk; false, so that a visitor can return it.
bool Stop(MatroskaContext& c, const char* why) {
  c.stop(why);
  return false;
}

// Steps over a child the walk does not read; one that does not fit ends the walk.
bool SkipChild(MatroskaContext& c, BoundedReader& r, const Element& e) {
  return SkipElement(r, e) || Stop(c, "element cut off");
}

// Walks the children of a master, calling visit(child header, reader at the child's data)
// for each; visit reads or skips the data. A child header cut off stops the walk.
template <typename Visit>
void ForEachChild(MatroskaContext& c, BoundedReader& r, Visit visit) {
  while (!r.atEnd() && !c.stopped) {
    Element e;
    if (!ReadElementHeader(r, &e)) {
      c.stop("element header cut off or invalid");
      return;
    }
    if (!visit(e)) return;
  }
}

// One Seek entry: SeekID (the element ID's bytes) and SeekPosition.
bool ReadSeekEntry(MatroskaContext& c, BoundedReader& r, uint64_t wanted, uint64_t* position) {
  uint64_t id = 0, pos = 0;
  bool haveId = false, havePos = false;
  ForEachChild(c, r, [&](const Element& e) {
    std::string_view data;
    if (e.id != kSeekIdId && e.id != kSeekPositionId) return SkipChild(c, r, e);
    if (!ReadLeaf(r, e, &data)) return Stop(c, "seek entry cut off");
    if (data.size() > 8) return true;  // neither an ID nor a position
    if (e.id == kSeekIdId) haveId = LeafUint(data, &id);
    if (e.id == kSeekPositionId) havePos = LeafUint(data, &pos);
    return true;
  });
  if (haveId && havePos && id == wanted) {
    *position = pos;
    return true;
  }
  return false;
}

// Finds, in the first bytes of the file, the Segment and its first SeekHead, and in it the
// position of the element with the wanted ID. Sets c.base to the start of the Segment's data.
bool FindSeekPosition(MatroskaContext& c, uint64_t wanted, uint64_t* position) {
  std::string head = ReadUpTo(c.file, 0, kHeadWindow);
  BoundedReader r(head);
  Element e;
  if (!ReadElementHeader(r, &e) || e.id != kEbmlId || !SkipElement(r, e)) {
    EndWalk(c.result, TagStatus::kNotFound, "no EBML header");
    return false;
  }
  // The Segment follows the EBML header (Void elements may stand between).
  BoundedReader segment;
  bool cut;
  for (;;) {
    if (!ReadElementHeader(r, &e)) {
      EndWalk(c.result, TagStatus::kNotFound, "no Segment in the first bytes");
      return false;
    }
    if (e.id == kSegmentId) break;
    if (!SkipElement(r, e)) {
      EndWalk(c.result, TagStatus::kNotFound, "no Segment in the first bytes");
      return false;
    }
  }
  c.base = r.pos();
  EnterMaster(r, e, &segment, &cut);
  TraceLine(c.trace, "cz %llu", static_cast<unsigned long long>(c.base));
  // Its first SeekHead; elements before it are stepped over.
  for (;;) {
    if (!ReadElementHeader(segment, &e)) break;
    if (e.id == kSeekHeadId) {
      BoundedReader seekHead;
      EnterMaster(segment, e, &seekHead, &cut);
      bool found = false;
      ForEachChild(c, seekHead, [&](const Element& child) {
        if (child.id != kSeekId) return SkipElement(seekHead, child);
        BoundedReader entry;
        bool entryCut;
        EnterMaster(seekHead, child, &entry, &entryCut);
        found = !entryCut && ReadSeekEntry(c, entry, wanted, position);
        return !found && !entryCut;
      });
      c.stopped = false;  // a cut SeekHead only means the entry was not among the first bytes
      if (found) return true;
      break;
    }
    if (!SkipElement(segment, e)) break;
  }
  EndWalk(c.result, TagStatus::kNotFound, "no SeekHead entry in the first bytes");
  return false;
}

// Reads the element header at the seek position and checks its ID; *bytes holds the element
// data as read (up to max bytes).
bool ReadSoughtElement(MatroskaContext& c, uint64_t position, uint64_t id, uint64_t max,
                       std::string* bytes) {
  if (c.base >= c.file.size() || position >= c.file.size() - c.base) {
    EndWalk(c.result, TagStatus::kNotFound, "seek position past the end of the file");
    return false;
  }
  uint64_t offset = c.base + position;
  std::string header = ReadUpTo(c.file, offset, 16);
  BoundedReader r(header);
  Element e;
  if (!ReadElementHeader(r, &e) || e.id != id) {
    EndWalk(c.result, TagStatus::kNotFound, "no element of the sought ID at the seek position");
    return false;
  }
  uint64_t size = e.unknownSize ? max : std::min(e.size, max);
  *bytes = ReadUpTo(c.file, offset + r.pos(), size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tags

// Track UIDs are unsigned; the list gets their low 32 bits as a signed number.
std::string TrackUidText(uint64_t uid) {
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(uid)));
}

// Targets: one "Target track" pair per TagTrackUID.
void ReadTargets(MatroskaContext& c, BoundedReader& r) {
  ForEachChild(c, r, [&](const Element& e) {
    std::string_view data;
    if (e.id != kTagTrackUidId) return SkipChild(c, r, e);
    if (!ReadLeaf(r, e, &data)) return Stop(c, "track UID cut off");
    uint64_t uid;
    if (data.size() <= 8 && LeafUint(data, &uid)) {
      c.result.items.push_back("Target track");
      c.result.items.push_back(TrackUidText(uid));
    }
    return true;
  });
}

// A SimpleTag adds its name and value (TagString, else TagBinary); nested SimpleTags follow
// it. A SimpleTag that was not read whole adds nothing.
void ReadSimpleTag(MatroskaContext& c, BoundedReader& r, bool cut, int depth) {
  std::string_view name, value;
  bool haveName = false, haveString = false;
  std::vector<std::pair<BoundedReader, bool>> nested;
  ForEachChild(c, r, [&](const Element& e) {
    if (e.id == kSimpleTagId) {
      BoundedReader inner;
      bool innerCut;
      EnterMaster(r, e, &inner, &innerCut);
      nested.emplace_back(inner, innerCut);
      return true;
    }
    std::string_view data;
    if (!ReadLeaf(r, e, &data)) return Stop(c, "tag element cut off");
    if (e.id == kTagNameId) {
      name = data, haveName = true;
    } else if (e.id == kTagStringId) {
      value = data, haveString = true;
    } else if (e.id == kTagBinaryId && !haveString) {
      value = data;
    }
    return true;
  });
  if (cut) c.stop("tag cut off");
  if (c.stopped) return;
  if (haveName) {
    c.result.items.push_back(std::string(name) + "|");
    c.result.items.push_back(std::string(value) + "|");
  }
  for (auto& [inner, innerCut] : nested) {
    if (depth + 1 >= kMaxNesting || c.stopped) break;
    ReadSimpleTag(c, inner, innerCut, depth + 1);
  }
}

void ReadTag(MatroskaContext& c, BoundedReader& r) {
  ForEachChild(c, r, [&](const Element& e) {
    if (e.id != kTargetsId && e.id != kSimpleTagId) {
      return SkipChild(c, r, e);
    }
    BoundedReader inner;
    bool cut;
    EnterMaster(r, e, &inner, &cut);
    if (e.id == kTargetsId) {
      ReadTargets(c, inner);
    } else {
      ReadSimpleTag(c, inner, cut, 0);
    }
    return !c.stopped;
  });
}

// ---------------------------------------------------------------------------------------------
// Chapters

// A ChapterAtom adds its start in milliseconds and the ChapString of its first ChapterDisplay
// with the marker (the marker alone when it has none); nested chapters follow it. A chapter
// without a start, or not read whole, adds nothing.
void ReadChapterAtom(MatroskaContext& c, BoundedReader& r, bool cut, int depth) {
  uint64_t time = 0;
  bool haveTime = false, haveDisplay = false;
  std::vector<std::string> titles;
  std::vector<std::pair<BoundedReader, bool>> nested;
  ForEachChild(c, r, [&](const Element& e) {
    if (e.id == kChapterAtomId || e.id == kChapterDisplayId) {
      BoundedReader inner;
      bool innerCut;
      EnterMaster(r, e, &inner, &innerCut);
      if (e.id == kChapterAtomId) {
        nested.emplace_back(inner, innerCut);
        return true;
      }
      if (haveDisplay) return true;
      haveDisplay = true;
      ForEachChild(c, inner, [&](const Element& d) {
        std::string_view data;
        if (d.id != kChapStringId) return SkipChild(c, inner, d);
        if (!ReadLeaf(inner, d, &data)) return Stop(c, "title cut off");
        titles.push_back(std::string(data) + "|");
        return true;
      });
      if (innerCut) c.stop("display cut off");
      return !c.stopped;
    }
    std::string_view data;
    if (!ReadLeaf(r, e, &data)) return Stop(c, "chapter element cut off");
    if (e.id == kChapterTimeStartId && data.size() <= 8) haveTime = LeafUint(data, &time);
    return true;
  });
  if (cut) c.stop("chapter cut off");
  if (c.stopped) return;
  if (haveTime) {
    TraceLine(c.trace, "chapter start: %lld",
              static_cast<long long>(static_cast<int64_t>(time) / 1000000));
    c.result.items.push_back(std::to_string(static_cast<int64_t>(time) / 1000000));
    if (titles.empty()) titles.push_back("|");
    for (auto& title : titles) c.result.items.push_back(std::move(title));
  }
  for (auto& [inner, innerCut] : nested) {
    if (depth + 1 >= kMaxNesting || c.stopped) break;
    ReadChapterAtom(c, inner, innerCut, depth + 1);
  }
}

void ReadEdition(MatroskaContext& c, BoundedReader& r) {
  ForEachChild(c, r, [&](const Element& e) {
    if (e.id != kChapterAtomId) return SkipChild(c, r, e);
    BoundedReader inner;
    bool cut;
    EnterMaster(r, e, &inner, &cut);
    ReadChapterAtom(c, inner, cut, 0);
    return !c.stopped;
  });
}

// Walks the children of a top-level element read into bytes, handing each wanted one on.
template <typename Read>
void ReadChildrenOf(MatroskaContext& c, std::string_view bytes, uint64_t childId, Read read) {
  BoundedReader r(bytes);
  ForEachChild(c, r, [&](const Element& e) {
    if (e.id != childId) return SkipChild(c, r, e);
    BoundedReader inner;
    bool cut;
    EnterMaster(r, e, &inner, &cut);
    read(inner);
    return !c.stopped;
  });
}

}  // namespace

TagReadResult ReadMatroskaTags(ByteSource& file, const TagTrace& trace) {
  MatroskaContext c(file, trace);
  uint64_t position;
  if (!FindSeekPosition(c, kTagsId, &position)) return c.result;
  TraceLine(trace, "tagPos %llu", static_cast<unsigned long long>(position));
  std::string tags;
  if (!ReadSoughtElement(c, position, kTagsId, kTagsWindow, &tags)) return c.result;
  ReadChildrenOf(c, tags, kTagId, [&](BoundedReader& tag) { ReadTag(c, tag); });
  return c.result;
}

TagReadResult ReadMatroskaChapters(ByteSource& file, const TagTrace& trace) {
  MatroskaContext c(file, trace);
  uint64_t position;
  if (!FindSeekPosition(c, kChaptersId, &position)) return c.result;
  TraceLine(trace, "chapter Pos %llu", static_cast<unsigned long long>(c.base + position));
  std::string chapters;
  if (!ReadSoughtElement(c, position, kChaptersId, kMaxChaptersBytes, &chapters)) {
    return c.result;
  }
  ReadChildrenOf(c, chapters, kEditionEntryId,
                 [&](BoundedReader& edition) { ReadEdition(c, edition); });
  return c.result;
}

}  // namespace tags
