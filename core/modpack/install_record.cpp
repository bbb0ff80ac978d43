/*
 * Keeps a text record of what an install wrote, so that a later check can take a file's CRC-32
 * from the record instead of reading the file. After a full package, each archive entry is mapped
 * to its landing path and the file found there is stamped; after a delta, the old record is pruned
 * and the delta's files are laid over it. Stamps come from the disk, so the files must be in place
 * before a record is made. When an entry is compared with a file, a matching stamp settles the
 * CRC, and anything else falls back to hashing.
 */
#include "install_record.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <unordered_set>

#include "entry_names.hpp"
#include "preserve.hpp"
#include "store/log.hpp"
#include "support/files/file_io.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"

namespace molvarin::modpack {

namespace {

constexpr std::string_view kHeader = "molvarin-install-record 1";
// As flatten_instance lists them: top-level names a wrapping folder may sit beside.
constexpr std::array<std::string_view, 4> kFlattenExclusions = {"runtime", "modpack.zip", "forge-installer.jar",
                                                                "launcher_profiles.json"};

// Without a "/" find gives npos and the whole string is returned: "mods/a.jar" gives "mods",
// "a.txt" gives "a.txt".
std::string_view first_component(std::string_view p) { return p.substr(0, p.find('/')); }

std::optional<uint64_t> parse_u64(std::string_view s) { return text::parse_decimal(s, UINT64_MAX); }

} // namespace

stdfs::path install_record_path(const stdfs::path &instance) { return instance / ".launcher" / "install_record"; }

std::string install_record_text(const InstallRecord &r) {
  // Pointers into the map spare copying the entries and stay valid because r is not changed.
  // Sorting is needed since the map's own order is unspecified; with it, equal records give equal
  // text.
  std::vector<const std::pair<const std::string, RecordedFile> *> sorted;
  sorted.reserve(r.files.size());
  for (const auto &kv : r.files)
    sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->first < b->first; });
  std::string out(kHeader);
  out += '\n';
  out.reserve(sorted.size() * 80);
  // Large enough for the widest line start: 8 hex digits, three numbers of up to 20 characters and
  // 4 spaces make 72, plus the terminator. The path has no such bound and is appended separately.
  char num[96];
  for (const auto *kv : sorted) {
    const RecordedFile &f = kv->second;
    std::snprintf(num, sizeof num, "%08" PRIx32 " %" PRIu64 " %" PRIu64 " %" PRId64 " ", f.crc32, f.size, f.disk_size,
                  f.mtime_ns);
    out += num;
    out += kv->first;
    out += '\n';
  }
  return out;
}

Result<InstallRecord> parse_install_record(std::string_view text) {
  auto bad = [] { return err("Unreadable install record"); };
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos || text.substr(0, nl) != kHeader) return bad();
  InstallRecord r;
  for (size_t at = nl + 1; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return bad(); // a cut record is not trusted
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::array<std::string_view, 4> f;
    // Only the first four spaces split the line, so a path may hold spaces itself: "000000ff 10 10
    // 5 my mod.jar" leaves "my mod.jar" in line.
    for (auto &field : f) {
      size_t sp = line.find(' ');
      if (sp == std::string_view::npos) return bad();
      field = line.substr(0, sp);
      line.remove_prefix(sp + 1);
    }
    if (line.empty() || f[0].size() != 8) return bad();
    uint32_t crc = 0;
    for (char c : f[0]) {
      // Lower-case digits only, as the writer prints them. The length check above keeps the shifts
      // within 32 bits; "000000ff" ends as 15 << 4 | 15 = 255.
      int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return bad();
      crc = crc << 4 | static_cast<uint32_t>(v);
    }
    auto size = parse_u64(f[1]), disk = parse_u64(f[2]);
    // The sign is taken off before parsing and the magnitude is held to INT64_MAX below, so
    // negating it cannot overflow.
    bool negative = !f[3].empty() && f[3][0] == '-';
    auto mtime = parse_u64(negative ? f[3].substr(1) : f[3]);
    if (!size || !disk || !mtime || *mtime > static_cast<uint64_t>(INT64_MAX)) return bad();
    int64_t m = static_cast<int64_t>(*mtime);
    r.files[std::string(line)] = RecordedFile{*size, crc, *disk, negative ? -m : m};
  }
  return r;
}

Result<InstallRecord> read_install_record(const stdfs::path &instance) {
  TRY_ASSIGN(std::string text, fs::read_file(install_record_path(instance)));
  return parse_install_record(text);
}

Status write_install_record(const stdfs::path &instance, const InstallRecord &r) {
  stdfs::path p = install_record_path(instance);
  TRY_STATUS(fs::create_dirs(p.parent_path()));
  return fs::write_file_atomic(p, install_record_text(r));
}

