/*
 * Finds a Java binary by walking a directory tree, reads the feature version from what it prints,
 * and chooses the version and download address to use. Both finders share one walk and differ in
 * the folders they search and in how they compare names. A probe runs the binary and hands its
 * text to the parser. Failures come back as an empty optional, without a reason.
 */
#include "java.hpp"

#include "support/endpoints/endpoints.hpp"
#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"

namespace molvarin::install {

namespace {

template <class Match> std::optional<stdfs::path> walk_for(const stdfs::path &folder, Match match) {
  std::error_code ec;
  if (!stdfs::is_directory(folder, ec)) return std::nullopt;
  stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so an entry whose type cannot be read is passed over, while an error of
    // the iterator itself ends the walk.
    std::error_code fec;
    if (it->is_regular_file(fec) && match(fs::narrow_path(it->path().filename()))) return it->path();
  }
  return std::nullopt;
}

} // namespace

std::optional<stdfs::path> find_java_exe(const stdfs::path &folder) {
  std::string name = platform::java_exe_name();
  return walk_for(folder, [&](const std::string &f) { return f == name; });
}

std::optional<stdfs::path> find_modpack_java(const stdfs::path &instance) {
  std::string name = platform::java_exe_name();
  for (const char *sub : {"runtime-java25", "runtime-java21", "runtime-java17", "runtime"}) {
    if (auto hit = walk_for(instance / sub, [&](const std::string &f) { return text::iequals_ascii(f, name); }))
      return hit;
  }
  return std::nullopt;
}

std::optional<uint32_t> parse_java_version_text(std::string_view text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t q1 = line.find('"');
    if (q1 == std::string_view::npos) continue;
    size_t q2 = line.find('"', q1 + 1);
    if (q2 == std::string_view::npos) continue;
    std::string_view v = line.substr(q1 + 1, q2 - q1 - 1);
    std::string_view part;
    if (v.size() > 1 && v.starts_with("1.")) {
      std::string_view rest = v.substr(2);
      part = rest.substr(0, rest.find('.'));
    } else {
      part = v.substr(0, v.find_first_of("+-."));
    }
    // The first quoted text decides; later lines are not tried even when this part is no number.
    return text::parse_u32(part);
  }
  return std::nullopt;
}

std::optional<uint32_t> probe_java_major(const stdfs::path &java, std::chrono::milliseconds timeout) {
  platform::RunOptions opts;
  opts.timeout = timeout;
  auto run = platform::run_captured(java, {"-version"}, opts);
  if (!run.ok() || run->timed_out) return std::nullopt;
  // java prints its version to stderr, so that text comes first and wins over a quoted string in
  // stdout.
  std::string text = fs::utf8_lossy(run->err) + "\n" + fs::utf8_lossy(run->out);
  return parse_java_version_text(text);
}

uint32_t java_version_for_game(std::string_view game_version) {
  if (game_version.starts_with("1.")) return 17;
  // Without a dot the whole text is parsed, so "26" and "26.1" both give 25.
  auto major = text::parse_u32(game_version.substr(0, game_version.find('.')));
  if (major && *major >= 26) return 25;
  return 17;
}

std::string adoptium_jre_url(uint32_t n) {
  return endpoint(Endpoint::AdoptiumUrl) + "/v3/binary/latest/" + std::to_string(n) + "/ga/" + platform::adoptium_os() +
         "/" + platform::adoptium_arch() + "/jre/hotspot/normal/eclipse?project=jdk";
}

} // namespace molvarin::install
