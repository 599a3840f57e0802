// byte_source.h — random access to the bytes of a media file for the tag and chapter parsers.
//
// A ByteSource is owned by whoever opened it (the metadata or chapter native, or a test) and is
// used by one thread at a time; it holds no lock. Reads never go past the end: a read that
// reaches it copies what is there and says how much, so a truncated file is just a shorter one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tags {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies up to n bytes from offset into dst and returns how many it copied (fewer at the end).
  virtual size_t readAt(uint64_t offset, void* dst, size_t n) = 0;
};

// The bytes of a file already in memory (tests build their fixtures this way).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, void* dst, size_t n) override;

 private:
  std::string bytes_;
};

// A file opened for reading through the wide file API, so that any file name opens (the narrow
// C library would take a Windows path in the ANSI code page); closed when the object goes.
class FileSource final : public ByteSource {
 public:
  // Null when the file cannot be opened or its size cannot be learned.
  static std::unique_ptr<FileSource> Open(const std::wstring& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, void* dst, size_t n) override;

 private:
  FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  HANDLE file_;
  uint64_t size_;
};

// Reads up to max bytes at offset: never more than the source holds from there, so a length
// taken from the file can never make this allocate more than the file itself.
std::string ReadUpTo(ByteSource& source, uint64_t offset, uint64_t max);

}  // namespace tags
