/*
 * Supplies launch tests with a made-up game: an HTTP host for its files, version descriptions to
 * match, a fake Forge installer jar and the launch request. vanilla registers files through put
 * and returns a version JSON whose hashes and sizes fit those bytes; publish then serves that JSON
 * and rewrites the manifest, so a version is listed only after publish. The request handler and
 * the test thread share the file table under one mutex, which does not cover the list of published
 * versions. wait_launch_record picks up the file that the started game leaves behind.
 */
#include "game_fixture.hpp"

#include <openssl/sha.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/zip_writer.hpp"

namespace molvarin::testing {

// Lets a Windows path be compared with text written with forward slashes. Elsewhere a backslash is
// an ordinary file name character, so the path stays as it is.
std::string slashes(std::string path) {
#ifdef _WIN32
  for (char &c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

std::string sha1_of(const std::string &bytes) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), md);
  std::string out;
  static const char *hex = "0123456789abcdef";
  // High half first, then the low half: the byte 0x5a becomes "5a", and the 20 bytes give 40
  // characters. The unsigned type matters, as a negative value would index in front of the table.
  for (unsigned char c : md) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Binary mode keeps line ends as they are, which hashes and zip data depend on. A file that cannot
// be opened gives an empty string and no error.
std::string read_binary(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef _WIN32
// fake-java plays the demo game and the installer by their class names, so
// the jar needs only its manifest and the class stays a marker.
std::string fake_client_jar() {
  return build_zip(
      {zfile("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: net.minecraft.client.main.Main\r\n\r\n")});
}
std::string fake_installer_class() { return "fake.installer.Main, played by fake-java"; }
#else
std::string fake_client_jar() { return read_binary(std::filesystem::path(FAKE_GAME_DIR) / "fake-client.jar"); }
std::string fake_installer_class() {
  return read_binary(std::filesystem::path(FAKE_GAME_DIR) / "classes/fake/installer/Main.class");
}
#endif

// The items in extra are appended after the four fixed ones. The jar's folder is created if
// needed, since the jar is written straight into it.
void write_forge_installer(const std::filesystem::path &jar, const json &profile, const json &version,
                           const std::vector<ZipItem> &extra) {
  std::vector<ZipItem> items = {
      zfile("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: fake.installer.Main\r\n\r\n"),
      zfile("fake/installer/Main.class", fake_installer_class()), zfile("install_profile.json", profile.dump()),
      zfile("version.json", version.dump())};
  items.insert(items.end(), extra.begin(), extra.end());
  std::filesystem::create_directories(jar.parent_path());
  write_zip(jar, items);
}

// The handler is registered before the server starts, so no request can come in without it. It
// holds this, so the host has to stay where it is while the server runs.
GameHost::GameHost() {
  server.server.Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> lock(mu_);
    // find and not operator[], so that an unknown path gets its 404 without leaving an entry in
    // the table.
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    Served &f = it->second;
    f.requests++;
    // A copy, so that damage reaches this one answer and the stored bytes stay whole for the next.
    std::string body = f.bytes;
    if (f.corrupt_next > 0) {
      f.corrupt_next--;
      // Changes the middle byte and keeps the length, so a size check still passes and only the
      // hash gives the damage away. An empty body has no byte to change, but its count still goes
      // down.
      if (!body.empty()) body[body.size() / 2] ^= 0x5a;
    }
    res.set_content(body, "application/octet-stream");
  });
  server.start();
}

// Replaces an earlier entry for the same path and sets its request count back to 0.
void GameHost::put(const std::string &path, std::string bytes, int corrupt_next) {
  std::lock_guard<std::mutex> lock(mu_);
  files_[path] = Served{std::move(bytes), corrupt_next, 0};
}

int GameHost::requests(const std::string &path) {
  std::lock_guard<std::mutex> lock(mu_);
  return files_[path].requests;
}

// The next answers, as many as times says, are damaged and later ones are good again. With times =
// 1, a client that retries after a failed hash check succeeds on its second request.
void GameHost::corrupt_next(const std::string &path, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  files_[path].corrupt_next = times;
}

