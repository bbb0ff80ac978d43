// The built sidecar against the files the game's and the loaders' servers
// really publish (testdata/real): every era's command line, natives and
// assets, and the Forge and Fabric profiles over 1.20.1. The expected command
// line is worked out here from the published rules, not by the sidecar's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "game_fixture.hpp"
#include "support/files/fs.hpp"
#include "support/system/system.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;

// The folder is given by the build as a macro, so the tests do not depend on the directory they
// are started from.
const stdfs::path kData = SIDECAR_REAL_DATA_DIR;

json real_file(const std::string &name) { return json::parse(read_binary(kData / name)); }

// group:artifact:version[:classifier][@ext] -> Maven path.
std::string maven_path(const std::string &name) {
  // Without an '@' the file is a jar. The extension is cut off first, so that it does not end up
  // in the version or the classifier.
  std::string n = name, ext = "jar";
  if (auto at = n.find('@'); at != std::string::npos) {
    ext = n.substr(at + 1);
    n.resize(at);
  }
  std::vector<std::string> p;
  // The last piece is added before the loop breaks, so s = c + 1 is not reached with c at npos.
  // The name needs at least three pieces, as p[1] and p[2] are read below.
  for (size_t s = 0, c;; s = c + 1) {
    c = n.find(':', s);
    p.push_back(n.substr(s, c == std::string::npos ? std::string::npos : c - s));
    if (c == std::string::npos) break;
  }
  std::string group = p[0];
  std::replace(group.begin(), group.end(), '.', '/');
  // For example, org.demo:core:1.0:client@zip becomes org/demo/core/1.0/core-1.0-client.zip. Only
  // the group's dots turn into folders.
  return group + "/" + p[1] + "/" + p[2] + "/" + p[1] + "-" + p[2] + (p.size() > 3 ? "-" + p[3] : "") + "." + ext;
}

// group:artifact:classifier, the identity of a class path jar.
std::string identity(const std::string &name) {
  // The version is left out, so two versions of one library share an identity:
  // org.lwjgl:lwjgl:3.3.1 gives "org.lwjgl:lwjgl:", and with the classifier natives-linux it gives
  // "org.lwjgl:lwjgl:natives-linux".
  std::string n = name.substr(0, name.find('@'));
  auto a = n.find(':'), b = n.find(':', a + 1), c = n.find(':', b + 1);
  return n.substr(0, b) + ":" + (c == std::string::npos ? "" : n.substr(c + 1));
}

std::string this_arch() { return platform::system_name().value().machine; }

// The published files' version patterns are anchored literals ("^10\\."):
// matched as such against this system's version; any other fails the test.
bool version_matches(const std::string &pattern) {
  // Collects the plain text behind the '^'. A backslash makes the next character literal, so ^10\.
  // becomes "10." and matches a release such as 10.0 but not 100.
  std::string literal;
  bool readable = pattern.starts_with("^");
  for (size_t i = 1; readable && i < pattern.size(); i++) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size())
      c = pattern[++i];
    else if (std::strchr(".*+?[](){}|^$", c))
      readable = false;
    literal += c;
  }
  // Reports a failure and answers false, so an unknown pattern shows up in the result instead of
  // quietly counting as no match.
  if (!readable) {
    ADD_FAILURE() << "a version pattern this test cannot read: " << pattern;
    return false;
  }
  return platform::system_name().value().release.starts_with(literal);
}

// The rules of the published files for this machine (this system, 64-bit, its
// version, no features).
bool rule_applies(const json &rule) {
  // Each condition that is present must hold; a rule without any applies everywhere.
  if (rule.contains("os")) {
    const json &os = rule["os"];
    if (os.contains("name") && os["name"] != kGameOs) return false;
    if (os.contains("arch") && os["arch"] != "x86_64" && os["arch"] != this_arch()) return false;
    if (os.contains("version") && !version_matches(os["version"])) return false;
  }
  // No feature is switched on here, so a rule that wants one to be true does not apply. Arguments
  // tied to features, such as demo mode, fall away through this.
  if (rule.contains("features"))
    for (auto &[k, v] : rule["features"].items())
      if (v.get<bool>()) return false;
  return true;
}
bool allowed(const json &e) {
  if (!e.contains("rules")) return true;
  // Starts as refused, and the last rule that applies decides. With "allow" for all followed by
  // "disallow" for osx, Linux ends as allowed; with a single "allow" for osx, nothing applies and
  // the entry is refused.
  bool state = false;
  for (const auto &r : e["rules"])
    if (rule_applies(r)) state = r["action"] == "allow";
  return state;
}

