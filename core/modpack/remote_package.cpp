/*
 * Reads a package's directory and chosen entries by range requests and lays the bytes at their own
 * offsets in a scratch file that the zip reader can open. RemotePackage::open fetches the tail,
 * finds the end record in it, gets the part of the directory the tail missed and works out where
 * each entry's bytes end. fetch turns entry indices into joined ranges, fills them into the same
 * file and reopens it by path, so the scratch file has to stay in place between the two calls.
 */
#include "remote_package.hpp"

#include <algorithm>
#include <numeric>

#include "support/files/file_io.hpp"

namespace molvarin::modpack {

namespace {

// The end records; a package with a long comment needs the second size (the
// end record, a comment of up to 64 KiB and the ZIP64 records).
constexpr uint64_t kShortTail = 4096;
// 22 bytes are the end record, 20 the ZIP64 locator and 56 the ZIP64 end record: 65,634 bytes with
// the comment.
constexpr uint64_t kLongTail = 64 * 1024 + 22 + 20 + 56;

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since 0x80 or more shifted left by 24 would overflow a
// signed int.
uint32_t le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char *p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

} // namespace

Result<DirectorySpan> find_directory(std::string_view tail, uint64_t tail_offset, uint64_t total) {
  const auto *t = reinterpret_cast<const unsigned char *>(tail.data());
  if (tail.size() < 22) return err("Not a zip archive: end of central directory not found");
  // Searches backwards from the last place a record fits. For a 4096-byte tail i is first 4074,
  // and the test before the decrement ends the loop after 0 without wrapping.
  for (size_t i = tail.size() - 22 + 1; i-- > 0;) {
    // The signature can also occur by chance in data or in the comment, so the comment length must
    // reach exactly to the end of the tail: at 4064 it has to be 10.
    if (le32(t + i) != 0x06054b50 || i + 22 + le16(t + i + 20) != tail.size()) continue;
    DirectorySpan d{le32(t + i + 16), le32(t + i + 12), std::nullopt};
    if (i >= 20 && le32(t + i - 20) == 0x07064b50) d.zip64_end = le64(t + i - 20 + 8);
    uint64_t end_at = tail_offset + i;
    // Testing offset first keeps end_at - offset from wrapping. With a ZIP64 locator the 32-bit
    // fields may be mere 0xFFFFFFFF markers, so they are not judged here.
    if (!d.zip64_end && (d.offset > end_at || d.size > end_at - d.offset))
      return err("Invalid zip archive: central directory lies outside the file");
    if (d.zip64_end && *d.zip64_end + 56 > total)
      return err("Invalid zip archive: ZIP64 end record offset out of range");
    return d;
  }
  return err("Not a zip archive: end of central directory not found");
}

Result<DirectorySpan> read_zip64_end(std::string_view record) {
  const auto *r = reinterpret_cast<const unsigned char *>(record.data());
  if (record.size() < 56 || le32(r) != 0x06064b50) return err("Invalid zip archive: bad ZIP64 end record signature");
  return DirectorySpan{le64(r + 48), le64(r + 40), std::nullopt};
}

Result<RemotePackage> RemotePackage::open(const std::string &url, const stdfs::path &scratch) {
  RemotePackage pkg;
  pkg.scratch_ = scratch;
  uint64_t got = 0;
  auto tail = http::fetch_tail(url, kShortTail);
  if (!tail.ok()) return tail.take_error();
  got += tail->bytes.size();
  auto found = find_directory(tail->bytes, tail->offset, tail->source.total);
  // A tail that starts at 0 already was the whole file, and a longer one could add nothing.
  if (!found.ok() && tail->offset > 0) {
    tail = http::fetch_tail(url, kLongTail);
    if (!tail.ok()) return tail.take_error();
    got += tail->bytes.size();
    found = find_directory(tail->bytes, tail->offset, tail->source.total);
  }
  if (!found.ok()) return found.take_error();
  DirectorySpan dir = *found;
  pkg.source_ = tail->source;
  const uint64_t total = pkg.source_.total;

  // Emptied first: bytes of an earlier package must not stand in the holes.
  TRY_ASSIGN(pkg.file_, fs::open_file(scratch, fs::OpenFor::Update));
  TRY_STATUS(fs::set_size(pkg.file_.get(), 0));
  TRY_STATUS(fs::set_size(pkg.file_.get(), total));
  TRY_STATUS(fs::write_at(pkg.file_.get(), tail->bytes, tail->offset));
  uint64_t have_from = tail->offset; // everything from here to the end is on disk
  // Fetches only what lies before have_from: with have_from at 9000, a request for 7000 to 9500
  // reads 7000 to 9000 and lowers it to 7000. A piece that ends earlier leaves have_from alone,
  // because a gap remains after it.
  auto fetch_before = [&](uint64_t start, uint64_t end) -> Status {
    if (start >= have_from) return {};
    end = std::min(end, have_from);
    auto bytes = http::fetch_range(pkg.source_, {start, end - start}, &got);
    if (!bytes.ok()) return bytes.take_error();
    TRY_STATUS(fs::write_at(pkg.file_.get(), *bytes, start));
    if (end == have_from) have_from = start;
    return {};
  };
  if (dir.zip64_end) {
    uint64_t at = *dir.zip64_end;
    TRY_STATUS(fetch_before(at, at + 56));
    std::string rec(56, '\0');
    TRY_ASSIGN(size_t n, fs::read_at(pkg.file_.get(), rec.data(), rec.size(), at));
    (void)n;
    TRY_ASSIGN(dir, read_zip64_end(rec));
    if (dir.offset > at || dir.size > at - dir.offset)
      return err("Invalid zip archive: central directory lies outside the file");
  }
  TRY_STATUS(fetch_before(dir.offset, dir.offset + dir.size));
  pkg.received_ = got;
  // Runs from the start of the directory to the end of the file, so the end records are included.
  pkg.directory_bytes_ = total - dir.offset;

  // The zip reader sees the directory; the entries' local headers are still holes.
  TRY_ASSIGN(zip::Archive listing, zip::Archive::open(scratch));
  pkg.entries_ = listing.entries();
  // The directory may list entries in another order than their data lies in, so the ends are taken
  // from an order sorted by offset. Headers at 0, 500 and 800 with the directory at 1000 give
  // lengths of 500, 300 and 200.
  std::vector<size_t> order(pkg.entries_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pkg.entries_[a].local_header_offset < pkg.entries_[b].local_header_offset;
  });
  pkg.span_end_.assign(order.size(), dir.offset);
  for (size_t k = 0; k + 1 < order.size(); k++)
    pkg.span_end_[order[k]] = pkg.entries_[order[k + 1]].local_header_offset;
  return pkg;
}

