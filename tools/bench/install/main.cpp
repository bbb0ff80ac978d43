// Times the full-package install, over an empty folder and over an installed
// instance with worlds, and the whole download_modpack command, each against
// `curl -o` then `bsdtar -x` of the same pack served from loopback in the same
// round; reports medians, bests and each one's peak resident memory. The same
// rounds time the command-line start (`invoke get_config`) next to a minimal
// program linking only libcurl and OpenSSL. Then it measures what a connection
// dropped half-way costs a resumable download.
//
//   bench_install [--mb N] [--jars N] [--configs N] [--rounds N] [--worlds-mb N]
//                 [--dir PARENT] [--launcher PATH] [--minimal PATH] [--keep] [--ranged-only]
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modpack/full_install.hpp"
#include "net/http.hpp"
#include "net/http_resume.hpp"
#include "ranged_rows.hpp"
#include "support/json/json.hpp"
#include "zip_writer/zip_writer.hpp"

namespace stdfs = std::filesystem;

namespace {

// Streams entries into a zip file; only one entry is in memory at a time.
class PackWriter {
public:
  explicit PackWriter(const stdfs::path &p) : out_(p, std::ios::binary | std::ios::trunc), zip_(out_) {}
  // Sizes are added up before compression, so bytes() can be compared with the requested pack size
  // while the pack is still being written. Level 1 keeps generation quick, and 0x0800 marks the
  // name as UTF-8.
  void add(const std::string &name, const std::string &data, bool compress) {
    molvarin::zip::NewEntry e;
    e.name = name;
    e.data = data;
    e.method = compress ? 8 : 0;
    e.level = 1;
    e.flags = 0x0800;
    e.mode = 0100644;
    check(zip_.add(e));
    bytes_ += data.size();
  }
  // Closing matters because main asks for the file's size while this object is still alive;
  // without it the last buffered bytes could be missing from that size.
  void finish() {
    check(zip_.finish());
    out_.close();
  }
  uint64_t count() const { return zip_.count(); }
  uint64_t bytes() const { return bytes_; }

private:
  static void check(const molvarin::Status &s) {
    if (s.ok()) return;
    std::cerr << s.error() << "\n";
    std::exit(1);
  }
  // Must stay declared before zip_: members are built in declaration order, and zip_ is
  // constructed from this stream.
  std::ofstream out_;
  molvarin::zip::Writer zip_;
  uint64_t bytes_ = 0;
};

// Fills eight bytes per draw and spends one whole draw on each leftover byte. For 20 bytes that is
// two draws for bytes 0 to 15 and four more for bytes 16 to 19. The result hardly compresses, much
// like real jars and region files.
void fill_random(std::string &s, std::mt19937_64 &rng) {
  size_t words = s.size() / 8;
  auto *p = reinterpret_cast<unsigned char *>(s.data());
  for (size_t i = 0; i < words; i++) {
    uint64_t v = rng();
    std::memcpy(p + i * 8, &v, 8);
  }
  for (size_t i = words * 8; i < s.size(); i++)
    p[i] = static_cast<unsigned char>(rng());
}

// The status is the raw value from wait4, not an exit code: 0 means a normal exit with code 0,
// while an exit code of 127 shows up as 32512.
struct Run {
  double seconds = 0;       // until the process ended
  double reply_seconds = 0; // until its last line of standard output (its answer), when asked for
  long peak_rss_kib = 0;
  int status = 0;
};

// Runs argv as a child with extra environment; wall time and the child's own peak RSS.
// With reply, standard output is read and the arrival of its last line timed.
Run run_child(const std::vector<std::string> &args, const std::vector<std::string> &env = {}, bool quiet = false,
              bool reply = false) {
  // These pointers borrow the strings in args, which outlive the call; execvp needs the closing
  // null pointer.
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  if (reply && ::pipe(out) != 0) std::exit(1);
  // Started before the fork, so process creation and program loading count towards the time.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Set in the child only, so the parent's environment stays unchanged. putenv keeps the pointer
    // it is given, which is fine here as the strings live until the exec.
    for (const auto &e : env)
      putenv(const_cast<char *>(e.c_str()));
    // Has to come before the reply step. With both flags set, the pipe then replaces /dev/null on
    // descriptor 1, so standard output reaches the parent and only standard error is dropped.
    if (quiet) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
    }
    if (reply) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
    }
    execvp(argv[0], argv.data());
    // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers copied
    // from the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  Run r;
  if (reply) {
    ::close(out[1]);
    // The parent has just closed its own write end; if it held on to it, the read below would
    // never see end of file. Reading to the end before waiting also keeps a talkative child from
    // blocking on a full pipe.
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // Each chunk that holds a newline overwrites the time, so the last one wins. Output without
      // any newline leaves reply_seconds at 0.
      if (std::memchr(buf, '\n', static_cast<size_t>(n)))
        r.reply_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(out[0]);
  }
  int status = 0;
  // wait4 reports usage for this one child, whereas getrusage for children would give the largest
  // peak of all the children waited for so far.
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!reply) r.reply_seconds = r.seconds;
  // Linux gives ru_maxrss in KiB, which is the unit of the field.
  r.peak_rss_kib = ru.ru_maxrss;
  r.status = status;
  return r;
}