// The 3 covers the characters of "${" and "}". A placeholder without a value in the map stays in
// the text. A value must not contain its own placeholder, or the inner loop would not end.
std::string substitute(std::string s, const std::map<std::string, std::string> &v) {
  for (const auto &[k, val] : v)
    for (size_t at; (at = s.find("${" + k + "}")) != std::string::npos;)
      s.replace(at, k.size() + 3, val);
  return s;
}

// An element is either a plain string or an object with rules and a value, and that value is one
// string or a list. All of them go into one flat list in file order, because an option and its
// value are often neighbours.
std::vector<std::string> expand(const json &list, const std::map<std::string, std::string> &v) {
  std::vector<std::string> out;
  for (const auto &e : list) {
    if (e.is_string()) {
      out.push_back(substitute(e, v));
    } else if (allowed(e)) {
      if (e["value"].is_string())
        out.push_back(substitute(e["value"], v));
      else
        for (const auto &s : e["value"])
          out.push_back(substitute(s, v));
    }
  }
  return out;
}

// Serves a version file's downloads from loopback: every address, SHA-1 and
// size rewritten to small files; natives jars hold one .so and a META-INF entry.
class RealHost {
public:
  // Holds a reference, so the GameHost has to outlive this object.
  explicit RealHost(GameHost &host) : host_(host) {}

  // The bytes depend on the path alone, so a library shared by several versions gets the same
  // content and digest each time it is served. expect_natives() relies on the .so being named
  // after the jar's stem.
  static std::string jar_bytes(const std::string &path) {
    std::string stem = stdfs::path(path).stem().string();
    if (stem.find("-natives-") != std::string::npos)
      return build_zip({zfile(stem + ".so", "ELF " + stem), zfile("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")});
    return build_zip({zfile("lib/" + stem + ".txt", stem)});
  }
  // The path stays as published, since it decides where the library is stored and what the class
  // path says.
  void rewrite_download(json &d) {
    json e = host_.entry("/lib/" + d["path"].get<std::string>(), jar_bytes(d["path"]));
    d["url"] = e["url"];
    d["sha1"] = e["sha1"];
    d["size"] = e["size"];
  }
  // Works on its own copy and returns it, so the caller keeps the published form. Members that a
  // file lacks are skipped, which lets loader profiles go through the same code as full game
  // versions.
  json version(json v) {
    for (auto &lib : v["libraries"]) {
      if (lib.contains("downloads")) {
        if (lib["downloads"].contains("artifact")) rewrite_download(lib["downloads"]["artifact"]);
        if (lib["downloads"].contains("classifiers"))
          for (auto &[k, d] : lib["downloads"]["classifiers"].items())
            rewrite_download(d);
      } else if (lib.contains("url")) {
        // An entry with only a repository address has its path worked out from its name. The
        // address becomes the root of the repository, not the file, because the sidecar has to add
        // the path itself.
        std::string path = maven_path(lib["name"]), bytes = jar_bytes(path);
        host_.put("/maven/" + path, bytes);
        lib["url"] = host_.url("/maven/");
        // An entry that carries a digest gets the new one in place. For one without, the digest is
        // served as a .sha1 file beside the jar.
        if (lib.contains("sha1")) {
          lib["sha1"] = sha1_of(bytes);
          lib["size"] = bytes.size();
        } else {
          host_.put("/maven/" + path + ".sha1", sha1_of(bytes));
        }
      }
    }
    if (v.contains("downloads") && v["downloads"].contains("client")) {
      json c = host_.entry("/client/" + v["id"].get<std::string>() + ".jar", fake_client_jar());
      for (const char *k : {"url", "sha1", "size"})
        v["downloads"]["client"][k] = c[k];
    }
    if (v.contains("assetIndex")) {
      json a = host_.entry("/indexes/" + v["id"].get<std::string>() + ".json", asset_index().dump(4));
      for (const char *k : {"url", "sha1", "size"})
        v["assetIndex"][k] = a[k];
    }
    if (v.contains("logging") && v["logging"].contains("client")) {
      // Taken by reference so that the changes land in v. The id is kept because it names the
      // stored file, which expected() uses in the logging argument.
      json &f = v["logging"]["client"]["file"];
      json e = host_.entry("/log/" + f["id"].get<std::string>(), "<Configuration status=\"WARN\"/>");
      for (const char *k : {"url", "sha1", "size"})
        f[k] = e[k];
    }
    return v;
  }
  // The real legacy index, each object's hash and size those of its served bytes.
  json asset_index() {
    // The names stay real while hash and size are worked out from short made-up bytes. Each object
    // is served under the first two digits of its hash and then the whole hash, the layout asset
    // downloads use.
    json index = real_file("legacy.json");
    for (auto &[name, o] : index["objects"].items()) {
      std::string bytes = "asset " + name;
      std::string h = sha1_of(bytes);
      host_.put("/resources/" + h.substr(0, 2) + "/" + h, bytes);
      o["hash"] = h;
      o["size"] = bytes.size();
    }
    return index;
  }

private:
  GameHost &host_;
};

