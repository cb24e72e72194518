// Byte streams for the archive readers and decoders. The decoders read one
// byte at a time, as the formats are bit streams; ByteReader buffers the
// underlying source so that a file is not read byte by byte from the OS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvl {

// Sequential input: a memory block or an open file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into out; returns the number read, 0 at the end.
  virtual size_t Read(uint8_t* out, size_t n) = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  size_t Read(uint8_t* out, size_t n) override {
    size_t k = size_ - pos_ < n ? size_ - pos_ : n;
    if (k) std::memcpy(out, data_ + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Buffered single-byte reads over a source. It may read ahead of what it
// hands out, so the source's position afterwards is unspecified.
class ByteReader {
 public:
  explicit ByteReader(ByteSource& src) : src_(src) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte, or -1 at the end of the input.
  int Get() {
    if (pos_ == len_ && !Fill()) return -1;
    ++consumed_;
    return buf_[pos_++];
  }
  // Bytes handed out so far.
  uint64_t consumed() const { return consumed_; }

 private:
  bool Fill() {
    if (eof_) return false;
    len_ = src_.Read(buf_, sizeof buf_);
    pos_ = 0;
    if (len_ == 0) eof_ = true;
    return len_ != 0;
  }

  ByteSource& src_;
  uint8_t buf_[8192];
  size_t pos_ = 0;
  size_t len_ = 0;
  uint64_t consumed_ = 0;
  bool eof_ = false;
};

// Sequential output: a file being written or a memory buffer.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be written.
  virtual bool Write(const uint8_t* data, size_t n) = 0;
};

class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out) : out_(out) {}
  bool Write(const uint8_t* data, size_t n) override {
    out_->insert(out_->end(), data, data + n);
    return true;
  }

 private:
  std::vector<uint8_t>* out_;
};

}  // namespace tvl