bool is_player_item(std::string_view path) {
  // The one table of the player's items, merged folders included: a repair
  // never puts a package's copy over anything the player may have changed.
  std::string_view top = first_component(path);
  for (const auto &item : player_items())
    if (top == item.name) return true;
  return false;
}

// Works in two passes, because whether a folder is lifted is known only after every name has been
// seen. out[i] belongs to entries[i] throughout, and callers rely on that pairing.
Result<std::vector<std::string>> landing_paths(const std::vector<zip::Entry> &entries) {
  std::vector<std::string> out(entries.size());
  std::vector<bool> is_dir(entries.size());
  std::unordered_set<std::string> top_dirs, top_names;
  for (size_t i = 0; i < entries.size(); i++) {
    const auto &e = entries[i];
    TRY_ASSIGN(EntryPath p, package_entry_path(decode_package_name(e.raw_name, e.utf8_flag(), e.unicode_path)));
    // Left out by the unpacking, before it decides on flattening.
    if (is_macos_metadata(p.path)) {
      // Marked like a folder so that the second pass leaves its path empty; skipping the lines
      // below keeps it out of the count of top-level names.
      is_dir[i] = true;
      continue;
    }
    std::string_view top = first_component(p.path);
    top_names.emplace(top);
    // An archive need not list its folders, so "pack/mods/a.jar" alone is enough to make "pack" a
    // folder.
    if (p.dir || top.size() < p.path.size()) top_dirs.emplace(top);
    out[i] = std::move(p.path);
    is_dir[i] = p.dir;
  }
  std::string lifted;
  if (!top_names.count("mods")) {
    std::vector<std::string> kept;
    for (const auto &d : top_dirs)
      if (std::find(kFlattenExclusions.begin(), kFlattenExclusions.end(), d) == kFlattenExclusions.end())
        kept.push_back(d);
    // With "pack/mods/a.jar" and "readme.txt" the only candidate is "pack", and it is lifted. A
    // second folder that is not excluded would leave everything where it is.
    if (kept.size() == 1) lifted = kept[0];
  }
  // The last entry of a name wins, and a lifted entry wins over a top-level one of its new name.
  std::unordered_map<std::string, size_t> owner;
  std::unordered_set<std::string> from_inside;
  for (size_t i = 0; i < entries.size(); i++) {
    if (is_dir[i]) {
      out[i].clear();
      continue;
    }
    // The "/" test keeps "packs/a" from counting as inside "pack". A true match loses the folder
    // and its separator: "pack/mods/a.jar" becomes "mods/a.jar".
    bool inside = !lifted.empty() && out[i].size() > lifted.size() && out[i].compare(0, lifted.size(), lifted) == 0 &&
                  out[i][lifted.size()] == '/';
    if (inside) out[i] = out[i].substr(lifted.size() + 1);
    // owner holds the index of the entry that currently wins a path. Given "pack/a" and "a" with
    // "pack" lifted, the lifted one keeps "a" in either order, and the loser's path is cleared.
    auto [it, fresh] = owner.emplace(out[i], i);
    if (!fresh) {
      bool old_inside = from_inside.count(out[i]) != 0;
      if (old_inside && !inside) {
        out[i].clear();
        continue;
      }
      out[it->second].clear();
      it->second = i;
    }
    if (inside) from_inside.insert(out[i]);
  }
  // A top-level file named like the lifted folder is replaced by it.
  if (!lifted.empty())
    for (auto &p : out)
      if (p == lifted) p.clear();
  return out;
}

InstallRecord record_for_package(const std::vector<zip::Entry> &entries, const std::vector<std::string> &landing,
                                 const stdfs::path &instance) {
  InstallRecord r;
  r.files.reserve(entries.size());
  for (size_t i = 0; i < entries.size() && i < landing.size(); i++) {
    const std::string &p = landing[i];
    // The file at a player item's path may be the player's own, so the package's CRC-32 must not
    // be recorded for it.
    if (p.empty() || is_player_item(p)) continue;
    auto stamp = fs::regular_file_stamp(instance / p);
    if (!stamp) continue;
    r.files[p] = RecordedFile{entries[i].size, entries[i].crc32, stamp->size, stamp->mtime_ns};
  }
  return r;
}

InstallRecord record_for_package_file(const stdfs::path &zip_path, const stdfs::path &instance) {
  auto archive = zip::Archive::open(zip_path);
  if (!archive.ok()) return {};
  auto landing = landing_paths(archive->entries());
  if (!landing.ok()) return {};
  return record_for_package(archive->entries(), *landing, instance);
}

