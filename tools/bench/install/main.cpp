// Times the full-package install against `curl -o` then `bsdtar -x` on the same
// pack served from loopback, and reports each one's peak resident memory.
//
//   bench_install [--mb N] [--jars N] [--configs N] [--rounds N] [--keep]
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
#include "support/http.hpp"

namespace stdfs = std::filesystem;

namespace {

void put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Streams entries into a zip file; only one entry is in memory at a time.
class PackWriter {
public:
  explicit PackWriter(const stdfs::path &p) : out_(p, std::ios::binary | std::ios::trunc) {}
  void add(const std::string &name, const std::string &data, bool compress) {
    std::string packed = data;
    if (compress) {
      z_stream z{};
      deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      packed.assign(deflateBound(&z, data.size()) + 16, '\0');
      z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef *>(packed.data());
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, Z_FINISH);
      packed.resize(z.total_out);
      deflateEnd(&z);
    }
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), data.size()));
    uint16_t method = compress ? 8 : 0;
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 20);
    put16(h, 0x0800);
    put16(h, method);
    put16(h, 0);
    put16(h, 0x5821);
    put32(h, crc);
    put32(h, static_cast<uint32_t>(packed.size()));
    put32(h, static_cast<uint32_t>(data.size()));
    put16(h, static_cast<uint32_t>(name.size()));
    put16(h, 0);
    h += name;
    put32(central_, 0x02014b50);
    put16(central_, 0x0314);
    put16(central_, 20);
    put16(central_, 0x0800);
    put16(central_, method);
    put16(central_, 0);
    put16(central_, 0x5821);
    put32(central_, crc);
    put32(central_, static_cast<uint32_t>(packed.size()));
    put32(central_, static_cast<uint32_t>(data.size()));
    put16(central_, static_cast<uint32_t>(name.size()));
    put32(central_, 0); // extra and comment lengths
    put32(central_, 0); // disk, internal attributes
    put32(central_, 0100644u << 16);
    put32(central_, static_cast<uint32_t>(offset_));
    central_ += name;
    out_.write(h.data(), static_cast<std::streamsize>(h.size()));
    out_.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    offset_ += h.size() + packed.size();
    count_++;
    bytes_ += data.size();
  }
  void finish() {
    std::string end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, count_);
    put16(end, count_);
    put32(end, static_cast<uint32_t>(central_.size()));
    put32(end, static_cast<uint32_t>(offset_));
    put16(end, 0);
    out_.write(central_.data(), static_cast<std::streamsize>(central_.size()));
    out_.write(end.data(), static_cast<std::streamsize>(end.size()));
    out_.close();
  }
  uint32_t count() const { return count_; }
  uint64_t bytes() const { return bytes_; }

private:
  std::ofstream out_;
  std::string central_;
  uint64_t offset_ = 0;
  uint32_t count_ = 0;
  uint64_t bytes_ = 0;
};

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

struct Run {
  double seconds = 0;
  long peak_rss_kib = 0;
  int status = 0;
};

// Runs argv as a child; wall time and the child's own peak RSS.
Run run_child(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_rss_kib = ru.ru_maxrss;
  r.status = status;
  return r;
}

// --run-steps URL INSTANCE TMP: the steps one by one, each timed.
int steps_mode(int argc, char **argv) {
  if (argc < 5) return 2;
  using clk = std::chrono::steady_clock;
  auto t0 = clk::now();
  stdfs::path zip = stdfs::path(argv[4]) / "steps.zip";
  molvarin::http::Request get;
  get.url = argv[2];
  auto resp = molvarin::http::download(get, zip);
  auto t1 = clk::now();
  auto v = molvarin::modpack::validate_package(zip);
  auto t2 = clk::now();
  stdfs::create_directories(argv[3]);
  auto u = molvarin::modpack::unpack_package(zip, argv[3]);
  auto t3 = clk::now();
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("steps: download %.2f s, validation %.2f s, unpack %.2f s (%s)\n", secs(t0, t1), secs(t1, t2),
              secs(t2, t3), resp.ok() && v.ok() && u.ok() ? "ok" : "failed");
  return 0;
}

