// What the demo community publishes, built once at start-up: the storage tree
// (manifests, packages, event window, update manifest), Java runtime archives,
// news articles and chat logs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

using nlohmann::ordered_json;

struct Addresses {
  std::string storage;   // http://127.0.0.1:PORT
  std::string community; // http://127.0.0.1:PORT
  std::string java;      // http://127.0.0.1:PORT, Adoptium-like API
};

// Writes everything the storage serves under root, the file paths matching
// the URL paths below the storage address. Returns the published versions as
// {"stable": ..., "beta": ..., "event": ...}.
ordered_json build_storage(const std::filesystem::path &root, const Addresses &at, const std::string &launcher_version);

// Writes root/OpenJDK<N>U-jre.tar.gz for each feature version N: a runtime
// whose bin/java hands over to this machine's Java; and, as Windows runtimes
// come, root/OpenJDK<N>U-jre-windows.zip whose bin/java.exe is the bytes of
// windows_java (a Windows program of the caller's), or, without one, a text
// that Windows refuses to start.
void build_java_runtimes(const std::filesystem::path &root, const std::vector<int> &versions,
                         const std::string &windows_java);

// News articles, newest first; with a keyword only the articles naming it.
ordered_json news_reply(const std::string &keyword, size_t limit, bool ascending);
// Chat log of one server ("main", "test", "event"); it grows while the demo runs.
ordered_json chat_reply(const std::string &source, bool ascending, std::chrono::system_clock::time_point started);

// RFC 3339 text of an instant in Japan time (+09:00), whole seconds.
std::string jst_text(std::chrono::system_clock::time_point t);

} // namespace fake