// Registers the bytes and describes them in one step, so the hash and size in the JSON cannot
// drift from what is served.
json GameHost::entry(const std::string &path, const std::string &bytes) {
  put(path, bytes);
  return {{"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"url", url(path)}};
}

// The jar's text contains the name, so libraries with different names also differ in their hashes.
// With null rules the key is left out altogether, which leaves the library without any condition.
json GameHost::library(const std::string &name, const std::string &maven_path, const json &rules) {
  std::string jar = build_zip({zfile("lib/" + name + ".txt", "library " + name)});
  json artifact = entry("/libraries/" + maven_path, jar);
  artifact["path"] = maven_path;
  json lib = {{"name", name}, {"downloads", {{"artifact", artifact}}}};
  if (!rules.is_null()) lib["rules"] = rules;
  return lib;
}

// Registers the files but does not list the version; pass the result to publish for that. The
// libraries cover a plain one, ones bound by rule to linux, windows or osx, and the older form
// with natives under classifiers.
json GameHost::vanilla(const std::string &id, int assets) {
  json objects = json::object();
  for (int i = 0; i < assets; i++) {
    std::string bytes = id + " asset " + std::to_string(i);
    std::string h = sha1_of(bytes);
    // Assets are addressed by their hash, with its first two digits as the folder: a hash
    // beginning with ab12 is served under /resources/ab/. Since the id is part of the text, two
    // versions do not share assets.
    put("/resources/" + h.substr(0, 2) + "/" + h, bytes);
    objects["minecraft/sounds/s" + std::to_string(i) + ".ogg"] = {{"hash", h}, {"size", bytes.size()}};
  }
  json index_entry = entry("/meta/indexes/" + id + ".json", json{{"objects", objects}}.dump());
  // Has to equal the "assets" field of the version returned below.
  index_entry["id"] = id + "-assets";
  json old_natives = json::object();
  for (auto [os, file] : {std::pair<std::string, std::string>{"linux", "libdemo.so"}, {"windows", "demo.dll"}}) {
    // The manifest entry is there to be skipped: the extract rule below excludes META-INF/, so
    // only the library file should be unpacked.
    std::string natives = build_zip({zfile(file, os + " demo"), zfile("META-INF/MANIFEST.MF", "x")});
    std::string path = "org/demo/oldnatives/1.0/oldnatives-1.0-natives-" + os + ".jar";
    old_natives["natives-" + os] = entry("/libraries/" + path, natives);
    old_natives["natives-" + os]["path"] = path;
  }
  std::string log_config = "<Configuration/>";
  json log_file = entry("/meta/log/client.xml", log_config);
  log_file["id"] = "client.xml";
  json libraries = json::array({
      library("org.demo:core:1.0", "org/demo/core/1.0/core-1.0.jar"),
      library("org.lwjgl:lwjgl:3.3.1", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"),
      library("org.lwjgl:lwjgl:3.3.1:natives-linux", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
              json::parse(R"([{"action":"allow","os":{"name":"linux"}}])")),
      library("org.demo:mac-only:1.0", "org/demo/mac-only/1.0/mac-only-1.0.jar",
              json::parse(R"([{"action":"allow","os":{"name":"osx"}}])")),
      {{"name", "org.demo:oldnatives:1.0"},
       {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows"}}},
       {"extract", {{"exclude", {"META-INF/"}}}},
       {"downloads", {{"classifiers", old_natives}}}},
      library("org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
              json::parse(R"([{"action":"allow","os":{"name":"windows"}}])")),
  });
  // Arguments come as plain strings and as objects with rules, and the value of such an object is
  // one string or a list, so a reader of this JSON meets both forms.
  return {
      {"id", id},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assets", id + "-assets"},
      {"assetIndex", index_entry},
      {"downloads", {{"client", entry("/meta/client/" + id + ".jar", fake_client_jar())}}},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", libraries},
      {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", log_file}}}}},
      {"arguments",
       {{"game", json::parse(R"(["--username","${auth_player_name}","--version","${version_name}",
          "--gameDir","${game_directory}","--assetsDir","${assets_root}","--assetIndex","${assets_index_name}",
          "--uuid","${auth_uuid}","--accessToken","${auth_access_token}","--userType","${user_type}",
          {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
          {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
           "value":["--width","${resolution_width}","--height","${resolution_height}"]}])")},
        {"jvm", json::parse(R"([{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]},
          {"rules":[{"action":"allow","os":{"arch":"x86"}}],"value":"-Xss1M"},
          "-Djava.library.path=${natives_directory}","-cp","${classpath}"])")}}},
  };
}

// The JSON is dumped once, and the same text is served and hashed, so the manifest's sha1 matches.
// Each call serves the manifest anew with all versions so far.
void GameHost::publish(const json &version) {
  std::string id = version["id"];
  std::string text = version.dump();
  std::string path = "/meta/v1/packages/" + sha1_of(text) + "/" + id + ".json";
  put(path, text);
  listed_.push_back({{"id", id}, {"type", "release"}, {"url", url(path)}, {"sha1", sha1_of(text)}});
  put("/meta/mc/game/version_manifest_v2.json", json{{"versions", listed_}}.dump());
}

// Keys in extra replace the base value as a whole and are not merged: a "memory" that has only
// "max" loses the "min" of 256M. An extra that is not an object changes nothing.
json launch_request(const std::filesystem::path &game_dir, const std::string &version, const json &extra) {
  json r = {
      {"cmd", "launch"},
      {"gameDir", game_dir.string()},
      {"javaPath", MOLVARIN_TEST_JAVA},
      {"version", version},
      {"loader", ""},
      {"jvmArgs", "-XX:+UseSerialGC -Dmolvarin.test=yes"},
      {"memory", {{"max", "512M"}, {"min", "256M"}}},
      {"auth",
       {{"mclc",
         {{"access_token", "tok-SECRET-42"}, {"name", "Steve"}, {"uuid", "0f0e0d0c"}, {"user_properties", "{}"}}}}}};
  if (extra.is_object())
    for (auto it = extra.begin(); it != extra.end(); ++it)
      r[it.key()] = it.value();
  return r;
}

// Waits up to 600 * 50 ms = 30 seconds and returns a null JSON if no file appears, so check for
// that before reading fields. The file has to appear complete, since it is parsed as soon as it
// exists.
json wait_launch_record(const std::filesystem::path &game_dir) {
  auto file = game_dir / "fake-game-launch.json";
  for (int i = 0; i < 600 && !std::filesystem::exists(file); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!std::filesystem::exists(file)) return nullptr;
  return json::parse(read_binary(file));
}

} // namespace molvarin::testing
