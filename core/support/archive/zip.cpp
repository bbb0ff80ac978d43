/*
 * Reads zip archives: opening finds the end record at the file's tail, parses the central
 * directory into entries and checks their local headers; reading streams one entry through the
 * decompressor its method calls for. Reading, verifying and extracting all go through read_to,
 * which holds the data to the recorded size and CRC-32 while blocks pass to a sink. Sizes and
 * checksums come from the central directory, and the local header has to agree on name and method.
 * An Archive reuses one pair of buffers, so it serves one read at a time; share() gives a second
 * reader over the same entry list.
 */
#include "zip.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "support/errors/page_errors.hpp"
#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/files/unique_fd.hpp"

namespace molvarin::zip {

namespace {

// Values as read little-endian, so the file shows "PK" first: 0x04034b50 is stored as the bytes 50
// 4b 03 04.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
// Sizes of the fixed parts only; a name, extra field or comment comes on top where the record has
// one.
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// Compressed input and decompressed output are handled in blocks of this size,
// so memory stays the same whatever the entry's size.
constexpr size_t kBlock = 64 * 1024;
// File type bits of the Unix mode an entry may carry (as in <sys/stat.h> of
// any Unix, whatever system reads the archive).
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;

// These build the number byte by byte, so neither the host's byte order nor the alignment of p
// matters. They check no bounds: the caller must know the bytes are there.
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char *p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would not
  // fit after moving up 24 bits.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char *p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// For error texts only. Comparisons use raw_name itself, whose bytes need not be valid UTF-8.
std::string shown_name(const Entry &e) { return fs::utf8_lossy(e.raw_name); }

} // namespace

bool Entry::is_dir() const {
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) return true;
  // MS-DOS directory attribute, meaningful for entries made on DOS/Windows and Unix alike.
  return (external_attributes & 0x10) != 0;
}

std::optional<uint32_t> Entry::unix_mode() const {
  // The high byte names the system the entry was made on, 3 being Unix; only then do the upper 16
  // attribute bits hold a mode. Attributes of 0x81ED0000 give 0100755, a regular file with
  // rwxr-xr-x. A mode of zero counts as not recorded.
  if ((version_made_by >> 8) != 3) return std::nullopt;
  uint32_t mode = external_attributes >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

bool Entry::is_symlink() const {
  auto m = unix_mode();
  // The type is a number within the mask, not a flag, so the masked bits are compared whole:
  // 0120777 gives 0120000, a link.
  return m && (*m & kUnixTypeMask) == kUnixSymlink;
}

struct Archive::Impl {
  fs::UniqueFd file;
  uint64_t file_size = 0;
  uint64_t central_start = 0; // data of entries must end before the central directory
  // Shared with the readers made by share(); filled only while opening.
  std::shared_ptr<std::vector<Entry>> shared;
  // Bound to *shared, so shared must stay declared above it: members are initialised in
  // declaration order, whatever the constructor lists first.
  std::vector<Entry> &entries;

  explicit Impl(std::shared_ptr<std::vector<Entry>> s = std::make_shared<std::vector<Entry>>())
      : shared(std::move(s)), entries(*shared) {}
  // Reused by every read: allocating them per entry costs more than the
  // decompression of a small entry.
  std::unique_ptr<char[]> in_buf, out_buf;

  // Fills all n bytes or fails. One read may return fewer than asked, so the loop goes on from
  // where it stopped; zero bytes here means the file became shorter after its size was taken.
  Status pread_exact(void *buf, size_t n, uint64_t off) const {
    // Compared by subtraction because off + n could wrap around for a huge offset and then pass.
    if (off > file_size || n > file_size - off) return err("Truncated zip archive: read past the end of the file");
    auto *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
      TRY_ASSIGN(size_t r, fs::read_at(file.get(), p, n, off));
      if (r == 0) return err("Truncated zip archive: unexpected end of file");
      p += r;
      n -= r;
      off += r;
    }
    return {};
  }

  // Must run before the other steps: it fills entries and sets central_start, the bound that the
  // local header checks measure against.
  Status read_directory();
  Status read_local_headers();
  Result<uint64_t> local_data_start(const Entry &e) const;
  Result<uint64_t> data_offset(const Entry &e) const;
  Status inflate_to(const Entry &e, uint64_t off, const Sink &out);
};

