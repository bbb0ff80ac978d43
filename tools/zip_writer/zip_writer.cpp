/*
 * Builds zip archives by appending entries to a stream while collecting their directory records in
 * memory. Writer::add packs an entry first, so one that cannot be compressed or is too large
 * leaves no bytes in the output; then it writes header, data and optional descriptor, and adds a
 * record with the entry's start to central_. finish writes central_ and the end records and must
 * come last, since nothing can be added after it. Everything rests on offset_, which counts the
 * bytes this writer has written, not the stream's own position.
 */
#include "zip_writer/zip_writer.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string_view>

#include "support/time/clock.hpp"

namespace molvarin::zip {

namespace {

// These are both the largest values the classic fields hold and the markers that send a reader to
// the ZIP64 fields.
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

// Low byte first, as zip requires: 0x0314 becomes 14 03. Higher bits are dropped silently, so
// callers check ranges beforehand.
void put16(std::string &s, uint64_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string &s, uint64_t v) {
  put16(s, v & 0xFFFF);
  put16(s, (v >> 16) & 0xFFFF);
}
void put64(std::string &s, uint64_t v) {
  put32(s, v & kMax32);
  put32(s, v >> 32);
}

Error failed(const NewEntry &e, const std::string &why) { return err("Cannot write zip entry " + e.name + ": " + why); }

// Raw deflate, fed in steps because zlib counts in 32 bits.
Result<std::string> deflate_raw(const NewEntry &e) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, which zip entries do not have.
  if (deflateInit2(&z, e.level < 0 ? 6 : e.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return failed(e, "cannot start deflate compression");
  // Sized for the worst case, because the loop never enlarges it.
  std::string out(deflateBound(&z, e.data.size()) + 16, '\0');
  constexpr size_t kStep = size_t{1} << 30;
  size_t in_pos = 0, out_pos = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    size_t in_n = std::min(e.data.size() - in_pos, kStep), out_n = std::min(out.size() - out_pos, kStep);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(e.data.data() + in_pos));
    z.avail_in = static_cast<uInt>(in_n);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + out_pos);
    z.avail_out = static_cast<uInt>(out_n);
    // Z_FINISH is passed only when this step covers all remaining input; empty data gets it at
    // once. Z_OK means more steps are needed, and any other code ends the loop.
    rc = deflate(&z, in_pos + in_n == e.data.size() ? Z_FINISH : Z_NO_FLUSH);
    // zlib leaves the unused amounts in avail_in and avail_out, so the differences are what this
    // step consumed and produced.
    in_pos += in_n - z.avail_in;
    out_pos += out_n - z.avail_out;
  }
  // Runs before the result is checked, so the compressor's memory is freed on failure too.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return failed(e, "deflate compression failed");
  out.resize(out_pos);
  return out;
}

Result<std::string> compress(const NewEntry &e) {
  switch (e.method) {
  case 0:
    return e.data;
  case 8:
    return deflate_raw(e);
  case 12: {
    // bzip2 takes 32-bit lengths; this limit also keeps the sum below from overflowing. For 10000
    // bytes the buffer is 10000 + 100 + 600 = 10700.
    if (e.data.size() > UINT_MAX / 2) return failed(e, "too large for bzip2");
    unsigned int len = static_cast<unsigned int>(e.data.size() + e.data.size() / 100 + 600);
    std::string out(len, '\0');
    // len goes in as the buffer's capacity and comes back as the compressed size.
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(e.data.data()),
                                 static_cast<unsigned int>(e.data.size()), e.level < 0 ? 9 : e.level, 0, 0) != BZ_OK)
      return failed(e, "bzip2 compression failed");
    out.resize(len);
    return out;
  }
  case 93: {
    std::string out(ZSTD_compressBound(e.data.size()), '\0');
    size_t n = ZSTD_compress(out.data(), out.size(), e.data.data(), e.data.size(), e.level < 0 ? 3 : e.level);
    // The return value is either a size or an error code, so it must be tested before it is used
    // as a length.
    if (ZSTD_isError(n)) return failed(e, ZSTD_getErrorName(n));
    out.resize(n);
    return out;
  }
  default:
    return failed(e, "unknown compression method " + std::to_string(e.method));
  }
}

