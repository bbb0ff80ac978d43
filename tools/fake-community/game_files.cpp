#include "game_files.hpp"

#include <openssl/sha.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "archives.hpp"

namespace fake {

namespace {

namespace stdfs = std::filesystem;
using nlohmann::ordered_json;

const char *kGameVersion = "1.20.1";
const char *kMainClass = "net.minecraft.client.main.Main";

std::string sha1_hex(const std::string &bytes) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), md);
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string read_bytes(const stdfs::path &p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string() + " (build the fake-game-jars target)");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const stdfs::path &p, const std::string &bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

ordered_json download(const std::string &url, const std::string &bytes) {
  return {{"sha1", sha1_hex(bytes)}, {"size", bytes.size()}, {"url", url}};
}

std::string small_jar(const std::string &name) {
  return zip_bytes({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                    {"demo/" + name + ".txt", "demo library " + name + "\n"}});
}

// Installer jar: the compiled installer class plus the resources it reads.
std::string installer_jar(const std::vector<ArchiveItem> &resources) {
  std::vector<ArchiveItem> items = {
      {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: fake.installer.Main\r\n\r\n"},
      {"fake/installer/Main.class", read_bytes(stdfs::path(FAKE_GAME_DIR) / "classes/fake/installer/Main.class")}};
  items.insert(items.end(), resources.begin(), resources.end());
  return zip_bytes(items);
}

ordered_json game_arguments() {
  return ordered_json::array(
      {"--username",
       "${auth_player_name}",
       "--version",
       "${version_name}",
       "--gameDir",
       "${game_directory}",
       "--assetsDir",
       "${assets_root}",
       "--assetIndex",
       "${assets_index_name}",
       "--uuid",
       "${auth_uuid}",
       "--accessToken",
       "${auth_access_token}",
       "--clientId",
       "${clientid}",
       "--xuid",
       "${auth_xuid}",
       "--userType",
       "${user_type}",
       "--versionType",
       "${version_type}",
       {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}},
       {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
        {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}}});
}

ordered_json jvm_arguments() {
  return ordered_json::array(
      {{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}, {"value", "-XstartOnFirstThread"}},
       "-Djava.library.path=${natives_directory}",
       "-Dminecraft.launcher.brand=${launcher_name}",
       "-Dminecraft.launcher.version=${launcher_version}",
       "-cp",
       "${classpath}"});
}

} // namespace