Status Archive::Impl::read_directory() {
  if (file_size < kEndSize) return err("Not a zip archive: end of central directory not found");
  // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
  uint64_t tail_len = std::min<uint64_t>(file_size, kEndSize + 0xFFFF);
  std::string tail(tail_len, '\0');
  TRY_STATUS(pread_exact(tail.data(), tail_len, file_size - tail_len));
  const auto *t = reinterpret_cast<const unsigned char *>(tail.data());
  int64_t found = -1;
  // Searched from the back, and a signature counts only if its comment length reaches exactly to
  // the end of the file. In a 100-byte file without a comment the match is at 78, as 78 + 22 + 0 =
  // 100. The size check above keeps the starting index from going below zero.
  for (int64_t i = static_cast<int64_t>(tail_len - kEndSize); i >= 0; i--) {
    if (le32(t + i) == kEndSig && static_cast<uint64_t>(i) + kEndSize + le16(t + i + 20) == tail_len) {
      found = i;
      break;
    }
  }
  if (found < 0) return err("Not a zip archive: end of central directory not found");
  const unsigned char *end = t + found;
  // Turns the index within the tail back into a file offset.
  uint64_t end_off = file_size - tail_len + static_cast<uint64_t>(found);
  if (le16(end + 4) != 0 || le16(end + 6) != 0) return err("Multi-disk zip archives are not supported");
  uint64_t count = le16(end + 10);
  uint64_t cd_size = le32(end + 12);
  uint64_t cd_off = le32(end + 16);
  // The directory must end by here: at the end record, or at the ZIP64 end record when there is
  // one.
  uint64_t cd_limit = end_off;

  // A ZIP64 locator stands directly before the end record. When its signature is found, the ZIP64
  // record replaces count, size and offset together, even where the 16- and 32-bit values were not
  // saturated.
  if (end_off >= kEnd64LocatorSize) {
    unsigned char loc[kEnd64LocatorSize];
    TRY_STATUS(pread_exact(loc, sizeof loc, end_off - kEnd64LocatorSize));
    if (le32(loc) == kEnd64LocatorSig) {
      uint64_t e64_off = le64(loc + 8);
      // The first test keeps the subtraction in the second from wrapping; the second demands room
      // for all 56 bytes before the locator.
      if (e64_off > end_off - kEnd64LocatorSize || end_off - kEnd64LocatorSize - e64_off < kEnd64Size)
        return err("Invalid zip archive: ZIP64 end record offset out of range");
      unsigned char e64[kEnd64Size];
      TRY_STATUS(pread_exact(e64, sizeof e64, e64_off));
      if (le32(e64) != kEnd64Sig) return err("Invalid zip archive: bad ZIP64 end record signature");
      count = le64(e64 + 32);
      cd_size = le64(e64 + 40);
      cd_off = le64(e64 + 48);
      cd_limit = e64_off;
    }
  }
  // Also tested in this order so that the subtraction cannot wrap. Passing it bounds cd_size by
  // the file size, and with it the buffer allocated below.
  if (cd_off > cd_limit || cd_size > cd_limit - cd_off)
    return err("Invalid zip archive: central directory lies outside the file");
  // Each record takes at least 46 bytes; a larger count cannot be true.
  if (count > cd_size / kCentralSize) return err("Invalid zip archive: entry count does not fit the central directory");
  central_start = cd_off;

  std::string cd(cd_size, '\0');
  TRY_STATUS(pread_exact(cd.data(), cd_size, cd_off));
  const auto *c = reinterpret_cast<const unsigned char *>(cd.data());
  size_t pos = 0;
  // The count was bounded above, so this cannot ask for more than the directory could hold: 460
  // bytes allow at most 10 entries.
  entries.reserve(count);
  for (uint64_t i = 0; i < count; i++) {
    // pos never passes cd_size, since each step forward is checked first, so this difference
    // cannot wrap.
    if (cd_size - pos < kCentralSize) return err("Invalid zip archive: central directory truncated");
    const unsigned char *h = c + pos;
    if (le32(h) != kCentralSig) return err("Invalid zip archive: bad central directory signature");
    Entry e;
    e.version_made_by = le16(h + 4);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.size = le32(h + 24);
    size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    uint32_t disk = le16(h + 34);
    e.external_attributes = le32(h + 38);
    e.local_header_offset = le32(h + 42);
    if (cd_size - pos - kCentralSize < name_len + extra_len + comment_len)
      return err("Invalid zip archive: central directory truncated");
    e.raw_name.assign(reinterpret_cast<const char *>(h + kCentralSize), name_len);
    // ZIP64 extended information: only the fields whose 32-bit value is saturated, in this order.
    const unsigned char *x = h + kCentralSize + name_len;
    const unsigned char *x_end = x + extra_len;
    // Each extra field is a 2-byte id, a 2-byte length and its data. A field claiming more than is
    // left ends the scan without an error, and a rest shorter than 4 bytes is ignored.
    while (x_end - x >= 4) {
      uint16_t id = le16(x), len = le16(x + 2);
      if (x_end - x - 4 < len) break;
      if (id == 0x0001) {
        const unsigned char *f = x + 4, *f_end = x + 4 + len;
        // Hands out the next 8-byte value and moves on. Values are present only for saturated
        // fields, so position alone gives no meaning: if just the offset is saturated, it is the
        // first value.
        auto take = [&](uint64_t &field) -> bool {
          if (f_end - f < 8) return false;
          field = le64(f);
          f += 8;
          return true;
        };
        if (e.size == 0xFFFFFFFF && !take(e.size)) return err("Invalid zip archive: ZIP64 extra field too short");
        if (e.compressed_size == 0xFFFFFFFF && !take(e.compressed_size))
          return err("Invalid zip archive: ZIP64 extra field too short");
        if (e.local_header_offset == 0xFFFFFFFF && !take(e.local_header_offset))
          return err("Invalid zip archive: ZIP64 extra field too short");
        // If the number is missing here, disk stays 0xFFFF and the entry is refused below.
        if (disk == 0xFFFF && f_end - f >= 4) disk = le32(f);
      } else if (id == 0x7075 && len >= 5 && x[4] == 1) {
        // The field stores a CRC-32 of the raw name it was made for. If that name was changed
        // afterwards the sums differ, and the stale Unicode name is ignored. The data is one
        // version byte, four CRC bytes, then the name: a length of 14 leaves 9 bytes of name.
        uint32_t name_crc = le32(x + 5);
        uLong crc = crc32_z(crc32(0, nullptr, 0), h + kCentralSize, name_len);
        if (static_cast<uint32_t>(crc) == name_crc)
          e.unicode_path.emplace(reinterpret_cast<const char *>(x + 9), len - 5);
      }
      x += 4 + len;
    }
    // Tested after the extra fields, because ZIP64 may have replaced the 16-bit number.
    if (disk != 0) return err("Multi-disk zip archives are not supported");
    if (e.local_header_offset >= central_start)
      return err("Invalid zip archive: local header offset out of range for " + shown_name(e));
    pos += kCentralSize + name_len + extra_len + comment_len;
    entries.push_back(std::move(e));
  }
  return {};
}