// The checksum covers the uncompressed data, whatever the method.
struct Packed {
  std::string data;
  uint32_t crc = 0;
};

Result<Packed> pack(const NewEntry &e) {
  // The 28 bytes are room for the largest ZIP64 field, a 4-byte header and three 8-byte values, so
  // the combined extra length still fits 16 bits.
  if (e.name.size() > kMax16 || e.extra.size() + 28 > kMax16) return failed(e, "name or extra field too long");
  Packed p;
  TRY_ASSIGN(p.data, compress(e));
  // Both sizes are checked because compression can make data larger.
  if (!e.zip64 && std::max(e.data.size(), p.data.size()) > kMax32) return failed(e, "too large without ZIP64 fields");
  p.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef *>(e.data.data()), e.data.size()));
  return p;
}

// The fields from "version needed" to the sizes, the same in both headers.
void put_common(std::string &s, const NewEntry &e, const Packed &p) {
  put16(s, e.zip64 ? 45 : (e.method == 93 ? 63 : 20));
  put16(s, e.flags);
  put16(s, e.method);
  put16(s, e.dos_time);
  put16(s, e.dos_date);
  put32(s, p.crc);
  put32(s, e.zip64 ? kMax32 : p.data.size());
  put32(s, e.zip64 ? kMax32 : e.data.size());
}

// The ZIP64 field (sizes, and the offset in the central record) before the entry's own.
std::string extra_fields(const NewEntry &e, const Packed &p, const uint64_t *offset) {
  std::string extra;
  if (e.zip64) {
    put16(extra, 1);
    // Two 8-byte values take 16 bytes, and the offset makes it 24. The uncompressed size comes
    // first here, the reverse of put_common.
    put16(extra, offset ? 24 : 16);
    put64(extra, e.data.size());
    put64(extra, p.data.size());
    if (offset) put64(extra, *offset);
  }
  return extra + e.extra;
}

// Flag bit 3: the local header leaves CRC-32 and sizes at zero, a data
// descriptor after the data carries them, as streaming writers do.
bool has_descriptor(const NewEntry &e) { return (e.flags & 0x0008) != 0; }

std::string data_descriptor(const NewEntry &e, const Packed &p) {
  std::string d;
  put32(d, 0x08074b50);
  put32(d, p.crc);
  if (e.zip64) {
    put64(d, p.data.size());
    put64(d, e.data.size());
  } else {
    put32(d, p.data.size());
    put32(d, e.data.size());
  }
  return d;
}

std::string local_header(const NewEntry &e, const Packed &p) {
  std::string extra = extra_fields(e, p, nullptr);
  std::string h;
  put32(h, 0x04034b50);
  put_common(h, e, p);
  if (has_descriptor(e)) {
    // The CRC starts at byte 14, after the signature (4) and five 2-byte fields; the two sizes
    // fill bytes 18 to 25. ZIP64 entries keep their markers there.
    h.replace(14, 4, 4, '\0');
    if (!e.zip64) h.replace(18, 8, 8, '\0');
  }
  put16(h, e.name.size());
  put16(h, extra.size());
  return h + e.name + extra;
}

// Carries the real CRC even for entries with a descriptor, since only local_header blanks it.
std::string central_record(const NewEntry &e, const Packed &p, uint64_t offset) {
  std::string extra = extra_fields(e, p, &offset);
  std::string c;
  put32(c, 0x02014b50);
  put16(c, e.made_by);
  put_common(c, e, p);
  put16(c, e.name.size());
  put16(c, extra.size());
  put16(c, 0); // comment
  put16(c, 0); // disk
  put16(c, 0); // internal attributes
  // The Unix mode belongs in the upper half: 0100755 is 0x81ED and becomes 0x81ED0000. Attributes
  // that are not zero win over the mode.
  put32(c, e.external_attributes == 0 && e.mode != 0 ? e.mode << 16 : e.external_attributes);
  put32(c, e.zip64 ? kMax32 : offset);
  return c + e.name + extra;
}

} // namespace