class SidecarRealData : public SidecarGameTest {
protected:
  // The base class comes first, as tmp() is used right after. Everything else here prepares the
  // java that request() names.
  void SetUp() override {
    SidecarGameTest::SetUp();
    // A java that records its command line (and runs installers with the real one).
    stdfs::path home = tmp() / "recording-jdk";
    stdfs::create_directories(home / "bin");
    // A JDK states its version in its release file. 17 is what the newest of the tested game
    // versions ask for.
    write_text(home / "release", "JAVA_VERSION=\"17.0.9\"\n");
#ifdef _WIN32
    java_ = home / "bin" / "java.exe";
    // The call gives back an error, so false means that the copy worked.
    ASSERT_FALSE(fs::copy_file_replacing(MOLVARIN_TEST_JAVA, java_));
    write_text(home / "bin" / "fake-java.json", R"({"record":true})");
#else
    java_ = home / "bin" / "java";
    // A first argument of -jar is an installer run and goes to the real Java. Anything else is
    // written one argument per line to a temporary file, which is then renamed, so argv.txt
    // appears only when complete. It lands in the working directory, the game directory for a
    // launch.
    write_text(java_, std::string("#!/bin/sh\nif [ \"$1\" = \"-jar\" ]; then exec '") + MOLVARIN_TEST_JAVA +
                          "' \"$@\"; fi\nprintf '%s\\n' \"$@\" > argv.tmp && mv argv.tmp argv.txt\n");
    stdfs::permissions(java_, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                  stdfs::perms::others_read | stdfs::perms::others_exec);
#endif
  }

  // The real 1.20.1, served and published, and a loader profile over it
  // whose downloads are served (the profile itself is not published).
  std::pair<json, json> parent_and_profile(const std::string &profile_file) {
    RealHost real(host);
    json parent = real.version(real_file("1.20.1.json"));
    host.publish(parent);
    return {parent, real.version(real_file(profile_file))};
  }

  // Sets javaPath over whatever extra holds, so each launch ends in the recorder. That program
  // writes its arguments and exits at once, so these tests need no stop.
  json request(const std::string &version, json extra = json::object()) {
    extra["javaPath"] = java_.string();
    extra["jvmArgs"] = "";
    return launch_request(game_dir(), version, extra);
  }