int install_mode(int argc, char **argv) {
  // --run-install URL INSTANCE TMP
  if (argc < 5) return 2;
  molvarin::modpack::FullInstallRequest req{argv[2], "bench", "stable", argv[3], argv[4]};
  auto st = molvarin::modpack::install_full_package(req);
  if (!st.ok()) {
    std::cerr << st.error() << "\n";
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 1 && std::string(argv[1]) == "--run-install") return install_mode(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--run-steps") return steps_mode(argc, argv);
  uint64_t target_mb = 512;
  int jars = 3000, configs = 1200, rounds = 2;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::stoll(argv[++i]) : 0; };
    if (a == "--mb")
      target_mb = static_cast<uint64_t>(next());
    else if (a == "--jars")
      jars = static_cast<int>(next());
    else if (a == "--configs")
      configs = static_cast<int>(next());
    else if (a == "--rounds")
      rounds = static_cast<int>(next());
    else if (a == "--keep")
      keep = true;
  }

  char tmpl[] = "/tmp/molvarin-bench-XXXXXX";
  stdfs::path dir = mkdtemp(tmpl);
  stdfs::path pack = dir / "pack.zip";
  std::cout << "work folder: " << dir << std::endl;

  auto gen_start = std::chrono::steady_clock::now();
  {
    PackWriter w(pack);
    std::mt19937_64 rng(12345);
    uint64_t jar_bytes = target_mb * 1024 * 1024;
    uint64_t avg = jar_bytes / static_cast<uint64_t>(jars);
    std::uniform_int_distribution<uint64_t> size_dist(avg / 8, avg * 2 - avg / 8);
    std::string data;
    for (int i = 0; i < jars; i++) {
      data.resize(i == jars - 1 && w.bytes() < jar_bytes ? std::max<uint64_t>(jar_bytes - w.bytes(), 1024)
                                                         : size_dist(rng));
      fill_random(data, rng);
      w.add("mods/mod" + std::to_string(i) + ".jar", data, true);
    }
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

  httplib::Server server;
  server.Get("/pack.zip", [&](const httplib::Request &, httplib::Response &res) {
    auto size = stdfs::file_size(pack);
    auto file = std::make_shared<std::ifstream>(pack, std::ios::binary);
    res.set_content_provider(size, "application/zip", [file](size_t offset, size_t length, httplib::DataSink &sink) {
      std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
      file->seekg(static_cast<std::streamoff>(offset));
      file->read(buf.data(), static_cast<std::streamsize>(buf.size()));
      sink.write(buf.data(), static_cast<size_t>(file->gcount()));
      return true;
    });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread th([&] { server.listen_after_bind(); });
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pack.zip";
  std::string self = stdfs::read_symlink("/proc/self/exe").string();

  double best_install = 1e9, best_pipeline = 1e9;
  long rss_install = 0, rss_curl = 0, rss_bsdtar = 0;
  for (int r = 0; r < rounds; r++) {
    stdfs::remove_all(dir / "curl.zip");
    stdfs::remove_all(dir / "bsdtar-out");
    stdfs::create_directories(dir / "bsdtar-out");
    Run c = run_child({"curl", "-s", "-o", (dir / "curl.zip").string(), url});
    Run b = run_child({"bsdtar", "-x", "-f", (dir / "curl.zip").string(), "-C", (dir / "bsdtar-out").string()});
    if (c.status != 0 || b.status != 0) {
      std::cerr << "pipeline failed\n";
      return 1;
    }
    stdfs::remove_all(dir / "instance");
    stdfs::remove_all(dir / "tmp");
    stdfs::create_directories(dir / "tmp");
    Run i = run_child({self, "--run-install", url, (dir / "instance").string(), (dir / "tmp").string()});
    if (i.status != 0) {
      std::cerr << "install failed\n";
      return 1;
    }
    stdfs::remove_all(dir / "instance");
    run_child({self, "--run-steps", url, (dir / "instance").string(), (dir / "tmp").string()});
    stdfs::remove(dir / "tmp" / "steps.zip");
    double pipeline = c.seconds + b.seconds;
    std::printf("round %d: install %.2f s (peak RSS %.1f MiB) | curl %.2f s (%.1f MiB) + bsdtar %.2f s (%.1f MiB) = "
                "%.2f s | ratio %.2f\n",
                r + 1, i.seconds, i.peak_rss_kib / 1024.0, c.seconds, c.peak_rss_kib / 1024.0, b.seconds,
                b.peak_rss_kib / 1024.0, pipeline, i.seconds / pipeline);
    best_install = std::min(best_install, i.seconds);
    best_pipeline = std::min(best_pipeline, pipeline);
    rss_install = std::max(rss_install, i.peak_rss_kib);
    rss_curl = std::max(rss_curl, c.peak_rss_kib);
    rss_bsdtar = std::max(rss_bsdtar, b.peak_rss_kib);
  }
  std::printf("best: install %.2f s, curl+bsdtar %.2f s, ratio %.2f (target <= 1.5)\n", best_install, best_pipeline,
              best_install / best_pipeline);
  std::printf("peak RSS: install %.1f MiB (target <= 64), curl %.1f MiB, bsdtar %.1f MiB\n", rss_install / 1024.0,
              rss_curl / 1024.0, rss_bsdtar / 1024.0);
  server.stop();
  th.join();
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