// Finds the first data byte of an entry and checks that its local header agrees with the directory
// on method and name. Header and data must both end before the central directory.
Result<uint64_t> Archive::Impl::local_data_start(const Entry &e) const {
  unsigned char h[kLocalSize];
  if (e.local_header_offset + kLocalSize > central_start)
    return err("Invalid zip archive: local header out of range for " + shown_name(e));
  TRY_STATUS(pread_exact(h, sizeof h, e.local_header_offset));
  if (le32(h) != kLocalSig) return err("Invalid zip archive: bad local header signature for " + shown_name(e));
  if (le16(h + 8) != e.method) return err("Invalid zip archive: local header does not match for " + shown_name(e));
  uint64_t name_len = le16(h + 26), extra_len = le16(h + 28);
  // The local extra field may differ in length from the directory's, so the start cannot be worked
  // out from the directory alone. A header at 0 with a 9-byte name and no extra field puts the
  // data at 39.
  uint64_t start = e.local_header_offset + kLocalSize + name_len + extra_len;
  if (start > central_start || e.compressed_size > central_start - start)
    return err("Truncated zip archive: data of " + shown_name(e) + " runs past its end");
  if (name_len != e.raw_name.size())
    return err("Invalid zip archive: local header does not match for " + shown_name(e));
  std::string local_name(name_len, '\0');
  TRY_STATUS(pread_exact(local_name.data(), name_len, e.local_header_offset + kLocalSize));
  if (local_name != e.raw_name) return err("Invalid zip archive: local header does not match for " + shown_name(e));
  return start;
}

