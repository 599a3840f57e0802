// compound_file.h — the compound-file format (structured storage on disk): a reader that turns
// a file's bytes into a tree of storages and streams, and a writer that lays such a tree out as
// a file. No COM here; structured_storage.cpp builds IStorage and IStream on top of it.
//
// Reader: header, FAT (through the header's DIFAT and the DIFAT sector chain), directory,
// mini FAT and mini stream, each storage's children read from its red-black tree of entries.
// Every sector number, chain length and size is checked against the file; a looping chain, a
// sector past the end or a stream larger than its chain answers STG_E_DOCFILECORRUPT, a file
// that does not start with the signature STG_E_FILEALREADYEXISTS (what the platform answers
// for "not a storage file"). Version 3 (512-byte sectors) and 4 (4096-byte) files are read.
// Writer: version 3; streams under 4096 bytes go into the mini stream, the rest into sectors.
//
// Pure functions over values: any thread, no shared state.
#pragma once

#include <objbase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel_platform {

// One element of a structured storage: a storage with children, or a stream with bytes.
struct CompoundNode {
  std::u16string name;
  bool storage = false;
  CLSID clsid{};
  std::shared_ptr<std::vector<uint8_t>> data = std::make_shared<std::vector<uint8_t>>();  // streams
  std::vector<std::unique_ptr<CompoundNode>> children;                                   // storages
};

// The format's order of element names: the shorter name first, then code unit by code unit
// after upper-casing. <0, 0, >0.
int CompareCompoundNames(const std::u16string& a, const std::u16string& b);

// A child of `storage` whose name compares equal to `name` (the format's case-insensitive
// rule), or null.
CompoundNode* FindCompoundChild(const CompoundNode& storage, const std::u16string& name);

// Whether the bytes begin with the compound-file signature.
bool HasCompoundSignature(const uint8_t* data, size_t size);

// Reads a whole compound file into *root (the root storage). S_OK, or an error with *root
// left in an unspecified but valid state.
HRESULT ParseCompoundFile(const uint8_t* data, size_t size, CompoundNode* root);

// Lays out the tree as a version 3 compound file.
HRESULT BuildCompoundFile(const CompoundNode& root, std::vector<uint8_t>* out);

}  // namespace zel_platform
