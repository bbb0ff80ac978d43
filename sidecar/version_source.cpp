/*
 * Resolves a version id into one complete document by following inheritsFrom. load reads the
 * version file from the game folder, or has fetch_game_version download, check and store it, then
 * loads the parent the same way and merges the child over it. The chain set is shared by the whole
 * recursion and stops loops and overlong chains. Errors and cancellation travel back as the
 * Result.
 */
#include "version_source.hpp"

#include <set>

#include "cancel.hpp"
#include "document_check.hpp"
#include "net/http.hpp"
#include "support/crypto/hashing.hpp"
#include "support/files/fs.hpp"
#include "support/strings/text.hpp"
#include "version_json.hpp"

namespace molvarin::sidecar_program {

namespace {

// Far above any real version list or version file.
constexpr uint64_t kMaxDocumentBytes = 64ull << 20;

Result<std::string> get_text(const std::string &url, const std::string &what, const VersionSource &src) {
  http::Request req;
  req.url = url;
  req.timeout = std::chrono::seconds(60);
  req.cancelled = src.cancelled;
  req.max_body = kMaxDocumentBytes;
  auto res = http::send(req);
  // Asked before the result is looked at, so a cancelled request is reported as cancelled and not
  // as an unreachable server.
  TRY_STATUS(check_not_cancelled(src.cancelled));
  if (!res.ok()) return err("Could not reach the game server for the " + what + ": " + res.error());
  if (!res->success()) return err("Could not get the " + what + " (" + url + "): " + res->status_text());
  return std::move(res->body);
}

// Downloads the game version's JSON named by the manifest and stores it.
Result<json> fetch_game_version(const std::string &id, const std::filesystem::path &file, const VersionSource &src) {
  std::string manifest_url = src.meta_url + "/mc/game/version_manifest_v2.json";
  TRY_ASSIGN(std::string manifest_text, get_text(manifest_url, "version list", src));
  std::string list_name = "The game's version list (" + manifest_url + ")";
  TRY_ASSIGN(json manifest, read_document(manifest_text, list_name));
  TRY_STATUS(check_version_list(manifest, list_name));
  // Points into manifest, which therefore has to stay alive and unchanged while entry is used.
  const json *entry = nullptr;
  for (const auto &v : manifest["versions"])
    if (v.value("id", "") == id) entry = &v;
  if (!entry) return err("The game version " + id + " does not exist");
  std::string url = entry->value("url", ""), sha1 = entry->value("sha1", "");
  if (url.empty() || sha1.size() != 40) return err("The game's version list has no address or SHA-1 for " + id);
  TRY_ASSIGN(std::string body, get_text(url, "description of version " + id, src));
  // Lowered before the comparison, so the letter case used in the list makes no difference.
  sha1 = text::ascii_lower(sha1);
  std::string got = hashing::bytes_hex(body, hashing::Algorithm::Sha1);
  if (got != sha1)
    return err("The description of version " + id + " failed its SHA-1 check (expected " + sha1 + ", got " + got + ")");
  std::string name = "The version file " + url;
  TRY_ASSIGN(json parsed, read_document(body, name));
  TRY_STATUS(check_version_document(parsed, name));
  TRY_STATUS(fs::create_dirs(file.parent_path()));
  // Stores the exact bytes that were hashed, not the parsed JSON written out again. It comes after
  // both checks because load prefers an existing file over the network, so a bad download must not
  // get there.
  TRY_STATUS(fs::write_file_atomic(file, body));
  if (src.log) src.log("Stored version " + id + " from " + url);
  return parsed;
}

Result<json> load(const std::string &raw_id, const VersionSource &src, std::set<std::string> &chain) {
  TRY_ASSIGN(std::string id, safe_name(raw_id, "version id"));
  // The id goes in before the parent is loaded, so A inheriting B inheriting A fails when A comes
  // up again instead of recursing forever.
  if (!chain.insert(id).second) return err("The version " + id + " inherits from itself");
  // The chain also counts the version asked for, hence the + 1: kMaxInheritance parents pass, one
  // more fails.
  if (chain.size() > kMaxInheritance + 1)
    return err("The version " + id + " is more than " + std::to_string(kMaxInheritance) +
               " levels of inheritsFrom deep");
  // The id becomes both folder and file name, which is why safe_name has to run first.
  std::filesystem::path file = src.game_dir / "versions" / id / (id + ".json");
  json version;
  if (fs::exists(file)) {
    TRY_ASSIGN(std::string text, fs::read_file(file));
    std::string name = "The version file " + fs::path_text(file);
    auto parsed = read_document(text, name);
    if (!parsed.ok()) return err(parsed.error() + "; run the modpack update again");
    TRY_STATUS(check_version_document(*parsed, name));
    version = std::move(parsed).value();
  } else {
    TRY_ASSIGN(version, fetch_game_version(id, file, src));
  }
  // Only merge_inherited may set this member. One left in a file would be taken for the result of
  // an earlier merge and name the wrong jar owner.
  version.erase(kClientJarFrom);
  // merge_inherited reads the id to record whose downloads are used, so a file without one gets
  // the id it was loaded by.
  if (!version.contains("id")) version["id"] = id;
  if (auto parent = version.find("inheritsFrom"); parent != version.end() && parent->is_string()) {
    // The recursion returns the parent with its own ancestors already merged in, so one merge per
    // level is enough.
    TRY_ASSIGN(json base, load(parent->get<std::string>(), src, chain));
    return merge_inherited(version, base);
  }
  return version;
}

} // namespace

// Each call starts with an empty chain, so resolving the same id twice is not taken for a loop.
Result<json> resolve_version(const std::string &id, const VersionSource &source) {
  std::set<std::string> chain;
  return load(id, source, chain);
}

} // namespace molvarin::sidecar_program
