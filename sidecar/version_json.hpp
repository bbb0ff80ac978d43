// The game's version files as data: loader profiles merged over their
// parent, library names as Maven paths, and paths that must stay inside
// the game directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::sidecar_program {

// Set on a merged version: the id of the version whose "downloads" (and so
// whose client jar) it carries. Never taken from a file.
inline constexpr const char *kClientJarFrom = "molvarin:clientJarFrom";

// A loader profile over its parent ("inheritsFrom"): libraries child first,
// arguments parent then child, scalar members and downloads the child's when
// it has them. A "jar" member (a version named for its jar) is the child's,
// else the parent's.
json merge_inherited(const json &child, const json &parent);

struct MavenName {
  std::string group, artifact, version;
  std::string classifier; // may be empty
  std::string extension = "jar";
};

// "group:artifact:version[:classifier][@ext]".
Result<MavenName> parse_maven_name(std::string_view name);
// org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar
std::string maven_path(const MavenName &m);
// The identity used to spot one library listed twice: group, artifact, classifier.
std::string library_key(const MavenName &m);

// A relative path from a version file, refused when it is empty, absolute or
// climbs out (".."), so nothing lands outside the folder it is joined to.
Result<std::filesystem::path> contained_path(std::string_view relative, std::string_view what);
// A version id or other single name used as a folder or file name.
Result<std::string> safe_name(std::string_view name, std::string_view what);

} // namespace molvarin::sidecar_program
