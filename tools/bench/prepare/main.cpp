// Times the sidecar's game-file preparation against `curl --parallel
// --parallel-max 8` fetching the same files from the same loopback server in
// the same run (cold), then a warm launch (everything present): from the
// launch request to game_pid.
//
//   bench_prepare [--libraries N] [--assets N] [--rounds N] [--java PATH] [--keep]
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/crypto/hashing.hpp"
#include "support/json/json.hpp"

namespace stdfs = std::filesystem;
using molvarin::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string sha1(const std::string &b) { return molvarin::hashing::bytes_hex(b, molvarin::hashing::Algorithm::Sha1); }

// The stream is a temporary that closes at the end of its statement, so the bytes are on file
// before the caller goes on to hash, list or serve them.
void put(const stdfs::path &p, const std::string &bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const stdfs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sizes from 1 KiB to 1 MiB, most of them small, as game assets are.
size_t asset_size(std::mt19937_64 &rng) {
  // Cubing u pushes the exponent towards 0, which makes small files common. With u = 0.5 the
  // exponent is 10 * 0.125 = 1.25 and the size about 2.4 KiB, so half of the assets are smaller
  // than that; u = 0.9 gives 7.29 and about 160 KiB.
  double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return static_cast<size_t>(1024 * std::pow(2.0, 10 * u * u * u));
}

std::string random_bytes(std::mt19937_64 &rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    // The last copy is cut to what is left: for n = 13 the first pass copies 8 bytes and the
    // second 5, so nothing is written past the end of the string.
    std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return s;
}

// What the server offers and what curl has to fetch. Each entry of files pairs the path under the
// base URL with the place the file takes in a game folder, so that curl does the same downloads as
// the sidecar.
struct Site {
  stdfs::path root;
  std::vector<std::pair<std::string, std::string>> files; // url path, relative target (for curl)
  uint64_t bytes = 0;
};

// Builds from the inside out, because each JSON document carries the hash of the one below it:
// files first, then the asset index, the version and last the manifest. The base URL is written
// into these documents, so the port must be known before this runs.
Site build_site(const stdfs::path &root, const std::string &base, int libraries, int assets) {
  Site site{root, {}, 0};
  // The fixed seed gives the same sizes and contents for the same counts, so runs can be compared
  // with one another.
  std::mt19937_64 rng(42);
  json libs = json::array();
  for (int i = 0; i < libraries; i++) {
    std::string path = "bench/lib" + std::to_string(i) + "/1.0/lib" + std::to_string(i) + "-1.0.jar";
    // Library sizes are spread evenly from 16 KiB to just under 2 MiB + 16 KiB.
    std::string bytes = random_bytes(rng, 16 * 1024 + rng() % (2 * 1024 * 1024));
    put(root / "libraries" / path, bytes);
    site.files.push_back({"/libraries/" + path, "libraries/" + path});
    site.bytes += bytes.size();
    libs.push_back(
        {{"name", "bench:lib" + std::to_string(i) + ":1.0"},
         {"downloads",
          {{"artifact",
            {{"path", path}, {"sha1", sha1(bytes)}, {"size", bytes.size()}, {"url", base + "/libraries/" + path}}}}}});
  }
  json objects = json::object();
  for (int i = 0; i < assets; i++) {
    std::string bytes = random_bytes(rng, asset_size(rng));
    std::string h = sha1(bytes);
    put(root / "resources" / h.substr(0, 2) / h, bytes);
    // Assets are served by hash, in a folder named by its first two digits: a hash starting with
    // "ab" is at /resources/ab/ab..., and curl stores it under assets/objects/ab/.
    site.files.push_back({"/resources/" + h.substr(0, 2) + "/" + h, "assets/objects/" + h.substr(0, 2) + "/" + h});
    site.bytes += bytes.size();
    objects["bench/asset" + std::to_string(i)] = {{"hash", h}, {"size", bytes.size()}};
  }
  // This exact text is both hashed and written. Anything that changes it after this point must
  // also renew the sha1 and size put into the version below.
  std::string index = json{{"objects", objects}}.dump();
  put(root / "meta/index.json", index);
  std::string client = read(BENCH_FAKE_CLIENT);
  put(root / "meta/client.jar", client);
  // The client jar is in curl's list too, while the JSON documents under meta are not.
  site.files.push_back({"/meta/client.jar", "versions/bench/bench.jar"});
  json version = {
      {"id", "bench"},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assetIndex",
       {{"id", "bench"}, {"sha1", sha1(index)}, {"size", index.size()}, {"url", base + "/meta/index.json"}}},
      {"downloads",
       {{"client", {{"sha1", sha1(client)}, {"size", client.size()}, {"url", base + "/meta/client.jar"}}}}},
      {"javaVersion", {{"majorVersion", 17}}},
      {"libraries", libs},
      {"arguments",
       {{"game", {"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}"}},
        {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}}};
  std::string vtext = version.dump();
  put(root / "meta/bench.json", vtext);
  json manifest = {{"versions", {{{"id", "bench"}, {"url", base + "/meta/bench.json"}, {"sha1", sha1(vtext)}}}}};
  // The path below meta matters: the sidecar gets base + "/meta" as its metadata address.
  put(root / "meta/mc/game/version_manifest_v2.json", manifest.dump());
  return site;
}

// Runs the sidecar with one launch request; returns ms from the request to game_pid.
double sidecar_launch(const std::string &meta, const std::string &resources, const stdfs::path &game,
                      const stdfs::path &appdata, const std::string &java) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on 0
  // and 1 do not inherit the flag. Without it the sidecar would hold the write end of its own
  // input and never see it end when the parent closes in[1].
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::setenv("MOLVARIN_MC_META_URL", meta.c_str(), 1);
    ::setenv("MOLVARIN_MC_RESOURCES_URL", resources.c_str(), 1);
    ::setenv("APPDATA", appdata.c_str(), 1);
    ::execl(BENCH_SIDECAR_EXE, BENCH_SIDECAR_EXE, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Let the program start before the clock runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  json req = {{"cmd", "launch"},
              {"gameDir", game.string()},
              {"javaPath", java},
              {"version", "bench"},
              {"jvmArgs", ""},
              {"memory", {{"max", "512M"}, {"min", "256M"}}},
              {"auth", {{"mclc", {{"access_token", "t"}, {"name", "bench"}, {"uuid", "u"}}}}}};
  // Requests and answers are one JSON document per line, so the newline is what completes the
  // request.
  std::string line = req.dump() + "\n";
  auto start = Clock::now();
  if (::write(in[1], line.data(), line.size()) < 0) throw std::runtime_error("write");
  std::string buf;
  // Negative means game_pid has not been seen. If the output ends or a read fails first, the loop
  // breaks and the caller gets -1.
  double ms = -1;
  char chunk[65536];
  while (ms < 0) {
    ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    // One read may bring several lines or only part of one. Complete lines are taken off the front
    // and an unfinished tail stays in buf until the next read adds the rest.
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
      json m = json::parse(buf.substr(0, nl), nullptr, false);
      if (m.value("type", "") == "game_pid")
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (m.value("type", "") == "error") throw std::runtime_error(m.dump());
    }
  }
  // The time is already fixed here, so stopping the game does not count. The waitpid at the end
  // makes sure this sidecar is gone before the next step of the round is timed.
  std::string stop = "{\"cmd\":\"stop\"}\n";
  if (::write(in[1], stop.data(), stop.size()) < 0) throw std::runtime_error("write");
  while (::read(out[0], chunk, sizeof chunk) > 0) {
    buf.append(chunk);
    if (buf.find("game_exited") != std::string::npos) break;
  }
  ::close(in[1]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return ms;
}

// Downloads the site's files into a folder with one curl process and returns the milliseconds, the
// start of the shell and of curl included. The list is written before the clock starts.
double curl_fetch(const Site &site, const std::string &base, const stdfs::path &into) {
  stdfs::path config = into.string() + ".curl";
  {
    // The inner block closes the stream, so the whole list is on file before curl reads it.
    std::ofstream c(config);
    for (const auto &[url, target] : site.files)
      c << "url = \"" << base << url << "\"\noutput = \"" << (into / target).string() << "\"\n";
  }
  auto start = Clock::now();
  // With --fail an HTTP error becomes a failed exit status; otherwise curl would save the error
  // page as the file and the round would still count.
  std::string cmd =
      "curl --parallel --parallel-max 8 -sS --no-progress-meter --fail --create-dirs -K '" + config.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("curl failed");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  int libraries = 60, assets = 3500, rounds = 2;
  std::string java = "/usr/bin/java";
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--libraries" && i + 1 < argc)
      libraries = std::stoi(argv[++i]);
    else if (a == "--assets" && i + 1 < argc)
      assets = std::stoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc)
      rounds = std::stoi(argv[++i]);
    else if (a == "--java" && i + 1 < argc)
      java = argv[++i];
    else if (a == "--keep")
      keep = true;
    else {
      // An option that lacks its value also ends here, because the tests above ask for a following
      // argument.
      std::cerr << "usage: bench_prepare [--libraries N] [--assets N] [--rounds N] [--java PATH] [--keep]\n";
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Line buffering shows each round as it finishes, even when the output goes to a file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  stdfs::path work = stdfs::temp_directory_path() / ("molvarin-bench-prepare-" + std::to_string(::getpid()));
  httplib::Server server;
  // httplib keeps a worker busy for as long as a connection stays open, so a pool smaller than
  // curl's eight transfers would make them wait for each other and distort the ratio.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Binding comes before build_site, which needs the port for its URLs; listening starts only once
  // the site is on disk and mounted.
  int port = server.bind_to_any_port("127.0.0.1");
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  Site site = build_site(work / "site", base, libraries, assets);
  server.set_mount_point("/", (work / "site").string());
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::printf("site: %d libraries, %d assets, %zu files, %.1f MiB on %s\n", libraries, assets, site.files.size(),
              site.bytes / 1048576.0, base.c_str());

  for (int r = 1; r <= rounds; r++) {
    // Both folders are new in every round, so neither side finds game files from an earlier one.
    stdfs::path ours = work / ("game-" + std::to_string(r)), theirs = work / ("curl-" + std::to_string(r));
    double cold = sidecar_launch(base + "/meta", base + "/resources", ours, work / "appdata", java);
    double curl = curl_fetch(site, base, theirs);
    // The same game folder as in the cold launch, which must have filled it; this has to stay
    // ahead of the removal below.
    double warm = sidecar_launch(base + "/meta", base + "/resources", ours, work / "appdata", java);
    // A ratio of 1.20 means, for example, 1200 ms for the sidecar against 1000 ms for curl.
    std::printf("round %d: cold %.0f ms, curl --parallel-max 8 %.0f ms (ratio %.2f, target <= 1.2); "
                "warm request-to-spawn %.1f ms (target < 300)\n",
                r, cold, curl, cold / curl, warm);
    std::error_code ec;
    stdfs::remove_all(ours, ec);
    stdfs::remove_all(theirs, ec);
  }
  // Stopping makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  serving.join();
  // With --keep the site, the appdata folder and curl's lists stay; the game folders are gone
  // after each round.
  if (!keep) stdfs::remove_all(work);
  return 0;
}
