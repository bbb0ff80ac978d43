#include "archives.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fake {

namespace {

void put16(std::string &out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string raw_deflate(const std::string &in) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  return out;
}

// MS-DOS date and time of the current local time.
void dos_now(uint16_t &date, uint16_t &time) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

} // namespace

std::string zip_bytes(const std::vector<ArchiveItem> &items) {
  std::string body, central;
  uint16_t date = 0, time = 0;
  dos_now(date, time);
  for (const auto &item : items) {
    bool dir = !item.name.empty() && item.name.back() == '/';
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(item.data.data()), static_cast<uInt>(item.data.size())));
    std::string packed = dir ? std::string() : raw_deflate(item.data);
    uint16_t method = dir ? 0 : 8;
    uint32_t offset = static_cast<uint32_t>(body.size());
    uint32_t mode = dir ? 040755 : (item.executable ? 0100755 : 0100644);

    body += "PK\x03\x04";
    put16(body, 20);
    put16(body, 0x0800); // names are UTF-8
    put16(body, method);
    put16(body, time);
    put16(body, date);
    put32(body, crc);
    put32(body, static_cast<uint32_t>(packed.size()));
    put32(body, static_cast<uint32_t>(item.data.size()));
    put16(body, static_cast<uint16_t>(item.name.size()));
    put16(body, 0);
    body += item.name;
    body += packed;

    central += "PK\x01\x02";
    put16(central, 0x0314); // made by Unix, 2.0
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, method);
    put16(central, time);
    put16(central, date);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(packed.size()));
    put32(central, static_cast<uint32_t>(item.data.size()));
    put16(central, static_cast<uint16_t>(item.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, (mode << 16) | (dir ? 0x10 : 0));
    put32(central, offset);
    central += item.name;
  }
  std::string end = "PK\x05\x06";
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint16_t>(items.size()));
  put16(end, static_cast<uint16_t>(items.size()));
  put32(end, static_cast<uint32_t>(central.size()));
  put32(end, static_cast<uint32_t>(body.size()));
  put16(end, 0);
  return body + central + end;
}

std::string write_tar_gz(const std::filesystem::path &file, const std::vector<ArchiveItem> &items) {
  struct archive *a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    std::string e = archive_error_string(a) ? archive_error_string(a) : "unknown error";
    archive_write_free(a);
    throw std::runtime_error("cannot write " + file.string() + ": " + e);
  }
  for (const auto &item : items) {
    bool dir = !item.name.empty() && item.name.back() == '/';
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir || item.executable ? 0755 : 0644);
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(item.data.size()));
    archive_entry_set_mtime(e, std::time(nullptr), 0);
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256_hex(const std::string &bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; i++) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

} // namespace fake