// In file order, each entry must begin after the data of the one before: entries
// sharing their data would let a small archive unpack to any size.
Status Archive::Impl::read_local_headers() {
  // Indices are sorted instead of the entries, which keeps the order of the directory for callers.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries[a].local_header_offset < entries[b].local_header_offset; });
  const Entry *prev = nullptr;
  uint64_t prev_end = 0;
  for (size_t i : order) {
    Entry &e = entries[i];
    // With a header at 0, a 5-byte name and 100 bytes of data, prev_end is 135: a next header at
    // 120 is refused, one at 135 or later passes. Two entries with the same offset always fail,
    // since prev_end is at least 30 past it.
    if (prev && e.local_header_offset < prev_end)
      return err("Invalid zip archive: entry " + shown_name(e) + " overlaps the data of " + shown_name(*prev));
    prev = &e;
    // A header that does not fit its record is reported when the entry is read.
    auto start = local_data_start(e);
    if (!start.ok()) {
      // Only the fixed header is known to be taken here. Opening goes on, so one bad entry does
      // not block the others; data_start is not set, and data_offset repeats the check to return
      // its error.
      prev_end = e.local_header_offset + kLocalSize;
      continue;
    }
    e.data_start = *start;
    prev_end = e.data_start + e.compressed_size;
  }
  return {};
}

Result<uint64_t> Archive::Impl::data_offset(const Entry &e) const {
  if (e.flags & 0x0001) return err("Encrypted zip entries are not supported: " + shown_name(e));
  // Zero can stand for "not known", because real data starts at least 30 bytes in, after a local
  // header.
  if (e.data_start != 0) return e.data_start;
  return local_data_start(e);
}

