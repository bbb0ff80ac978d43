// A file descriptor, and a stdio stream, that close themselves.
#pragma once

#include <cstdio>
#include <memory>
#include <utility>

namespace molvarin::fs {

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership: the caller closes it now.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false when the system reports an error (errno tells which).
  bool close();
  void reset() { (void)close(); }

private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace molvarin::fs
