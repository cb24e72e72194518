// Streamed access to host files for readers that cannot load a whole file:
// archives are read at an offset, extracted entries are written piece by
// piece. Paths are host paths (from GameFiles::Resolve or the temporary
// folder).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/memory.h"

namespace tvl {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a regular file for reading; false when it is missing or not a
  // file (FIFOs and devices are refused without blocking); *why, when
  // given, receives the reason.
  bool Open(const std::string& path, ReadRefusal* why = nullptr);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // Size of the file at opening.
  uint64_t size() const { return size_; }
  bool Seek(uint64_t pos);
  // Reads up to n bytes; returns the number read, 0 at the end or on error.
  size_t Read(void* out, size_t n);
  // The file's first size() bytes at the start of a private block of at
  // least `bytes` bytes (PageBlock::MapFile); empty when it cannot be mapped.
  PageBlock MapPrivate(size_t bytes) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates the file.
  bool Create(const std::string& path);
  bool Write(const void* data, size_t n);
  // False when a write or the close failed.
  bool Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace tvl