  // Launches, waits for the recorded command line; empty on failure.
  std::vector<std::string> launch(SidecarDriver &s, const json &req) {
    // An earlier round's file would otherwise be read as this launch's result.
    stdfs::remove(game_dir() / "argv.txt");
    s.send(req);
    // Waits for either ending, so a refused launch fails quickly with its messages shown instead
    // of running into the time limit.
    auto done = s.wait_for([](const json &m) { return is_type(m, "game_exited") || is_type(m, "error"); });
    if (!done || !is_type(*done, "game_exited")) {
      ADD_FAILURE() << json(s.messages()).dump();
      return {};
    }
    std::vector<std::string> argv;
    std::string text = read_text(game_dir() / "argv.txt");
    // The recorder ends each line with a newline, so nothing is left over after the last one.
    // Every argument goes through slashes(), as expected() builds its paths with '/'.
    for (size_t s0 = 0, nl; (nl = text.find('\n', s0)) != std::string::npos; s0 = nl + 1)
      argv.push_back(slashes(text.substr(s0, nl - s0)));
    return argv;
  }

  // The command line the public rules give for version (merged over parent when given).
  std::vector<std::string> expected(const json &version, const json *parent, const std::vector<std::string> &actual) {
    // Without a parent, the version has to hold every member asked for below. The actual line is
    // used only to take over the client id; everything else is worked out from the files.
    const std::string dir = slashes(game_dir().string()), id = version["id"];
    const std::string separator(1, kClassPathSeparator);
    json libs = json::array(), jvm = json::array(), game = json::array();
    // Libraries are gathered with the profile before its parent, so that the profile's entry is
    // the first of its identity. Arguments below go the other way, parent first.
    for (const json *v : {&version, parent})
      if (v && v->contains("libraries"))
        for (const auto &l : (*v)["libraries"])
          libs.push_back(l);
    for (const json *v : {parent, &version})
      if (v && v->contains("arguments")) {
        for (const auto &a : (*v)["arguments"]["jvm"])
          jvm.push_back(a);
        for (const auto &a : (*v)["arguments"]["game"])
          game.push_back(a);
      }
    // The profile's own member wins and the parent fills the gaps.
    auto member = [&](const char *k) { return version.contains(k) ? version[k] : (*parent)[k]; };
    std::vector<std::string> cp;
    std::set<std::string> seen;
    for (const auto &l : libs) {
      // Refused entries are dropped before their identity is noted. Otherwise one meant for
      // another system could push out the entry meant for this one.
      if (!allowed(l)) continue;
      std::string path;
      if (!l.contains("downloads"))
        path = maven_path(l["name"]);
      else if (l["downloads"].contains("artifact"))
        path = l["downloads"]["artifact"]["path"];
      else
        continue;
      // insert() reports true only for the first entry of an identity, so later versions of the
      // same library are left out. Entries with classifiers alone were skipped above: they are
      // unpacked, not put on the class path.
      if (seen.insert(identity(l["name"])).second) cp.push_back(dir + "/libraries/" + path);
    }
    // The launched id names this jar even when a loader profile is started, so the game's jar is
    // expected as a copy under the profile's name.
    cp.push_back(dir + "/versions/" + id + "/" + id + ".jar");
    std::string classpath;
    for (const auto &p : cp)
      classpath += (classpath.empty() ? "" : separator) + p;
    json asset_index = member("assetIndex");
    std::map<std::string, std::string> v = {{"auth_player_name", "Steve"},
                                            {"version_name", id},
                                            {"game_directory", dir},
                                            {"assets_root", dir + "/assets"},
                                            {"assets_index_name", asset_index["id"]},
                                            {"auth_uuid", "0f0e0d0c"},
                                            {"auth_access_token", "tok-SECRET-42"},
                                            {"auth_xuid", ""},
                                            {"user_type", "msa"},
                                            {"version_type", member("type")},
                                            {"user_properties", "{}"},
                                            {"natives_directory", dir + "/versions/" + id + "/natives"},
                                            {"launcher_name", "molvarin-launcher"},
                                            {"launcher_version", MOLVARIN_PROJECT_VERSION},
                                            {"classpath", classpath},
                                            {"library_directory", dir + "/libraries"},
                                            {"classpath_separator", separator},
                                            {"game_assets", dir + "/assets/virtual/legacy"}};
    if (auto at = std::find(actual.begin(), actual.end(), "--clientId"); at != actual.end() && at + 1 != actual.end())
      v["clientid"] = *(at + 1); // our own stable value per install; checked apart
    std::vector<std::string> out;
    // Older version files have no JVM arguments, so the natives folder and the class path are
    // given in the fixed form used for them.
    if (jvm.empty()) {
      out = {"-Djava.library.path=" + v["natives_directory"], "-cp", classpath};
    } else {
      out = expand(jvm, v);
    }
    // The order is part of the check: the version's JVM arguments, the memory limits, the logging
    // option, the main class and then the game's arguments.
    out.push_back("-Xmx512M");
    out.push_back("-Xms256M");
    json logging = member("logging");
    if (logging.contains("client"))
      out.push_back(
          substitute(logging["client"]["argument"],
                     {{"path", dir + "/assets/log_configs/" + logging["client"]["file"]["id"].get<std::string>()}}));
    out.push_back(member("mainClass"));
    std::vector<std::string> game_args;
    if (game.empty()) {
      // Cut at spaces first and filled in afterwards, so "game dir" stays inside one argument.
      // Empty words from doubled spaces are dropped.
      std::string legacy = member("minecraftArguments");
      for (size_t s0 = 0, sp;; s0 = sp + 1) {
        sp = legacy.find(' ', s0);
        std::string w = legacy.substr(s0, sp == std::string::npos ? std::string::npos : sp - s0);
        if (!w.empty()) game_args.push_back(substitute(w, v));
        if (sp == std::string::npos) break;
      }
    } else {
      game_args = expand(game, v);
    }
    out.insert(out.end(), game_args.begin(), game_args.end());
    return out;
  }