// --run-steps URL INSTANCE TMP: download, then unpack and swap, each timed.
int steps_mode(int argc, char **argv) {
  if (argc < 5) return 2;
  using clk = std::chrono::steady_clock;
  auto t0 = clk::now();
  stdfs::path zip = stdfs::path(argv[4]) / "steps.zip";
  molvarin::http::Request get;
  get.url = argv[2];
  auto resp = molvarin::http::download(get, zip);
  auto t1 = clk::now();
  // Removing the first copy and syncing fall between t1 and t2, a span that is not reported, so
  // the resumable download starts without the file and without its pending writes.
  stdfs::remove(zip);
  ::sync();
  auto t2 = clk::now();
  auto resumable = molvarin::http::download_resumable(get, zip);
  auto t3 = clk::now();
  // Unpacks the copy from the second download; the first one was deleted above.
  auto u = molvarin::modpack::install_downloaded_package(zip, argv[3]);
  auto t4 = clk::now();
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("  steps: download %.2f s (resumable %.2f s), unpack and swap %.2f s (%s)\n", secs(t0, t1), secs(t2, t3),
              secs(t3, t4), resp.ok() && resumable.ok() && u.ok() ? "ok" : "failed");
  return 0;
}

int install_mode(int argc, char **argv) {
  // --run-install URL INSTANCE TMP
  if (argc < 5) return 2;
  // Runs in a process of its own, started by main through run_child, so the measured peak memory
  // is the install's and not that of the pack generator or the server.
  molvarin::modpack::FullInstallRequest req{argv[2], "bench", "stable", argv[3], argv[4]};
  auto st = molvarin::modpack::install_full_package(req);
  if (!st.ok()) {
    std::cerr << st.error() << "\n";
    return 1;
  }
  // As the launcher does: answer, then delete the instance the install replaced.
  std::printf("installed\n");
  // The parent times the arrival of the last newline, so the answer has to leave the process
  // before the sweep begins. The sweep then shows up only in the time until exit.
  std::fflush(stdout);
  (void)molvarin::modpack::sweep_trash(argv[3]);
  return 0;
}