void set_modified(NewEntry &e, std::time_t t) {
  std::tm tm = molvarin::clock::local_time(std::chrono::system_clock::from_time_t(t)).tm;
  // Hours, minutes and seconds are packed in 5, 6 and 5 bits, so seconds are halved and odd ones
  // round down: 13:45:30 gives 0x6DAF.
  e.dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // Years count from 1980 while tm_year counts from 1900: 2024-01-01 gives (44 << 9) | (1 << 5) |
  // 1 = 0x5821.
  e.dos_date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

Result<std::string> local_entry(const NewEntry &e) {
  TRY_ASSIGN(Packed p, pack(e));
  return local_header(e, p) + p.data;
}

Status Writer::write(const std::string &bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) return err("Failed to write the zip archive");
  offset_ += bytes.size();
  return {};
}

Status Writer::add(const NewEntry &e) {
  if (finished_) return failed(e, "the archive is already finished");
  if (!e.zip64 && offset_ > kMax32) return failed(e, "starts past 4 GiB without ZIP64 fields");
  TRY_ASSIGN(Packed p, pack(e));
  // Saved before the writes move offset_, as the record must point at the local header.
  uint64_t offset = offset_;
  TRY_STATUS(write(local_header(e, p)));
  TRY_STATUS(write(p.data));
  if (has_descriptor(e)) TRY_STATUS(write(data_descriptor(e, p)));
  central_ += central_record(e, p, offset);
  count_++;
  return {};
}

// Writes nothing to the output; it packs the entry again only to get the sizes and CRC for the
// record.
Status Writer::add_record(const NewEntry &e, uint64_t offset) {
  if (finished_) return failed(e, "the archive is already finished");
  TRY_ASSIGN(Packed p, pack(e));
  central_ += central_record(e, p, offset);
  count_++;
  return {};
}

Status Writer::finish(bool zip64_end) {
  if (finished_) return err("The zip archive is already finished");
  // Set before the checks, so a finish that fails cannot be repeated either.
  finished_ = true;
  uint64_t cd_off = offset_;
  bool small = count_ <= kMax16 && cd_off <= kMax32 && central_.size() <= kMax32;
  if (!zip64_end && !small) return err("The zip archive needs the ZIP64 end record");
  std::string end;
  if (zip64_end) {
    uint64_t e64_off = cd_off + central_.size();
    put32(end, 0x06064b50);
    // Counts the bytes of this record after the size field itself: 2 + 2 + 4 + 4 and four times 8.
    put64(end, 44);
    put16(end, 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count_);
    put64(end, count_);
    put64(end, central_.size());
    put64(end, cd_off);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, e64_off);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  // With the ZIP64 records present, the classic fields hold markers even when the real values
  // would fit.
  put16(end, zip64_end ? kMax16 : count_);
  put16(end, zip64_end ? kMax16 : count_);
  put32(end, zip64_end ? kMax32 : central_.size());
  put32(end, zip64_end ? kMax32 : cd_off);
  put16(end, 0); // comment
  TRY_STATUS(write(central_));
  TRY_STATUS(write(end));
  // Flushing brings out errors the stream's buffer may still hide.
  out_.flush();
  if (!out_) return err("Failed to write the zip archive");
  return {};
}

// Entries keep the order of the vector, and the first failure ends the build without a partial
// archive.
Result<std::string> build(const std::vector<NewEntry> &entries, bool zip64_end) {
  std::ostringstream out;
  Writer w(out);
  for (const auto &e : entries)
    TRY_STATUS(w.add(e));
  TRY_STATUS(w.finish(zip64_end));
  return std::move(out).str();
}

} // namespace molvarin::zip
