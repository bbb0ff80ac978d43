// A folder on another file system than the temporary folder's, where a
// rename from there fails with EXDEV as between two drives: a tmpfs mounted
// for the test when the process may mount (it then has the size asked for),
// else a folder in /dev/shm when that is a file system of its own. On
// Windows, a folder on the drive MOLVARIN_TEST_SECOND_DRIVE names (under
// Wine scripts/test-windows maps one to a file system of its own); a disk of
// a given size cannot be had there.
#pragma once

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace molvarin::testing {

#ifdef _WIN32
class SecondFileSystem {
public:
  static std::optional<SecondFileSystem> make(const std::filesystem::path &, uint64_t, bool sized, std::string &why) {
    if (sized) {
      why = "this test needs a small file system of its own, which only a Linux mount gives";
      return std::nullopt;
    }
    const char *drive = std::getenv("MOLVARIN_TEST_SECOND_DRIVE");
    if (!drive || !*drive) {
      why = "no second drive: MOLVARIN_TEST_SECOND_DRIVE names none";
      return std::nullopt;
    }
    static std::atomic<int> next{0};
    std::filesystem::path root =
        std::filesystem::path(drive) / ("molvarin-fs2-" + std::to_string(::_getpid()) + "-" + std::to_string(next++));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (!std::filesystem::create_directories(root, ec) || ec) {
      why = "cannot create a folder on the second drive " + std::string(drive) + ": " + ec.message();
      return std::nullopt;
    }
    return SecondFileSystem(root);
  }

  SecondFileSystem(SecondFileSystem &&o) noexcept : root_(std::move(o.root_)) { o.root_.clear(); }
  SecondFileSystem &operator=(SecondFileSystem &&o) noexcept {
    std::swap(root_, o.root_);
    return *this;
  }
  ~SecondFileSystem() {
    if (root_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path &root() const { return root_; }

private:
  explicit SecondFileSystem(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};
#else

class SecondFileSystem {
public:
  // nullopt (and why) when no second file system can be had; `sized` asks
  // for a mount of exactly size_bytes (a disk that a test can fill).
  static std::optional<SecondFileSystem> make(const std::filesystem::path &first, uint64_t size_bytes, bool sized,
                                              std::string &why) {
    std::string pattern = "/tmp/molvarin-fs2-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      why = "cannot create a mount point";
      return std::nullopt;
    }
    std::string options = "size=" + std::to_string(size_bytes) + ",mode=0700";
    if (::mount("tmpfs", pattern.c_str(), "tmpfs", 0, options.c_str()) == 0) return SecondFileSystem(pattern, true);
    ::rmdir(pattern.c_str());
    if (sized) {
      why = "this test needs a small file system of its own and cannot mount a tmpfs here";
      return std::nullopt;
    }
    std::string shm = "/dev/shm/molvarin-fs2-XXXXXX";
    if (::mkdtemp(shm.data()) != nullptr) {
      struct stat a {
      }, b{};
      if (::stat(shm.c_str(), &a) == 0 && ::stat(first.c_str(), &b) == 0 && a.st_dev != b.st_dev)
        return SecondFileSystem(shm, false);
      std::error_code ec;
      std::filesystem::remove_all(shm, ec);
    }
    why = "no second file system: cannot mount a tmpfs, and /dev/shm is not one of its own";
    return std::nullopt;
  }

  SecondFileSystem(SecondFileSystem &&o) noexcept : root_(std::move(o.root_)), mounted_(o.mounted_) { o.root_.clear(); }
  SecondFileSystem &operator=(SecondFileSystem &&o) noexcept {
    std::swap(root_, o.root_);
    std::swap(mounted_, o.mounted_);
    return *this;
  }
  ~SecondFileSystem() {
    if (root_.empty()) return;
    std::error_code ec;
    if (mounted_) {
      ::umount2(root_.c_str(), MNT_DETACH);
      std::filesystem::remove(root_, ec);
    } else {
      std::filesystem::remove_all(root_, ec);
    }
  }
  const std::filesystem::path &root() const { return root_; }

private:
  SecondFileSystem(std::filesystem::path root, bool mounted) : root_(std::move(root)), mounted_(mounted) {}
  std::filesystem::path root_;
  bool mounted_;
};
#endif

} // namespace molvarin::testing

// CI runs as root and can always mount one, so there a missing second file
// system fails the test instead of skipping it.
#define MOLVARIN_SKIP_WITHOUT_SECOND_FS(why)                                                                           \
  do {                                                                                                                 \
    if (std::getenv("CI")) FAIL() << "CI needs a second file system: " << (why);                                       \
    GTEST_SKIP() << (why);                                                                                             \
  } while (0)
