/*
 * Wraps raw descriptors for sequential reading and writing, with -1 marking a closed object.
 * Opening first closes whatever was held, and the read and write loops carry on after interrupted
 * or partial calls. OutputFile remembers a failed write until the next Create, so Close can still
 * report it.
 */
#include "platform/file_stream.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvl {

bool InputFile::Open(const std::string& path, ReadRefusal* why) {
  Close();
  uint64_t size = 0;
  int fd = OpenForReading(path, &size, why);  // regular files only, never blocks
  if (fd < 0) return false;
  fd_ = fd;
  size_ = size;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool InputFile::Seek(uint64_t pos) {
  // lseek takes a signed offset, so a larger position would turn negative in the cast.
  if (fd_ < 0 || pos > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

size_t InputFile::Read(void* out, size_t n) {
  if (fd_ < 0) return 0;
  size_t got = 0;
  while (got < n) {
    ssize_t k = ::read(fd_, static_cast<char*>(out) + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    // Bytes read before an error are still returned, so a short count does not tell an error from
    // the end.
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

PageBlock InputFile::MapPrivate(size_t bytes) const {
  if (fd_ < 0 || size_ > SIZE_MAX) return PageBlock();
  return PageBlock::MapFile(fd_, static_cast<size_t>(size_), bytes);
}

bool OutputFile::Create(const std::string& path) {
  Close();
  failed_ = false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool OutputFile::Write(const void* data, size_t n) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t k = ::write(fd_, static_cast<const char*>(data) + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(k);
  }
  return true;
}

bool OutputFile::Close() {
  // A repeated Close gives the same answer, since failed_ outlives the descriptor.
  if (fd_ < 0) return !failed_;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

}  // namespace tvl