// Collects the runs of one case. The median and best use the time until the answer, exit_median
// the time until the process ended, and the memory figure is the highest peak of any run.
struct Series {
  std::vector<double> secs, exit_secs;
  long rss_kib = 0;
  void add(const Run &r) {
    secs.push_back(r.reply_seconds);
    exit_secs.push_back(r.seconds);
    rss_kib = std::max(rss_kib, r.peak_rss_kib);
  }
  // Sorts a copy and takes element n / 2: the fourth of seven values, or the upper of the two
  // middle ones for an even count. An empty series gives 0.
  double median() const {
    std::vector<double> v = secs;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double best() const { return secs.empty() ? 0 : *std::min_element(secs.begin(), secs.end()); }
  double exit_median() const {
    std::vector<double> v = exit_secs;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

// Writes 4 MiB files, rounding the total up: 200 gives 50 files, 5 gives two files of 8 MiB
// together, and 0 gives none. File i goes to world i % 4, so the first one creates world0, the
// folder main looks for after an install over the instance.
void fill_worlds(const stdfs::path &saves, uint64_t mb, std::mt19937_64 &rng) {
  std::string chunk(4 << 20, '\0');
  for (uint64_t i = 0; i * 4 < mb; i++) {
    fill_random(chunk, rng);
    stdfs::path f = saves / ("world" + std::to_string(i % 4)) / "region" / ("r." + std::to_string(i) + ".mca");
    stdfs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary).write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

} // namespace

int main(int argc, char **argv) {
  // Line buffering shows progress at once even when output goes to a file. It also leaves no
  // finished line in the buffer at a fork, where the child's freopen would write it a second time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The two child modes are handled before the options are read, because their arguments are
  // positional.
  if (argc > 1 && std::string(argv[1]) == "--run-install") return install_mode(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--run-steps") return steps_mode(argc, argv);
  uint64_t target_mb = 512, worlds_mb = 200;
  int jars = 3000, configs = 1200, rounds = 7;
  bool keep = false;
  bool ranged_only = false; // only the rows of updates that move what changed
  std::string parent = "/tmp";
  std::string launcher;
  std::string minimal = MINIMAL_EXE;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it, so the loop does not read the value as an
    // option. A missing value becomes "0".
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
    if (a == "--mb")
      target_mb = std::stoull(next());
    else if (a == "--jars")
      jars = std::stoi(next());
    else if (a == "--configs")
      configs = std::stoi(next());
    else if (a == "--rounds")
      rounds = std::stoi(next());
    else if (a == "--worlds-mb")
      worlds_mb = std::stoull(next());
    else if (a == "--dir")
      parent = next();
    else if (a == "--launcher")
      launcher = next();
    else if (a == "--minimal")
      minimal = next();
    else if (a == "--keep")
      keep = true;
    else if (a == "--ranged-only")
      ranged_only = true;
  }
  // Gives the real path of this program whatever the working folder or argv[0]; it is needed both
  // to guess the launcher's place and to start this program again as a child.
  std::string self = stdfs::read_symlink("/proc/self/exe").string();
  if (launcher.empty()) {
    // build/tools/bench/install/bench_install -> build/molvarin-launcher
    stdfs::path guess = stdfs::path(self).parent_path().parent_path().parent_path().parent_path() / "molvarin-launcher";
    if (stdfs::exists(guess)) launcher = guess.string();
  }
  if (launcher.empty()) std::printf("no launcher found (--launcher PATH): the download_modpack row is left out\n");

  std::string tmpl_text = parent + "/molvarin-bench-XXXXXX";
  // mkdtemp writes the chosen name into its argument, so it needs a writable buffer that ends in a
  // null byte.
  std::vector<char> tmpl(tmpl_text.begin(), tmpl_text.end());
  tmpl.push_back('\0');
  stdfs::path dir = mkdtemp(tmpl.data());
  stdfs::path pack = dir / "pack.zip";
  std::cout << "work folder: " << dir << std::endl;
  // Leaves before the pack is generated and the server started, as ranged_rows makes its own packs
  // and runs its own server.
  if (ranged_only) {
    int ranged = bench::ranged_rows(dir / "ranged", {target_mb, jars, configs, std::min(rounds, 3)});
    if (!keep) stdfs::remove_all(dir);
    return ranged;
  }

  auto gen_start = std::chrono::steady_clock::now();
  // The fixed seed makes runs with the same options use the same data, so their figures can be
  // compared. The same generator goes on to fill the worlds later.
  std::mt19937_64 rng(12345);
  {
    PackWriter w(pack);
    uint64_t jar_bytes = target_mb * 1024 * 1024;
    uint64_t avg = jar_bytes / static_cast<uint64_t>(jars);
    // The range is symmetric around the average, so the jars come out near the target together.
    // With 512 MiB and 3000 jars the average is 178956 bytes, and sizes run from 22369 to 335543.
    std::uniform_int_distribution<uint64_t> size_dist(avg / 8, avg * 2 - avg / 8);
    std::string data;
    for (int i = 0; i < jars; i++) {
      // The last jar takes up whatever is left to the target, but at least 1024 bytes. If the
      // earlier jars have already reached the target, it gets an ordinary random size.
      data.resize(i == jars - 1 && w.bytes() < jar_bytes ? std::max<uint64_t>(jar_bytes - w.bytes(), 1024)
                                                         : size_dist(rng));
      fill_random(data, rng);
      w.add("mods/mod" + std::to_string(i) + ".jar", data, true);
    }
    // Configs are spread over up to 300 folders: with 1200 of them, numbers 0, 300, 600 and 900
    // share config/mod0.
    for (int i = 0; i < configs; i++) {
      std::string text = "# config " + std::to_string(i) + "\n";
      for (int k = 0; k < 40; k++)
        text += "option" + std::to_string(k) + " = " + std::to_string(rng() % 1000) + "\n";
      w.add("config/mod" + std::to_string(i % 300) + "/settings" + std::to_string(i) + ".toml", text, true);
    }
    w.finish();
    std::cout << "pack: " << w.count() << " entries, " << w.bytes() / (1024 * 1024) << " MiB uncompressed, "
              << stdfs::file_size(pack) / (1024 * 1024) << " MiB zip, generated in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count() << " s"
              << std::endl;
  }
  // A small runtime archive for the Java step of the whole command.
  stdfs::create_directories(dir / "jre" / "jdk" / "bin");
  // The temporary stream is closed at the end of the statement, so the file is complete when tar
  // reads it.
  std::ofstream(dir / "jre" / "jdk" / "bin" / "java") << "#!/bin/sh\n";
  run_child({"tar", "-czf", (dir / "jre.tar.gz").string(), "-C", (dir / "jre").string(), "jdk"});
  std::string jre;
  {
    std::ifstream f(dir / "jre.tar.gz", std::ios::binary);
    jre.assign(std::istreambuf_iterator<char>(f), {});
  }

  httplib::Server server;
  // Still empty when the handlers are registered. They capture it by reference and read it per
  // request, by which time the port is known and it has been filled in.
  std::string base;
  // The server calls the provider repeatedly with the offset reached and the length left, and each
  // call sends at most 256 KiB. The shared pointer keeps the stream open after this lambda has
  // returned, and a stream per reply means parallel replies do not move each other's read
  // position.
  auto serve_file = [](const stdfs::path &file, httplib::Response &res) {
    auto size = stdfs::file_size(file);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(size, "application/zip", [in](size_t offset, size_t length, httplib::DataSink &sink) {
      std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
      in->seekg(static_cast<std::streamoff>(offset));
      in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
      sink.write(buf.data(), static_cast<size_t>(in->gcount()));
      return true;
    });
  };
  server.Get("/pack.zip", [&](const httplib::Request &, httplib::Response &res) { serve_file(pack, res); });
  server.Get("/modpacks/molvarin-launcher/manifest/manifest.json",
             [&](const httplib::Request &, httplib::Response &res) {
               // Every URL in the manifest leads back to this server, so the pack and the
               // installer are fetched over loopback as well.
               molvarin::json m{{"modpack_version", "1.0"},
                                {"modpack_url", base + "/pack.zip"},
                                {"minecraft_version", "1.20.1"},
                                {"java_major_version", 17},
                                {"loader", "forge"},
                                {"forge_installer_url", base + "/forge-installer.jar"}};
               res.set_content(m.dump(), "application/json");
             });
  server.Get("/forge-installer.jar", [](const httplib::Request &, httplib::Response &res) {
    res.set_content(std::string(64 * 1024, 'f'), "application/java-archive");
  });
  server.Get(R"(/v3/binary/latest/(\d+)/.*)",
             [&](const httplib::Request &, httplib::Response &res) { res.set_content(jre, "application/x-gzip"); });
  // The pack again, with a validator and ranges, cut in the middle while drops are asked for.
  std::atomic<uint64_t> resume_sent{0};
  std::atomic<int> resume_drops{0};
  server.Get("/resume/pack.zip", [&](const httplib::Request &, httplib::Response &res) {
    auto size = stdfs::file_size(pack);
    int left = resume_drops.load();
    // Claims one drop atomically: if another request changed the counter in between, the exchange
    // fails and this reply is sent whole. One requested drop therefore cuts one reply only.
    bool drop = left > 0 && resume_drops.compare_exchange_strong(left, left - 1);
    // Without a drop the limit is a value the byte count never reaches.
    uint64_t cut = drop ? size / 2 : UINT64_MAX;
    auto in = std::make_shared<std::ifstream>(pack, std::ios::binary);
    // Counts the bytes of this reply, not the position in the file, since a resumed reply starts
    // at a later offset.
    auto written = std::make_shared<uint64_t>(0);
    res.set_header("ETag", "\"bench\"");
    res.set_content_provider(size, "application/zip",
                             [in, cut, written, &resume_sent](size_t offset, size_t length, httplib::DataSink &sink) {
                               uint64_t n = std::min<uint64_t>(length, 256 * 1024);
                               // Shortens the last chunk to end exactly at the cut. For a file of
                               // 1,000,000 bytes the cut is 500,000: the first call sends 262,144,
                               // the second is trimmed to 237,856, and the third gets 0 and breaks
                               // off.
                               if (*written + n > cut) n = cut - *written;
                               if (n == 0) return false; // the connection drops
                               std::vector<char> buf(n);
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf.data(), static_cast<std::streamsize>(n));
                               sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                               *written += n;
                               resume_sent += n;
                               return true;
                             });
  });
  // Binding here and listening in the thread makes the port known before the base address is
  // built.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread th([&] { server.listen_after_bind(); });
  // Every return, also an early one on a failure, stops the server first.
  struct StopServer {
    httplib::Server &server;
    std::thread &thread;
    // Declared after the server and the thread, so it is destroyed before them; destroying a
    // thread that is still joinable would end the program. The normal path has already joined,
    // hence the check.
    ~StopServer() {
      server.stop();
      if (thread.joinable()) thread.join();
    }
  } stop_server{server, th};
  // No client may start before the server accepts requests, or its first connection could fail.
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  base = "http://127.0.0.1:" + std::to_string(port);
  std::string url = base + "/pack.zip";

  // The whole command's data folder and instance.
  std::vector<std::string> launcher_env = {"APPDATA=" + (dir / "appdata").string(), "MOLVARIN_STORAGE_URL=" + base,
                                           "MOLVARIN_ADOPTIUM_URL=" + base};
  if (!launcher.empty()) {
    molvarin::json settings{{"install_path", (dir / "command-instance").string()}};
    // The config value is itself a string of JSON, so the settings are encoded twice. Saving them
    // first points the launcher at command-instance for the downloads below.
    molvarin::json args{{"config", settings.dump()}};
    run_child({launcher, "invoke", "save_config", args.dump()}, launcher_env, true);
  }

  Series pipe, fresh, over, command, start, minimal_start;
  // Every case starts with the earlier cases' writes on disk: a round writes
  // more than the kernel lets stay dirty, and otherwise whichever case runs
  // later pays for the writeback of the ones before it.
  auto settle = [] { ::sync(); };
  auto pipeline = [&] {
    // Old output is deleted and synced before either child starts, so this clean-up is not part of
    // the measured time.
    stdfs::remove_all(dir / "curl.zip");
    stdfs::remove_all(dir / "bsdtar-out");
    stdfs::create_directories(dir / "bsdtar-out");
    settle();
    Run c = run_child({"curl", "-s", "-o", (dir / "curl.zip").string(), url});
    Run b = run_child({"bsdtar", "-x", "-f", (dir / "curl.zip").string(), "-C", (dir / "bsdtar-out").string()});
    if (c.status != 0 || b.status != 0) {
      std::cerr << "pipeline failed\n";
      std::exit(1);
    }
    Run sum;
    // The two programs run one after the other, so their times add up while their memory does not:
    // the peak is the larger of the two.
    sum.seconds = sum.reply_seconds = c.seconds + b.seconds;
    sum.peak_rss_kib = std::max(c.peak_rss_kib, b.peak_rss_kib);
    return sum;
  };
  stdfs::create_directories(dir / "tmp");
  // Each round runs the cases in turn instead of repeating one case, so a slow spell of the
  // machine does not fall on a single row.
  for (int r = 0; r < rounds; r++) {
    Run p = pipeline();
    pipe.add(p);

    stdfs::remove_all(dir / "instance");
    settle();
    Run f =
        run_child({self, "--run-install", url, (dir / "instance").string(), (dir / "tmp").string()}, {}, false, true);
    if (f.status != 0) {
      std::cerr << "install failed\n";
      return 1;
    }
    fresh.add(f);

    // Over an installed instance holding the player's worlds (they move into the new one).
    if (!stdfs::exists(dir / "over" / "saves")) {
      // Untimed preparation, needed once: later rounds find the saves folder because each install
      // carries it over into the new instance.
      run_child({self, "--run-install", url, (dir / "over").string(), (dir / "tmp").string()});
      fill_worlds(dir / "over" / "saves", worlds_mb, rng);
    }
    settle();
    Run o = run_child({self, "--run-install", url, (dir / "over").string(), (dir / "tmp").string()}, {}, false, true);
    // Also checks that the worlds survived; a quick install that lost them must not count as a
    // result.
    if (o.status != 0 || !stdfs::exists(dir / "over" / "saves" / "world0")) {
      std::cerr << "install over an instance failed\n";
      return 1;
    }
    over.add(o);

    // Stays all zero without a launcher, so the round's line can still be printed with zeros in
    // those columns.
    Run w{};
    if (!launcher.empty()) {
      // Only the first round prepares the instance, with an install that is not timed and the
      // worlds added to it; the later rounds install over what the previous one left.
      if (r == 0 && !stdfs::exists(dir / "command-instance" / "saves")) {
        run_child({launcher, "invoke", "download_modpack", R"({"forceFull":true})"}, launcher_env, true);
        fill_worlds(dir / "command-instance" / "saves", worlds_mb, rng);
      }
      settle();
      w = run_child({launcher, "invoke", "download_modpack", R"({"forceFull":true})"}, launcher_env, true, true);
      if (w.status != 0) {
        std::cerr << "download_modpack failed\n";
        return 1;
      }
      command.add(w);
    }
    // The start alone, a few times each, alternating.
    Run g{}, m{};
    if (!launcher.empty()) {
      // Starts are short, so one sample would be noisy: five pairs in each of 7 rounds give 35 of
      // each. The round's line shows only the last pair.
      for (int i = 0; i < 5; i++) {
        g = run_child({launcher, "invoke", "get_config"}, launcher_env, true);
        m = run_child({minimal, "get_config"}, {}, true);
        if (g.status != 0 || m.status != 0) {
          std::cerr << "invoke get_config or the minimal program failed\n";
          return 1;
        }
        start.add(g);
        minimal_start.add(m);
      }
    }
    std::printf("round %d: curl+bsdtar %.2f s | install %.2f s (%.1f MiB) | over instance %.2f s, exit %.2f s "
                "(%.1f MiB) | download_modpack %.2f s, exit %.2f s (%.1f MiB) | get_config %.1f ms (%.1f MiB), "
                "minimal %.1f ms (%.1f MiB)\n",
                r + 1, p.seconds, f.reply_seconds, f.peak_rss_kib / 1024.0, o.reply_seconds, o.seconds,
                o.peak_rss_kib / 1024.0, w.reply_seconds, w.seconds, w.peak_rss_kib / 1024.0, g.seconds * 1000,
                g.peak_rss_kib / 1024.0, m.seconds * 1000, m.peak_rss_kib / 1024.0);
  }
  stdfs::remove_all(dir / "instance");
  settle();
  run_child({self, "--run-steps", url, (dir / "instance").string(), (dir / "tmp").string()});

  // What a dropped connection costs: the resumed download against one whole download.
  Series whole, resumed;
  uint64_t whole_bytes = 0, resumed_bytes = 0;
  for (int r = 0; r < rounds; r++) {
    for (bool drop : {false, true}) {
      stdfs::path dest = dir / "tmp" / "resume.zip";
      // Called before and after each download so that no partial state passes from one pass to the
      // next.
      molvarin::http::discard_partial(dest);
      settle();
      // Set while no request is running; the handler takes the count down to 0, so the retry is
      // not cut again.
      resume_drops = drop ? 1 : 0;
      resume_sent = 0;
      molvarin::http::Request get;
      get.url = base + "/resume/pack.zip";
      auto start = std::chrono::steady_clock::now();
      auto got = molvarin::http::download_resumable(get, dest);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The resumed flag has to match the requested drop. Otherwise a restart from zero would be
      // listed as a resume, or a resume as a whole download.
      if (!got.ok() || stdfs::file_size(dest) != stdfs::file_size(pack) || got->resumed != drop) {
        std::cerr << "resumable download failed" << (got.ok() ? "" : ": " + got.error()) << "\n";
        return 1;
      }
      // Wraps the time in a Run so that Series can take it. Memory stays 0, as this download runs
      // inside the benchmark process. The byte counts keep the largest value over the rounds.
      Run timed;
      timed.seconds = timed.reply_seconds = secs;
      (drop ? resumed : whole).add(timed);
      (drop ? resumed_bytes : whole_bytes) = std::max<uint64_t>(drop ? resumed_bytes : whole_bytes, resume_sent);
      molvarin::http::discard_partial(dest);
    }
  }
  double pack_mib = static_cast<double>(stdfs::file_size(pack)) / (1024 * 1024);
  std::printf("\n| download | median s | best s | MiB sent (most) | bytes ratio | median time ratio |\n"
              "|---|---|---|---|---|---|\n");
  std::printf("| whole, no drop | %.2f | %.2f | %.1f | %.3f | 1.00 |\n", whole.median(), whole.best(),
              whole_bytes / (1024.0 * 1024.0), whole_bytes / (pack_mib * 1024 * 1024));
  std::printf("| resume after a drop at 50 %% | %.2f | %.2f | %.1f | %.3f | %.2f |\n", resumed.median(), resumed.best(),
              resumed_bytes / (1024.0 * 1024.0), resumed_bytes / (pack_mib * 1024 * 1024),
              resumed.median() / whole.median());
  std::printf("target: a drop at 50 %% costs at most 1.1 x the bytes of one whole download; its time includes "
              "the half-second pause before the retry\n");

  std::printf("\n| case | median s | best s | median ratio | best ratio | peak RSS MiB | median s until exit |\n"
              "|---|---|---|---|---|---|---|\n");
  // A case that never ran has no row. The ratios are against curl plus bsdtar, so that row shows
  // 1.00 for itself.
  auto row = [&](const char *name, const Series &s) {
    if (s.secs.empty()) return;
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f |\n", name, s.median(), s.best(),
                s.median() / pipe.median(), s.best() / pipe.best(), s.rss_kib / 1024.0, s.exit_median());
  };
  row("curl -o + bsdtar -x", pipe);
  row("install, empty folder", fresh);
  row("install over instance + worlds", over);
  row("download_modpack (whole command)", command);
  std::printf("times are until the answer (the last line of standard output); the replaced instance is deleted "
              "after it, before the process ends\n"
              "targets: ratio <= 1.0, peak RSS <= 16 MiB and the same for 64 and 512 MiB packs\n");
  // Filled only when a launcher was found, which also keeps the ratio below from dividing by an
  // empty series.
  if (!start.secs.empty())
    std::printf("\n| start | median ms | best ms | peak RSS MiB |\n|---|---|---|---|\n"
                "| minimal curl+OpenSSL program | %.1f | %.1f | %.1f |\n"
                "| invoke get_config | %.1f | %.1f | %.1f |\n"
                "start ratio %.2f median, %.2f best (targets: <= 2.0, peak RSS <= 16 MiB)\n",
                minimal_start.median() * 1000, minimal_start.best() * 1000, minimal_start.rss_kib / 1024.0,
                start.median() * 1000, start.best() * 1000, start.rss_kib / 1024.0,
                start.median() / minimal_start.median(), start.best() / minimal_start.best());
  // Stopped here so that only the server of ranged_rows runs during the next measurements;
  // stop_server then finds nothing left to join.
  server.stop();
  th.join();
  // Updates that move only what changed, at the same pack size.
  int ranged = bench::ranged_rows(dir / "ranged", {target_mb, jars, configs, std::min(rounds, 3)});
  if (!keep) stdfs::remove_all(dir);
  // The exit code is that of the ranged rows; failures in the earlier cases have left before this
  // point.
  return ranged;
}
