// names.h — how registry names compare and how they become file names.
//
// Registry names compare without regard to case. Here a name is folded once (UTF-8 in,
// UTF-8 out, every letter that has a simple upper-case partner mapped to it) and the folded
// text is what the store compares and what it derives file names from. The folding table is
// fixed in this file, not taken from the C library's locale, so that a store written on one
// machine is read alike on every other. Pure functions; safe on any thread.
#pragma once

#include <string>

namespace zel_registry {

// UTF-8 with every invalid sequence replaced by U+FFFD, as the ANSI code page reads it.
std::string NormaliseName(const std::string& utf8);

// The case-folded form of a name (upper case: ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width Latin letters).
std::string FoldName(const std::string& utf8);

// A file-name component for a folded name: [A-Z0-9_-] as they are, every other byte as %XX;
// a long result is cut and completed by a hash of the whole name, so it stays a valid file
// name. Never empty for a non-empty name, never begins with '.'.
std::string EncodeName(const std::string& folded);

// The reverse of EncodeName for names that were not cut (the fallback when a key's own name
// file is missing); a cut name decodes to its readable prefix.
std::string DecodeName(const std::string& encoded);

// Number of characters (code points) of UTF-8 text.
size_t CharCount(const std::string& utf8);

}  // namespace zel_registry