  // Every allowed entry's natives unpacked, META-INF left out.
  void expect_natives(const json &version, const std::string &id) {
    stdfs::path natives = game_dir() / "versions" / id / "natives";
    std::set<std::string> want, have;
    for (const auto &l : version["libraries"])
      if (allowed(l) && l.contains("natives") && l["natives"].contains(kGameOs)) {
        // Some classifiers hold ${arch}, which stands for the bit width: natives-windows-${arch}
        // becomes natives-windows-64.
        std::string c = substitute(l["natives"][kGameOs], {{"arch", "64"}});
        want.insert(stdfs::path(l["downloads"]["classifiers"][c]["path"].get<std::string>()).stem().string() + ".so");
      }
    // The walk throws if the folder is missing, so it has to exist even for a version that unpacks
    // nothing. A META-INF file left behind would show up here as an extra name.
    for (const auto &e : stdfs::recursive_directory_iterator(natives))
      if (e.is_regular_file()) have.insert(stdfs::relative(e.path(), natives).string());
    EXPECT_EQ(have, want);
  }

  stdfs::path java_;
};

// expected() copies the client id from the actual line and so cannot judge it; this does. A
// version without the option passes. The value must have 40 characters and no placeholder left in
// it.
void expect_client_id(const std::vector<std::string> &argv) {
  auto at = std::find(argv.begin(), argv.end(), "--clientId");
  if (at == argv.end()) return;
  ASSERT_NE(at + 1, argv.end());
  EXPECT_EQ((at + 1)->size(), 40u);
  EXPECT_EQ((at + 1)->find("${"), std::string::npos);
}