// Decompresses one entry from off and passes it to out in blocks of at most 64 KiB. The
// decompressed size and the CRC-32 are left to read_to. A block points into the reader's own
// buffers, so the sink must use or copy it before returning and must not start another read on the
// same Archive.
Status Archive::Impl::inflate_to(const Entry &e, uint64_t off, const Sink &out) {
  const std::string name = shown_name(e);
  if (!in_buf) {
    // Plain new leaves the memory unset, where make_unique would zero 64 KiB that is about to be
    // overwritten.
    in_buf.reset(new char[kBlock]);
    out_buf.reset(new char[kBlock]);
  }
  char *in = in_buf.get();
  char *buf = out_buf.get();
  uint64_t remaining = e.compressed_size;
  // Loads the next piece: 150000 compressed bytes come as 65536, 65536 and 18928. Callers test
  // remaining first, as with nothing left it would yield an empty piece.
  auto next_input = [&](size_t &got) -> Status {
    got = static_cast<size_t>(std::min<uint64_t>(remaining, kBlock));
    TRY_STATUS(pread_exact(in, got, off));
    off += got;
    remaining -= got;
    return {};
  };
  auto corrupt = [&](const std::string &what) { return err(page_errors::kCorruptZipEntry + name + ": " + what); };

  if (e.method == 0) {
    if (e.compressed_size != e.size) return corrupt("stored sizes differ");
    while (remaining > 0) {
      size_t got;
      TRY_STATUS(next_input(got));
      TRY_STATUS(out(std::string_view(in, got)));
    }
    return {};
  }

  if (e.method == 8) {
    z_stream z{};
    // A negative window size means raw deflate, without zlib header or checksum, so only the
    // CRC-32 in read_to can reveal wrong output.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return err("Failed to start inflate");
    // Frees the decoder on every way out, including an error returned by the sink.
    struct Guard {
      z_stream *z;
      ~Guard() { inflateEnd(z); }
    } guard{&z};
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (remaining == 0) return corrupt("deflate data ends early");
        size_t got;
        TRY_STATUS(next_input(got));
        z.next_in = reinterpret_cast<Bytef *>(in);
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = reinterpret_cast<Bytef *>(buf);
      z.avail_out = static_cast<uInt>(kBlock);
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR says that a call made no progress, not that the data is bad, so the loop
      // carries on.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return corrupt(z.msg ? z.msg : "invalid deflate data");
      size_t produced = kBlock - z.avail_out;
      if (produced) TRY_STATUS(out(std::string_view(buf, produced)));
    }
    return {};
  }
  if (e.method == 12) {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return err("Failed to start bzip2 decompression");
    struct Guard {
      bz_stream *b;
      ~Guard() { BZ2_bzDecompressEnd(b); }
    } guard{&b};
    int rc = BZ_OK;
    // Stops at the end of the first bzip2 stream; whatever that leaves short of the recorded size
    // is reported by read_to.
    while (rc != BZ_STREAM_END) {
      if (b.avail_in == 0) {
        if (remaining == 0) return corrupt("bzip2 data ends early");
        size_t got;
        TRY_STATUS(next_input(got));
        b.next_in = in;
        b.avail_in = static_cast<unsigned>(got);
      }
      b.next_out = buf;
      b.avail_out = static_cast<unsigned>(kBlock);
      rc = BZ2_bzDecompress(&b);
      if (rc != BZ_OK && rc != BZ_STREAM_END) return corrupt("invalid bzip2 data");
      size_t produced = kBlock - b.avail_out;
      if (produced) TRY_STATUS(out(std::string_view(buf, produced)));
    }
    return {};
  }
  if (e.method == 93) {
    ZSTD_DStream *d = ZSTD_createDStream();
    if (!d) return err("Failed to start zstd decompression");
    struct Guard {
      ZSTD_DStream *d;
      ~Guard() { ZSTD_freeDStream(d); }
    } guard{d};
    ZSTD_inBuffer zin{in, 0, 0};
    // Any nonzero value would do to enter the loop. Afterwards it is zstd's own result: zero once
    // a frame is fully decoded and flushed, otherwise a hint that more is to come.
    size_t hint = 1;
    while (hint != 0) {
      if (zin.pos == zin.size) {
        if (remaining == 0) return corrupt("zstd data ends early");
        size_t got;
        TRY_STATUS(next_input(got));
        zin = ZSTD_inBuffer{in, got, 0};
      }
      ZSTD_outBuffer zout{buf, kBlock, 0};
      hint = ZSTD_decompressStream(d, &zout, &zin);
      if (ZSTD_isError(hint)) return corrupt(ZSTD_getErrorName(hint));
      if (zout.pos) TRY_STATUS(out(std::string_view(buf, zout.pos)));
    }
    return {};
  }
  return err("Unsupported compression method " + std::to_string(e.method) + " for " + name);
}

// The special members are defined here, where Impl is complete, as a unique_ptr needs to destroy
// it.
Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive &&) noexcept = default;
Archive &Archive::operator=(Archive &&) noexcept = default;
Archive::~Archive() = default;

// failed tells the caller which side an error belongs to: File while the file is opened and
// examined, Content from then on. It is set before each step, so it holds a value after success
// too and means something only with an error.
Result<Archive> Archive::open(const std::filesystem::path &path, Stage *failed) {
  auto impl = std::make_unique<Impl>();
  if (failed) *failed = Stage::File;
  TRY_ASSIGN(impl->file, fs::open_file(path, fs::OpenFor::Read));
  TRY_ASSIGN(fs::OpenFileInfo info, fs::file_info(impl->file.get()));
  if (failed) *failed = Stage::Content;
  if (!info.regular) return err("Not a zip archive: not a regular file");
  impl->file_size = info.size;
  TRY_STATUS(impl->read_directory());
  TRY_STATUS(impl->read_local_headers());
  return Archive(std::move(impl));
}

const std::vector<Entry> &Archive::entries() const { return impl_->entries; }

