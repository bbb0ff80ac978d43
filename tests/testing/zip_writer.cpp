#include "zip_writer.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <stdexcept>

namespace molvarin::testing {

namespace {

void put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put64(std::string &s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

// A stored entry's local header with its data, and its central record.
std::string local_record(const std::string &name, const std::string &data) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, 20);
  put16(h, 0);
  put16(h, 0);
  put32(h, 0);
  put32(h, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), data.size())));
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, static_cast<uint32_t>(data.size()));
  put16(h, static_cast<uint32_t>(name.size()));
  put16(h, 0);
  return h + name + data;
}
std::string central_record(const std::string &name, const std::string &data, uint32_t offset) {
  std::string c;
  put32(c, 0x02014b50);
  put16(c, 20);
  put16(c, 20);
  put16(c, 0);
  put16(c, 0);
  put32(c, 0);
  put32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), data.size())));
  put32(c, static_cast<uint32_t>(data.size()));
  put32(c, static_cast<uint32_t>(data.size()));
  put16(c, static_cast<uint32_t>(name.size()));
  put32(c, 0);
  put32(c, 0);
  put32(c, 0);
  put32(c, offset);
  return c + name;
}
std::string with_end(std::string body, const std::string &central, uint16_t count) {
  uint32_t cd_off = static_cast<uint32_t>(body.size());
  body += central;
  put32(body, 0x06054b50);
  put32(body, 0);
  put16(body, count);
  put16(body, count);
  put32(body, static_cast<uint32_t>(central.size()));
  put32(body, cd_off);
  put16(body, 0);
  return body;
}

std::string compress(const std::string &data, uint16_t method) {
  if (method == 0) return data;
  if (method == 8) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  if (method == 12) {
    unsigned int len = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK)
      throw std::runtime_error("bzip2 failed");
    out.resize(len);
    return out;
  }
  if (method == 93) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
    out.resize(n);
    return out;
  }
  throw std::runtime_error("unknown method");
}

} // namespace

ZipItem zfile(std::string name, std::string data, uint16_t method) {
  ZipItem i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.method = method;
  i.mode = 0100644;
  return i;
}

ZipItem zdir(std::string name) {
  ZipItem i;
  i.name = std::move(name);
  i.method = 0;
  i.mode = 040755;
  return i;
}

std::string build_zip(const std::vector<ZipItem> &items, ZipOptions opts) {
  std::string out, central;
  for (const auto &it : items) {
    std::string packed = compress(it.data, it.method);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(it.data.data()), it.data.size()));
    uint64_t offset = out.size();
    uint32_t ext = it.external_attributes;
    if (ext == 0 && it.mode != 0) ext = it.mode << 16;
    std::string local_extra, central_extra;
    if (it.zip64) {
      put16(local_extra, 1);
      put16(local_extra, 16);
      put64(local_extra, it.data.size());
      put64(local_extra, packed.size());
      put16(central_extra, 1);
      put16(central_extra, 24);
      put64(central_extra, it.data.size());
      put64(central_extra, packed.size());
      put64(central_extra, offset);
    }
    local_extra += it.extra;
    central_extra += it.extra;
    uint32_t csize = it.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(packed.size());
    uint32_t usize = it.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(it.data.size());
    uint16_t needed = it.zip64 ? 45 : (it.method == 93 ? 63 : 20);

    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, it.flags);
    put16(out, it.method);
    put16(out, 0);      // time
    put16(out, 0x5821); // date
    put32(out, crc);
    put32(out, csize);
    put32(out, usize);
    put16(out, static_cast<uint32_t>(it.name.size()));
    put16(out, static_cast<uint32_t>(local_extra.size()));
    out += it.name;
    out += local_extra;
    out += packed;

    put32(central, 0x02014b50);
    put16(central, it.made_by);
    put16(central, needed);
    put16(central, it.flags);
    put16(central, it.method);
    put16(central, 0);
    put16(central, 0x5821);
    put32(central, crc);
    put32(central, csize);
    put32(central, usize);
    put16(central, static_cast<uint32_t>(it.name.size()));
    put16(central, static_cast<uint32_t>(central_extra.size()));
    put16(central, 0); // comment
    put16(central, 0); // disk
    put16(central, 0); // internal attributes
    put32(central, ext);
    put32(central, it.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(offset));
    central += it.name;
    central += central_extra;
  }
  uint64_t cd_off = out.size();
  out += central;
  if (opts.zip64_end) {
    uint64_t e64_off = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, items.size());
    put64(out, items.size());
    put64(out, central.size());
    put64(out, cd_off);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, e64_off);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, opts.zip64_end ? 0xFFFF : static_cast<uint32_t>(items.size()));
  put16(out, opts.zip64_end ? 0xFFFF : static_cast<uint32_t>(items.size()));
  put32(out, opts.zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  put32(out, opts.zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(cd_off));
  put16(out, 0);
  return out;
}

void write_zip(const std::filesystem::path &p, const std::vector<ZipItem> &items, ZipOptions opts) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  std::string bytes = build_zip(items, opts);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Several directory records sharing one entry's data.
std::string shared_data_zip() {
  std::string data(1000, 'x');
  std::string central = central_record("mods/a.jar", data, 0) + central_record("mods/a.jar", data, 0);
  return with_end(local_record("mods/a.jar", data), central, 2);
}

// An entry whose local header lies inside another entry's data ("quoted").
std::string quoted_zip() {
  std::string inner = local_record("mods/b.jar", "inner data");
  std::string outer = local_record("mods/a.jar", inner);
  std::string central = central_record("mods/a.jar", inner, 0) +
                        central_record("mods/b.jar", "inner data", static_cast<uint32_t>(30 + 10));
  return with_end(outer, central, 2);
}

} // namespace molvarin::testing
