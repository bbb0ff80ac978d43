#include "content.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "archives.hpp"
#include "support/strings/text.hpp"

namespace fake {

namespace stdfs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::system_clock;

namespace {

const char *kPrefix = "modpacks/molvarin-launcher";

void write_file(const stdfs::path &p, const std::string &bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Incompressible bytes, the same for the same name on every start.
std::string random_bytes(const std::string &seed, size_t size) {
  std::seed_seq seq(seed.begin(), seed.end());
  std::mt19937_64 gen(seq);
  std::string out(size, '\0');
  for (auto &c : out)
    c = static_cast<char>(gen() & 0xff);
  return out;
}

// A jar that opens like a mod: manifest, mods.toml and a class-sized blob.
std::string mod_jar(const std::string &file_name, size_t size) {
  std::string id = file_name.substr(0, file_name.find_first_of("-_"));
  std::string manifest = "Manifest-Version: 1.0\r\nImplementation-Title: " + id + "\r\n\r\n";
  std::string toml = "modLoader=\"javafml\"\nloaderVersion=\"[47,)\"\nlicense=\"demo\"\n\n[[mods]]\nmodId=\"" + id +
                     "\"\ndisplayName=\"" + id + "\"\n";
  return zip_bytes({{"META-INF/", ""},
                    {"META-INF/MANIFEST.MF", manifest},
                    {"META-INF/mods.toml", toml},
                    {id + "/Main.class", random_bytes(file_name, size)}});
}

struct Mod {
  std::string file;
  size_t size;
};

struct Channel {
  std::string name;     // stable, beta, event
  std::string folder;   // manifest folder
  std::string version;  // published modpack_version
  std::string previous; // version the delta starts from; empty for none
  std::vector<Mod> mods;
  std::string old_mod; // jar the delta removes
};

const std::vector<Mod> kCommonMods = {
    {"create-1.20.1-0.5.1.f.jar", 48 * 1024},          {"jei-1.20.1-forge-15.2.0.27.jar", 24 * 1024},
    {"journeymap-1.20.1-5.9.18-forge.jar", 40 * 1024}, {"oculus-mc1.20.1-1.6.9.jar", 20 * 1024},
    {"embeddium-0.3.9+mc1.20.1.jar", 16 * 1024},       {"molvarin-core-1.4.0.jar", 12 * 1024},
};

std::vector<Channel> channels() {
  Channel stable{"stable", "manifest", "2026.12.1", "2026.12.0", kCommonMods, "molvarin-core-1.3.2.jar"};
  Channel beta{"beta", "manifest-beta", "2026.12.2-beta.1", "2026.12.1", kCommonMods, "molvarin-core-1.4.0.jar"};
  beta.mods.back() = {"molvarin-core-1.5.0-beta.1.jar", 12 * 1024};
  Channel event{"event", "manifest-event", "event-2026-winter.1", "", kCommonMods, ""};
  event.mods.push_back({"molvarin-winter-event-1.0.0.jar", 10 * 1024});
  return {stable, beta, event};
}

std::vector<ArchiveItem> config_files(const Channel &c) {
  return {
      {"config/", ""},
      {"config/jei/", ""},
      {"config/jei/jei-client.ini", "[advanced]\nCheatsMode = false\n"},
      {"config/molvarin-core-common.toml",
       "# molvarin core settings\n[server]\nchannel = \"" + c.name + "\"\npackVersion = \"" + c.version + "\"\n"},
      {"config/embeddium-options.json",
       R"({"quality":{"weather_quality":"FANCY"},"advanced":{"cpu_render_ahead":true}})"},
  };
}

// The full package: mods, config, default options and one bundled shader pack.
std::string build_full_package(const stdfs::path &file, const Channel &c) {
  std::vector<ArchiveItem> items{{"mods/", ""}};
  for (const auto &m : c.mods)
    items.push_back({"mods/" + m.file, mod_jar(m.file, m.size)});
  for (auto &f : config_files(c))
    items.push_back(std::move(f));
  items.push_back({"options.txt", "version:3465\nlang:ja_jp\nrenderDistance:10\nguiScale:2\nmaxFps:120\n"});
  items.push_back({"shaderpacks/", ""});
  items.push_back({"shaderpacks/molvarin-soft-light.zip", zip_bytes({{"shaders/", ""},
                                                                     {"shaders/composite.fsh", "#version 120\n"},
                                                                     {"shaders/final.fsh", "#version 120\n"}})});
  std::string bytes = zip_bytes(items);
  write_file(file, bytes);
  return bytes;
}

// The delta from the previous version: the core mod and its config change,
// the old core jar goes.
std::string build_delta_package(const stdfs::path &file, const Channel &c) {
  const Mod &core = c.mods.back();
  std::vector<ArchiveItem> items{
      {"files/", ""},
      {"files/mods/", ""},
      {"files/mods/" + core.file, mod_jar(core.file, core.size)},
      {"files/config/", ""},
  };
  for (const auto &f : config_files(c))
    if (f.name == "config/molvarin-core-common.toml") items.push_back({"files/" + f.name, f.data});
  items.push_back({"delete_list.txt", "# removed in " + c.version + "\r\nmods/" + c.old_mod + "\r\n\r\n"});
  ordered_json dm = {{"from_version", c.previous}, {"to_modpack_id", c.version}};
  items.push_back({"delta_manifest.json", dm.dump(2)});
  std::string bytes = zip_bytes(items);
  write_file(file, bytes);
  return bytes;
}

std::string forge_installer() {
  ordered_json profile = {
      {"profile", "forge"}, {"version", "1.20.1-forge-47.3.0"}, {"minecraft", "1.20.1"}, {"json", "/version.json"}};
  ordered_json version = {{"id", "1.20.1-forge-47.3.0"},
                          {"inheritsFrom", "1.20.1"},
                          {"type", "release"},
                          {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"}};
  return zip_bytes({{"META-INF/", ""},
                    {"META-INF/MANIFEST.MF",
                     "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.installer.SimpleInstaller\r\n\r\n"},
                    {"install_profile.json", profile.dump(2)},
                    {"version.json", version.dump(2)}});
}

std::string find_system_java() {
  if (const char *home = std::getenv("JAVA_HOME"); home && *home) {
    stdfs::path p = stdfs::path(home) / "bin" / "java";
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  if (const char *path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) continue;
      stdfs::path p = stdfs::path(dir) / "java";
      if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  return "";
}

std::string shell_quote(const std::string &s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

} // namespace

std::string jst_text(system_clock::time_point t) {
  std::time_t secs = system_clock::to_time_t(t) + 9 * 3600;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+09:00", &tm);
  return buf;
}

ordered_json build_storage(const stdfs::path &root, const Addresses &at, const std::string &launcher_version) {
  const stdfs::path base = root / kPrefix;
  const std::string url = at.storage + "/" + kPrefix;

  write_file(base / "loaders" / "forge-1.20.1-47.3.0-installer.jar", forge_installer());
  ordered_json versions = ordered_json::object();
  for (const Channel &c : channels()) {
    std::string full_name = "packages/" + c.name + "/molvarin-" + c.version + ".zip";
    std::string full = build_full_package(base / full_name, c);
    ordered_json deltas = ordered_json::array();
    if (!c.previous.empty()) {
      std::string delta_name = "packages/" + c.name + "/molvarin-" + c.previous + "-to-" + c.version + ".zip";
      std::string delta = build_delta_package(base / delta_name, c);
      deltas.push_back({{"from_version", c.previous},
                        {"url", url + "/" + delta_name},
                        {"sha256", sha256_hex(delta)},
                        {"size_bytes", delta.size()}});
    }
    ordered_json manifest = {
        {"modpack_version", c.version},
        {"modpack_url", url + "/" + full_name},
        {"modpack_size_bytes", full.size()},
        {"modpack_sha256", sha256_hex(full)},
        {"minecraft_version", "1.20.1"},
        {"java_major_version", 17},
        {"loader", "forge"},
        {"loader_version", "47.3.0"},
        {"forge_version", "47.3.0"},
        {"forge_installer_url", url + "/loaders/forge-1.20.1-47.3.0-installer.jar"},
        {"delta_packages", deltas},
        {"launch_profiles",
         {{"low_profile",
           {{"disabled_mod_jars", {"oculus-mc1.20.1-1.6.9.jar", "journeymap-1.20.1-5.9.18-forge.jar"}}}}}},
    };
    write_file(base / c.folder / "manifest.json", manifest.dump(2) + "\n");
    versions[c.name] = c.version;
  }

  auto now = system_clock::now();
  ordered_json window = {{"start_at", jst_text(now - hours(24))},
                         {"end_at", jst_text(now + hours(24 * 7))},
                         {"title", "ウィンターイベント 2026（デモ）"},
                         {"description", "期間限定のイベントサーバーで雪合戦と宝探しが遊べます。"}};
  write_file(base / "manifest-event" / "event-window.json", window.dump(2) + "\n");

  // The running version is announced, so no update is offered: an installer
  // could not carry a signature the launcher accepts.
  // Each platform names its own installer: the Linux launcher takes the AppImage.
  auto installer = [&](const char *ext) {
    return ordered_json{{"url", url + "/launcher/molvarin_launcher_setup-" + launcher_version + ext},
                        {"signature", ""}};
  };
  ordered_json latest = {
      {"version", launcher_version},
      {"notes", "デモ用のリリースノートです。"},
      {"pub_date", jst_text(now - hours(72))},
      {"platforms", {{"windows-x86_64", installer(".exe")}, {"linux-x86_64", installer(".AppImage")}}}};
  write_file(base / "launcher" / "latest.json", latest.dump(2) + "\n");
  return versions;
}

void build_java_runtimes(const stdfs::path &root, const std::vector<int> &versions, const std::string &windows_java) {
  std::string java = find_system_java();
  std::string script = "#!/bin/sh\n# Demo runtime: hands over to this machine's Java.\n";
  if (java.empty())
    script += "echo 'demo runtime: no Java found on this machine' >&2\nexit 127\n";
  else
    script += "exec " + shell_quote(java) + " \"$@\"\n";
  stdfs::create_directories(root);
  for (int n : versions) {
    std::string top = "jdk-" + std::to_string(n) + "-demo-jre/";
    write_tar_gz(root / ("OpenJDK" + std::to_string(n) + "U-jre.tar.gz"),
                 {{top, ""},
                  {top + "bin/", ""},
                  {top + "bin/java", script, true},
                  {top + "release", "JAVA_VERSION=\"" + std::to_string(n) + "\"\nIMPLEMENTOR=\"molvarin demo\"\n"}});
    std::string exe = windows_java.empty()
                          ? "demo runtime: no Windows program given (fake-community --windows-java)\r\n"
                          : windows_java;
    std::ofstream(root / ("OpenJDK" + std::to_string(n) + "U-jre-windows.zip"), std::ios::binary) << zip_bytes(
        {{top, ""},
         {top + "bin/", ""},
         {top + "bin/java.exe", exe, true},
         {top + "release", "JAVA_VERSION=\"" + std::to_string(n) + "\"\r\nIMPLEMENTOR=\"molvarin demo\"\r\n"}});
  }
}

ordered_json news_reply(const std::string &keyword, size_t limit, bool ascending) {
  struct Article {
    const char *id, *title, *body;
    int hours_ago;
  };
  static const Article articles[] = {
      {"news-0007", "ウィンターイベント開催のお知らせ",
       "<p>期間限定の<b>イベントサーバー</"
       "b>がオープンしました。ランチャーでイベントチャンネルを選んで参加してください。</p>",
       5},
      {"news-0006", "modpack 2026.12.1 を公開しました",
       "<p>Create の更新と設定の調整を含みます。差分アップデートに対応しています。</p><ul><li>molvarin-core "
       "1.4.0</li></ul>",
       30},
      {"news-0005", "定期メンテナンスのお知らせ", "<p>毎週水曜日 04:00〜06:00 にメインサーバーを再起動します。</p>",
       80},
      {"news-0004", "ベータチャンネル参加者募集", "<p>Web アプリと連携するとベータ版の modpack を試せます。</p>", 150},
      {"news-0003", "Welcome to molvarin", "<p>This is the demo community running on your own machine.</p>", 400},
  };
  auto now = system_clock::now();
  std::string needle = molvarin::text::ascii_lower(keyword);
  ordered_json items = ordered_json::array();
  size_t matched = 0;
  for (const auto &a : articles) {
    std::string hay = molvarin::text::ascii_lower(std::string(a.title) + "\n" + a.body);
    if (!needle.empty() && hay.find(needle) == std::string::npos) continue;
    matched++;
    items.push_back(
        {{"id", a.id}, {"title", a.title}, {"date", jst_text(now - hours(a.hours_ago))}, {"bodyHtml", a.body}});
  }
  if (ascending) std::reverse(items.begin(), items.end());
  if (items.size() > limit) items.erase(items.begin() + static_cast<std::ptrdiff_t>(limit), items.end());
  return {{"items", items}, {"count", matched}};
}

ordered_json chat_reply(const std::string &source, bool ascending, system_clock::time_point started) {
  static const char *players[] = {"Steve_molv", "alex2026", "tanuki_dev", "yukimi", "kuro_neko"};
  static const char *lines[] = {"おはようございます",
                                "拠点の近くにネザーゲート作りました",
                                "Create の歯車足りない…",
                                "誰か一緒に探検行きませんか",
                                "gg",
                                "メンテ何時からでしたっけ？",
                                "新しい modpack 来てる！",
                                "雪合戦会場こっちです"};
  const size_t n_players = std::size(players), n_lines = std::size(lines);
  size_t offset = source == "test" ? 3 : source == "event" ? 5 : 0;
  auto now = system_clock::now();
  // Twelve old lines, then one new line per minute of the demo.
  auto since_start = std::chrono::duration_cast<minutes>(now - started).count();
  size_t total = 12 + static_cast<size_t>(std::max<long long>(0, since_start));
  ordered_json items = ordered_json::array();
  for (size_t i = 0; i < total; i++) {
    auto at = started + minutes(static_cast<long long>(i) - 12);
    std::string message = lines[(i + offset) % n_lines];
    if (source == "event" && i % 3 == 0) message = "[イベント] " + message;
    items.push_back(
        {{"username", players[(i * 7 + offset) % n_players]}, {"message", message}, {"timestamp", jst_text(at)}});
  }
  if (!ascending) std::reverse(items.begin(), items.end());
  if (items.size() > 50) items.erase(items.begin() + 50, items.end());
  return {{"items", items}, {"count", items.size()}};
}

} // namespace fake