// The copy gets a duplicated descriptor and its own buffers but the same entry list, so nothing is
// parsed again and an Entry from one reader works with the other. The list lives as long as any
// reader holding it.
Result<Archive> Archive::share() const {
  auto impl = std::make_unique<Impl>(impl_->shared);
  TRY_ASSIGN(impl->file, fs::duplicate(impl_->file.get()));
  impl->file_size = impl_->file_size;
  impl->central_start = impl_->central_start;
  return Archive(std::move(impl));
}

// The CRC-32 is known only after the last block, so the sink has already received the data when a
// mismatch is found; callers must discard what they collected if this fails.
Status Archive::read_to(const Entry &e, const Sink &sink) {
  TRY_ASSIGN(uint64_t off, impl_->data_offset(e));
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  const std::string name = shown_name(e);
  TRY_STATUS(impl_->inflate_to(e, off, [&](std::string_view block) -> Status {
    total += block.size();
    // Tested before the block is passed on, so a sink never receives more than e.size bytes
    // however much the data would unpack to.
    if (total > e.size) return err(page_errors::kCorruptZipEntry + name + ": more data than its recorded size");
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(block.data()), block.size());
    return sink(block);
  }));
  if (total != e.size) return err(page_errors::kCorruptZipEntry + name + ": less data than its recorded size");
  if (static_cast<uint32_t>(crc) != e.crc32) return err(page_errors::kZipCrcMismatch + name);
  return {};
}

Status Archive::verify(const Entry &e) {
  return read_to(e, [](std::string_view) -> Status { return {}; });
}

Result<std::string> Archive::read(const Entry &e, uint64_t max_bytes) {
  // Testing the recorded size is enough to limit memory, because read_to stops as soon as the data
  // exceeds it.
  if (e.size > max_bytes)
    return err("Zip entry " + shown_name(e) + " is larger than " + std::to_string(max_bytes) + " bytes");
  std::string out;
  out.reserve(static_cast<size_t>(e.size));
  TRY_STATUS(read_to(e, [&](std::string_view block) -> Status {
    out.append(block);
    return {};
  }));
  return out;
}

// Checks whether an entry could be read without decompressing it: method, encryption flag and
// local header. The methods listed must match the branches of inflate_to.
Status Archive::check_entry(const Entry &e) {
  if (e.method != 0 && e.method != 8 && e.method != 12 && e.method != 93)
    return err("Unsupported compression method " + std::to_string(e.method) + " for " + shown_name(e));
  auto off = impl_->data_offset(e);
  if (!off.ok()) return off.take_error();
  return {};
}

// The target is opened before any data is read and is not removed on failure, so an error can
// leave a partial file for the caller to deal with.
Status Archive::extract_to(const Entry &e, const std::filesystem::path &target, Stage *failed, bool refuse_link) {
  if (failed) *failed = Stage::File;
  TRY_ASSIGN(fs::UniqueFd fd, fs::open_file(target, fs::OpenFor::Replace, {refuse_link, 0666}));
  // Errors of the archive and of the target come back from read_to as the same kind of Status;
  // this flag keeps them apart for failed.
  bool write_failed = false;
  Status st = read_to(e, [&](std::string_view block) -> Status {
    Status w = fs::write_all(fd.get(), block);
    write_failed = !w.ok();
    return w;
  });
  if (st.ok()) {
    // Keep the executable bits; everything else follows the umask.
    if (auto m = e.unix_mode(); m && (*m & 0111)) {
      // Only execute bits are added: a mode of 0100755 contributes 0111, while 0100644 never gets
      // here.
      if (Status p = fs::add_permissions(fd.get(), *m & 0111); !p.ok()) {
        write_failed = true;
        st = std::move(p);
      }
    }
  }
  // close() runs whatever st holds, but its error, which may be a delayed write failure, is
  // reported only if nothing failed earlier.
  if (!fd.close() && st.ok()) {
    write_failed = true;
    st = err(fs::os_error_text(errno));
  }
  // If opening the target failed, the function returned above and the value stayed File.
  if (failed) *failed = write_failed ? Stage::Target : Stage::Content;
  return st;
}

} // namespace molvarin::zip