InstallRecord record_after_delta(InstallRecord before, const stdfs::path &delta_zip, const stdfs::path &instance) {
  for (auto it = before.files.begin(); it != before.files.end();) {
    if (fs::regular_file_stamp(instance / it->first))
      ++it;
    else
      it = before.files.erase(it);
  }
  auto archive = zip::Archive::open(delta_zip);
  // The old record, already pruned of vanished files, is still returned when the delta cannot be
  // opened.
  if (!archive.ok()) return before;
  for (const auto &e : archive->entries()) {
    auto rel = delta_entry_path(decode_package_name(e.raw_name, e.utf8_flag()));
    if (!rel.ok() || rel->dir || rel->path.rfind("files/", 0) != 0) continue;
    // Cutting off the 6 characters of "files/" exposes a new first component, so the rest is
    // checked again: "files/C:x" passes the entry rule, but "C:x" is refused here.
    auto inner = delta_relative_path(rel->path.substr(6));
    if (!inner.ok() || inner->empty() || is_player_item(*inner)) continue;
    auto stamp = fs::regular_file_stamp(instance / *inner);
    if (!stamp) continue;
    before.files[*inner] = RecordedFile{e.size, e.crc32, stamp->size, stamp->mtime_ns};
  }
  return before;
}

std::optional<uint32_t> recorded_crc(const InstallRecord &r, const std::string &path, const stdfs::path &p) {
  auto it = r.files.find(path);
  if (it == r.files.end()) return std::nullopt;
  auto stamp = fs::regular_file_stamp(p);
  if (!stamp || stamp->size != it->second.disk_size || stamp->mtime_ns != it->second.mtime_ns) return std::nullopt;
  // A matching stamp only shows that the file is unchanged since it was recorded. If 120 bytes
  // were on disk for an entry of 100, the archive's CRC-32 does not describe them, so it is
  // withheld.
  if (stamp->size != it->second.size) return std::nullopt;
  return it->second.crc32;
}

bool wants_exec_bits(const zip::Entry &e) {
  auto m = e.unix_mode();
  return m && (*m & 0111);
}

// Goes from cheap tests to the costly one: type and permissions, size, the record, and only then
// reading the file. symlink_status does not follow links, so a link never counts as the entry's
// file.
bool file_holds_entry(const InstallRecord &record, const stdfs::path &instance, const std::string &landing,
                      const zip::Entry &e) {
  stdfs::path p = instance / landing;
  std::error_code ec;
  auto st = stdfs::symlink_status(p, ec);
  if (ec || st.type() != stdfs::file_type::regular) return false;
  bool has_exec =
      (st.permissions() & (stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec)) !=
      stdfs::perms::none;
  // One-sided: surplus executable bits fail the check, but bits the entry wants and the file lacks
  // do not.
  if (has_exec && !wants_exec_bits(e)) return false;
  auto stamp = fs::regular_file_stamp(p);
  if (!stamp || stamp->size != e.size) return false;
  if (auto known = recorded_crc(record, landing, p)) return *known == e.crc32;
  auto crc = file_crc32(p);
  // A file that cannot be read counts as not holding the entry.
  return crc.ok() && *crc == e.crc32;
}

Result<uint32_t> file_crc32(const stdfs::path &p) {
  TRY_ASSIGN(fs::UniqueFd fd, fs::open_file(p, fs::OpenFor::Read));
  std::vector<unsigned char> buf(1 << 20);
  // This call gives zlib's starting value, so an empty file yields 0.
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    TRY_ASSIGN(size_t got, fs::read_some(fd.get(), buf.data(), buf.size()));
    if (got == 0) break;
    crc = crc32_z(crc, buf.data(), got);
  }
  return static_cast<uint32_t>(crc);
}

} // namespace molvarin::modpack

namespace molvarin::modpack {
// zip_path must still exist at this point: a package that cannot be opened gives an empty record,
// which then replaces the previous one.
void keep_install_record(const stdfs::path &zip_path, const stdfs::path &instance) {
  if (Status st = write_install_record(instance, record_for_package_file(zip_path, instance)); !st.ok())
    store::append_launcher_log("Could not write the install record: " + st.error());
}

void keep_delta_record(const stdfs::path &delta_zip, const stdfs::path &instance) {
  InstallRecord before;
  // If the old record cannot be read, before stays empty and the new record knows only the delta's
  // files.
  if (auto r = read_install_record(instance); r.ok()) before = std::move(r).value();
  if (Status st = write_install_record(instance, record_after_delta(std::move(before), delta_zip, instance)); !st.ok())
    store::append_launcher_log("Could not write the install record: " + st.error());
}
} // namespace molvarin::modpack