std::string add_game_files(httplib::Server &server, const stdfs::path &root, const std::string &base_url,
                           const stdfs::path &storage_root) {
  const std::string base = base_url + "/game";
  const std::string meta = base + "/meta", resources = base + "/resources", libraries = base + "/libraries",
                    maven = base + "/maven";

  // Libraries: plain ones, one for another system only, one 1.19-style natives jar.
  ordered_json libs = ordered_json::array();
  for (const char *name : {"com.example.demo:demo-core:1.0", "com.example.demo:demo-sound:2.1", "org.lwjgl:lwjgl:3.3.1",
                           "org.lwjgl:lwjgl:3.3.1:natives-linux", "com.example.demo:demo-mac:1.0"}) {
    std::string n = name;
    std::vector<std::string> parts;
    std::stringstream ss(n);
    for (std::string p; std::getline(ss, p, ':');)
      parts.push_back(p);
    std::string group = parts[0];
    for (char &c : group)
      if (c == '.') c = '/';
    std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + ".jar";
    std::string path = group + "/" + parts[1] + "/" + parts[2] + "/" + file;
    std::string bytes = small_jar(parts[1] + (parts.size() > 3 ? "-" + parts[3] : ""));
    put(root / "libraries" / path, bytes);
    ordered_json artifact = download(libraries + "/" + path, bytes);
    artifact["path"] = path;
    ordered_json lib = {{"name", n}, {"downloads", {{"artifact", artifact}}}};
    if (parts.size() > 3) lib["rules"] = {{{"action", "allow"}, {"os", {{"name", "linux"}}}}};
    if (parts[1] == "demo-mac") lib["rules"] = {{{"action", "allow"}, {"os", {{"name", "osx"}}}}};
    libs.push_back(lib);
  }

  // Assets: a few hundred small objects, two names sharing one object.
  ordered_json objects = ordered_json::object();
  for (int i = 0; i < 300; i++) {
    std::string bytes =
        "demo asset " + std::to_string(i) + "\n" + std::string(static_cast<size_t>(i % 97) * 13, 'a' + i % 26);
    std::string hash = sha1_hex(bytes);
    put(root / "resources" / hash.substr(0, 2) / hash, bytes);
    objects["minecraft/sounds/demo/sound" + std::to_string(i) + ".ogg"] = {{"hash", hash}, {"size", bytes.size()}};
    if (i == 0) objects["minecraft/lang/demo_alias.json"] = {{"hash", hash}, {"size", bytes.size()}};
  }
  std::string index = ordered_json{{"objects", objects}}.dump();
  put(root / "meta" / "indexes" / "5.json", index);
  ordered_json asset_index = download(meta + "/indexes/5.json", index);
  asset_index["id"] = "5";
  asset_index["totalSize"] = 0;

  std::string client = read_bytes(stdfs::path(FAKE_GAME_DIR) / "fake-client.jar");
  put(root / "meta" / "client" / "client.jar", client);
  std::string log_config = "<?xml version=\"1.0\"?>\n<Configuration status=\"WARN\"/>\n";
  put(root / "meta" / "log_configs" / "client-1.12.xml", log_config);
  ordered_json log_file = download(meta + "/log_configs/client-1.12.xml", log_config);
  log_file["id"] = "client-1.12.xml";

  ordered_json version = {
      {"id", kGameVersion},
      {"type", "release"},
      {"mainClass", kMainClass},
      {"minimumLauncherVersion", 21},
      {"complianceLevel", 1},
      {"assets", "5"},
      {"assetIndex", asset_index},
      {"downloads", {{"client", download(meta + "/client/client.jar", client)}}},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"libraries", libs},
      {"arguments", {{"game", game_arguments()}, {"jvm", jvm_arguments()}}},
      {"logging",
       {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", log_file}, {"type", "log4j2-xml"}}}}},
  };
  std::string version_text = version.dump();
  std::string version_sha1 = sha1_hex(version_text);
  put(root / "meta" / "v1" / "packages" / version_sha1 / "1.20.1.json", version_text);
  ordered_json manifest = {{"latest", {{"release", kGameVersion}, {"snapshot", kGameVersion}}},
                           {"versions",
                            {{{"id", kGameVersion},
                              {"type", "release"},
                              {"url", meta + "/v1/packages/" + version_sha1 + "/1.20.1.json"},
                              {"time", "2023-06-12T13:25:51+00:00"},
                              {"releaseTime", "2023-06-12T13:25:51+00:00"},
                              {"sha1", version_sha1},
                              {"complianceLevel", 1}}}}};
  put(root / "meta" / "mc" / "game" / "version_manifest_v2.json", manifest.dump(2));

  // Fabric: the installer on the Maven path the launcher asks for, and the
  // loader library its profile names (checked through the published .sha1).
  std::string loader_jar = small_jar("fabric-loader");
  std::string loader_path = "net/fabricmc/sponge-mixin/0.12.5/sponge-mixin-0.12.5.jar";
  put(root / "maven" / loader_path, loader_jar);
  put(root / "maven" / (loader_path + ".sha1"), sha1_hex(loader_jar));
  ordered_json fabric_profile = {
      {"id", "fabric-loader-${loader}-${mc}"},
      {"inheritsFrom", "${mc}"},
      {"type", "release"},
      {"mainClass", kMainClass},
      {"arguments", {{"game", ordered_json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
      {"libraries", {{{"name", "net.fabricmc:sponge-mixin:0.12.5"}, {"url", maven + "/"}}}}};
  put(root / "maven" / "net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar",
      installer_jar({{"fabric-profile.json", fabric_profile.dump(2)}}));

  // Forge: the demo modpack's installer, now one that installs its profile.
  const std::string forge_id = "1.20.1-forge-47.3.0";
  std::string forge_lib = small_jar("forge-client");
  std::string forge_lib_path = "net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-client.jar";
  ordered_json forge_artifact = {
      {"path", forge_lib_path}, {"url", ""}, {"sha1", sha1_hex(forge_lib)}, {"size", forge_lib.size()}};
  ordered_json forge_version = {
      {"id", forge_id},
      {"inheritsFrom", kGameVersion},
      {"type", "release"},
      {"mainClass", kMainClass},
      {"arguments", {{"game", {"--launchTarget", "forgeclient"}}, {"jvm", {"-DignoreList=${version_name}.jar"}}}},
      {"libraries",
       {{{"name", "net.minecraftforge:forge:1.20.1-47.3.0:client"}, {"downloads", {{"artifact", forge_artifact}}}}}}};
  ordered_json install_profile = {
      {"profile", "forge"}, {"version", forge_id}, {"minecraft", kGameVersion}, {"json", "/version.json"}};
  stdfs::path forge_installer = storage_root / "modpacks/molvarin-launcher/loaders/forge-1.20.1-47.3.0-installer.jar";
  put(forge_installer, installer_jar({{"install_profile.json", install_profile.dump(2)},
                                      {"version.json", forge_version.dump(2)},
                                      {"maven/" + forge_lib_path, forge_lib}}));

  server.set_mount_point("/game", root.string());
  return "MOLVARIN_MC_META_URL=" + meta + " MOLVARIN_MC_RESOURCES_URL=" + resources +
         " MOLVARIN_FABRIC_MAVEN_URL=" + maven;
}

} // namespace fake
