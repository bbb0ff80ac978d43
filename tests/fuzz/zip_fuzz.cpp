// The zip reader on arbitrary archive bytes: directory (ZIP64 included), local
// headers and every method, then the entry-name rules on each stored name.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "check.hpp"
#include "modpack/entry_names.hpp"
#include "support/archive/zip.hpp"

using namespace molvarin;

namespace {

constexpr uint64_t kMaxEntryBytes = 1 << 20;
constexpr size_t kMaxEntries = 64;

const std::filesystem::path &scratch_file() {
  static const std::filesystem::path p = [] {
    char tmpl[] = "/tmp/molvarin-fuzz-zip-XXXXXX";
    char *dir = ::mkdtemp(tmpl);
    if (!dir) std::abort();
    return std::filesystem::path(dir) / "entry";
  }();
  return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The reader takes a path; an in-memory file keeps the disk out of the loop.
  int fd = ::memfd_create("fuzz-zip", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  auto opened = zip::Archive::open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (!opened.ok()) return 0;
  zip::Archive archive = std::move(opened).value();
  size_t seen = 0;
  for (const zip::Entry &e : archive.entries()) {
    if (++seen > kMaxEntries) break;
    (void)e.is_dir();
    (void)e.is_symlink();
    auto pkg = modpack::package_entry_path(modpack::decode_package_name(e.raw_name, e.utf8_flag()));
    auto delta = modpack::delta_entry_path(modpack::decode_package_name(e.raw_name, e.utf8_flag()));
    (void)pkg;
    (void)delta;
    if (!archive.check_entry(e).ok()) continue;
    if (e.size > kMaxEntryBytes) continue;
    auto content = archive.read(e, kMaxEntryBytes);
    if (content.ok()) {
      // A successful read is exactly the recorded size and checksum.
      FUZZ_CHECK(content->size() == e.size);
      uLong crc = crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(content->data()), content->size());
      FUZZ_CHECK(static_cast<uint32_t>(crc) == e.crc32);
      FUZZ_CHECK(archive.verify(e).ok());
      FUZZ_CHECK(archive.extract_to(e, scratch_file()).ok());
      FUZZ_CHECK(std::filesystem::file_size(scratch_file()) == e.size);
    } else {
      FUZZ_CHECK(!archive.verify(e).ok());
    }
  }
  return 0;
}