TEST_F(SidecarRealData, EveryEraStartsWithThePublishedRules) {
  RealHost real(host);
  struct Era {
    const char *file;
    size_t natives; // jars unpacked into natives/
  };
#ifdef _WIN32
  // The counts are fixed numbers on purpose: expect_natives() works its list out from the rules,
  // and two empty sets would also be equal.
  const Era eras[] = {{"1.7.10.json", 4}, {"1.18.1.json", 8}, {"1.20.1.json", 0}};
#else
  const Era eras[] = {{"1.7.10.json", 2}, {"1.18.1.json", 8}, {"1.20.1.json", 0}};
#endif
  // All eras share one game directory, as a player's versions do, so files of one must not disturb
  // the next.
  for (Era era : eras) {
    SCOPED_TRACE(era.file);
    json published = real_file(era.file);
    json served = real.version(published);
    host.publish(served);
    std::string id = published["id"];
    SidecarDriver s(env());
    auto argv = launch(s, request(id));
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv, expected(served, nullptr, argv));
    expect_client_id(argv);
    expect_natives(served, id);
    size_t so_files = 0;
    for (const auto &e : stdfs::recursive_directory_iterator(game_dir() / "versions" / id / "natives"))
      so_files += e.path().extension() == ".so";
    EXPECT_EQ(so_files, era.natives);
    // The legacy index is virtual: its objects are also copied under their names.
    EXPECT_EQ(read_text(game_dir() / "assets" / "virtual" / "legacy" / "icons" / "icon_16x16.png"),
              "asset icons/icon_16x16.png");
    EXPECT_EQ(read_binary(game_dir() / "versions" / id / (id + ".jar")), fake_client_jar());
  }
}

TEST_F(SidecarRealData, FabricProfileRunsTheGameJarUnderItsOwnName) {
  auto [parent, profile] = parent_and_profile("fabric-loader-0.16.10-1.20.1.json");
  const std::string id = profile["id"];
  // The profile is placed on disk by hand, as parent_and_profile() publishes only the parent.
  write_text(game_dir() / "versions" / id / (id + ".json"), profile.dump());

  SidecarDriver s(env());
  auto argv = launch(s, request("1.20.1", {{"loader", "fabric"}, {"versionCustom", id}}));
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv, expected(profile, &parent, argv));
  EXPECT_EQ(read_binary(game_dir() / "versions" / id / (id + ".jar")), fake_client_jar());
}

TEST_F(SidecarRealData, ForgeProfileKeepsTheGameJarOffTheModuleLayer) {
  auto [parent, forge] = parent_and_profile("forge-1.20.1-47.2.0.json");
  const std::string id = forge["id"];
  // The installer's own profile: the members its headless client install reads.
  json install_profile = {{"profile", "forge"},         {"version", id},
                          {"minecraft", "1.20.1"},      {"json", "/version.json"},
                          {"libraries", json::array()}, {"processors", json::array()},
                          {"data", json::object()}};
  stdfs::path jar = game_dir() / "forge-installer.jar";
  // The served profile becomes the installer's version.json. Its libraries come from the host, so
  // no maven/ members are added.
  write_forge_installer(jar, install_profile, forge);

  // The second round uses a new sidecar on the same folder; the two counts after the loop tell
  // whether it repeated any work.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    SidecarDriver s(env());
    auto argv = launch(s, request("1.20.1", {{"loader", "forge"}, {"forgeInstaller", jar.string()}}));
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv, expected(forge, &parent, argv));
    // The ignore list names the jar the class path ends with.
    auto ignore =
        std::find_if(argv.begin(), argv.end(), [](const std::string &a) { return a.starts_with("-DignoreList="); });
    ASSERT_NE(ignore, argv.end());
    // The comma before the name shows that it is an entry of its own in the list, not the tail of
    // a longer name.
    EXPECT_TRUE(ignore->ends_with("," + id + ".jar")) << *ignore;
    auto cp = std::find(argv.begin(), argv.end(), "-cp");
    ASSERT_NE(cp, argv.end());
    EXPECT_TRUE(slashes(*(cp + 1)).ends_with("/" + id + ".jar")) << *(cp + 1);
    EXPECT_EQ(read_binary(game_dir() / "versions" / id / (id + ".jar")), fake_client_jar());
  }
  // The warm start kept the copy and fetched nothing again.
  EXPECT_EQ(host.requests("/client/1.20.1.jar"), 1);
  EXPECT_EQ(read_text(game_dir() / "installer-runs.txt"), "forge " + id + "\n");
}

} // namespace
} // namespace molvarin::testing
