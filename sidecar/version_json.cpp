/*
 * Merges version documents and turns names and paths found in them into relative file paths.
 * merge_inherited handles one child and one parent, so a longer chain is merged from the root
 * down, each result serving as the next parent. A library name goes through parse_maven_name
 * before maven_path or library_key uses its parts. The checks work on text alone and never look at
 * the disk.
 */
#include "version_json.hpp"
#include "support/files/fs.hpp"

#include <vector>

namespace molvarin::sidecar_program {

json merge_inherited(const json &child, const json &parent) {
  json merged = parent;
  // A parent that is itself a merge result already names its jar's origin, and that is kept. If A
  // inherits B and B inherits C, and only C has downloads, the value stays C's id.
  if (!merged.contains(kClientJarFrom)) merged[kClientJarFrom] = parent.value("id", "");
  for (auto it = child.begin(); it != child.end(); ++it) {
    const std::string &key = it.key();
    // These three are skipped because the first two are joined below and the third is erased at
    // the end.
    if (key == "libraries" || key == "arguments" || key == "inheritsFrom") continue;
    merged[key] = it.value();
  }
  // The child's own downloads replace the parent's, client jar included.
  if (child.contains("downloads")) merged[kClientJarFrom] = child.value("id", "");

  json libraries = json::array();
  // Lists are joined without dropping duplicates; library_key gives a way to spot them.
  for (const json *list : {&child, &parent})
    if (auto l = list->find("libraries"); l != list->end() && l->is_array())
      for (const auto &lib : *l)
        libraries.push_back(lib);
  merged["libraries"] = libraries;

  if (child.contains("arguments") || parent.contains("arguments")) {
    json args = json::object();
    for (const char *kind : {"game", "jvm"}) {
      json list = json::array();
      // With game arguments [a] in the parent and [b] in the child the result is [a, b]. A side
      // without the list adds nothing.
      for (const json *v : {&parent, &child})
        if (auto a = v->find("arguments"); a != v->end() && a->is_object())
          if (auto k = a->find(kind); k != a->end() && k->is_array())
            for (const auto &e : *k)
              list.push_back(e);
      args[kind] = list;
    }
    merged["arguments"] = args;
  }
  merged.erase("inheritsFrom");
  return merged;
}

Result<MavenName> parse_maven_name(std::string_view name) {
  MavenName m;
  std::string text(name);
  if (auto at = text.find('@'); at != std::string::npos) {
    m.extension = text.substr(at + 1);
    text.resize(at);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // "org.lwjgl:lwjgl:3.3.1:natives-linux" gives four parts, the last taken by the push_back after
  // the loop. Adjacent colons give an empty part, which is refused below.
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  if (parts.size() < 3 || parts.size() > 4) return err("Invalid library name: " + std::string(name));
  for (const auto &p : parts) {
    if (p.empty()) return err("Invalid library name: " + std::string(name));
    if (p.find('/') != std::string::npos || p.find('\\') != std::string::npos || p == "." || p == "..")
      return err("Refusing library name \"" + std::string(name) + "\": it points outside the game directory");
  }
  // Without an "@" the default "jar" stands; a name ending in "@" leaves the extension empty and
  // fails here.
  if (m.extension.empty() || m.extension.find('/') != std::string::npos || m.extension.find("..") != std::string::npos)
    return err("Invalid library name: " + std::string(name));
  m.group = parts[0];
  m.artifact = parts[1];
  m.version = parts[2];
  if (parts.size() == 4) m.classifier = parts[3];
  return m;
}

std::string maven_path(const MavenName &m) {
  std::string group = m.group;
  // Only the group's dots become folders: "org.lwjgl" turns into "org/lwjgl", while version
  // "3.3.1" stays one folder.
  for (char &c : group)
    if (c == '.') c = '/';
  std::string file = m.artifact + "-" + m.version + (m.classifier.empty() ? "" : "-" + m.classifier);
  return group + "/" + m.artifact + "/" + m.version + "/" + file + "." + m.extension;
}

// The version is left out, so two versions of one library share a key.
std::string library_key(const MavenName &m) { return m.group + ":" + m.artifact + ":" + m.classifier; }

Result<std::filesystem::path> contained_path(std::string_view relative, std::string_view what) {
  auto refuse = [&] {
    return err("Refusing " + std::string(what) + " \"" + std::string(relative) +
               "\": it points outside the game directory");
  };
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return refuse();
  std::filesystem::path p = fs::path_from_utf8(relative);
  // The leading characters are tested as well because a backslash is an ordinary character to
  // std::filesystem on Linux.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory() || relative.front() == '/' ||
      relative.front() == '\\')
    return refuse();
  // Each ".." is refused, even in "a/../b", which would stay inside. This must come before
  // lexically_normal, which would fold it away.
  for (const auto &part : p)
    if (part == "..") return refuse();
  // "a\..\b" is one odd name on Linux but climbs out on Windows.
  if (relative.find("\\..") != std::string_view::npos || relative.find("..\\") != std::string_view::npos)
    return refuse();
  return p.lexically_normal();
}

Result<std::string> safe_name(std::string_view name, std::string_view what) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return err("Refusing " + std::string(what) + " \"" + std::string(name) +
               "\": a name may not point outside the game directory");
  return std::string(name);
}

} // namespace molvarin::sidecar_program