http::ByteRange RemotePackage::span(size_t i) const {
  uint64_t start = entries_[i].local_header_offset;
  // A header offset at or past the entry's end gives an empty span where the subtraction would
  // wrap.
  return {start, span_end_[i] > start ? span_end_[i] - start : 0};
}

Result<zip::Archive> RemotePackage::fetch(const std::vector<size_t> &which,
                                          const std::function<void(uint64_t, uint64_t)> &progress, size_t *requests) {
  std::vector<http::ByteRange> spans;
  for (size_t i : which)
    spans.push_back(span(i));
  spans = http::coalesce(std::move(spans));
  uint64_t want = 0;
  for (auto s : spans)
    want += s.length;
  // Set before fetching, so the caller has the count even when the fetch fails.
  if (requests) *requests = spans.size();
  http::RangeFetchOptions opt;
  opt.parallel = 4;
  if (progress) opt.progress = [&](uint64_t done) { progress(done, want); };
  // Every write names its own offset, so parallel replies may arrive in any order.
  int fd = file_.get();
  TRY_STATUS(http::fetch_ranges(
      source_, spans, [fd](uint64_t off, std::string_view bytes) { return fs::write_at(fd, bytes, off); }, opt,
      &received_));
  return zip::Archive::open(scratch_);
}

} // namespace molvarin::modpack
