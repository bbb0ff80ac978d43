/*
 * Measures how much an update saves by fetching only the changed parts of a pack, compared with a
 * whole install. It writes a base pack and two changed ones, and serves one of them at a time from
 * a loopback server that counts body bytes. Each round installs the base pack afresh before every
 * update, then repairs the instance the last update left. The server's pack and range setting are
 * switched between steps, so the steps must run one after another. The medians and byte counts end
 * up in a table next to their targets.
 */
#include "ranged_rows.hpp"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "modpack/full_install.hpp"
#include "modpack/install_swap.hpp"
#include "modpack/ranged_install.hpp"
#include "modpack/repair.hpp"
#include "zip_writer/zip_writer.hpp"

namespace bench {

namespace stdfs = std::filesystem;

namespace {

// The sizes shared by the three packs; using one layout for them keeps names and jar sizes equal,
// so only content differs.
struct Layout {
  int jars, configs;
  uint64_t jar_bytes;
};

// Entry i's content: the same for the same seed, another for a changed entry.
std::string content(size_t bytes, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(bytes, '\0');
  // Fills whole groups of eight bytes; a rest of up to seven stays zero, as with bytes 16 to 19 of
  // 20.
  for (size_t i = 0; i + 8 <= s.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

// Writes the pack; entries in `changed` (by index) and the big mod (when
// big_changed) get other content. Returns the compressed bytes of the changed entries.
uint64_t write_pack(const stdfs::path &p, const Layout &l, const std::set<int> &changed, bool big_changed) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  molvarin::zip::Writer zip(out);
  uint64_t changed_bytes = 0;
  // Numbers the jars first and the configs after them: with 3000 jars, config 0 is index 3000. The
  // big mod has no index and is switched by its own flag.
  int index = 0;
  auto add = [&](const std::string &name, std::string data, bool compress, bool is_changed) {
    molvarin::zip::NewEntry e;
    e.name = name;
    e.data = std::move(data);
    e.method = compress ? 8 : 0;
    e.level = 1;
    e.flags = 0x0800;
    e.mode = 0100644;
    // The difference in offset covers the entry's header and data as written. The directory at the
    // end is not in it and is added to the target separately.
    uint64_t before = zip.offset();
    if (!zip.add(e).ok()) std::exit(1);
    if (is_changed) changed_bytes += zip.offset() - before;
  };
  add("mods/big-mod.jar", content(20 << 20, big_changed ? 999999 : 1), false, big_changed);
  for (int j = 0; j < l.jars; j++, index++) {
    bool c = changed.count(index) != 0;
    // The index is part of the seed, so jars differ from each other, and a changed one draws from
    // another seed: jar 5 uses 15, or 500015 when changed. The size stays the same.
    add("mods/mod-" + std::to_string(j) + ".jar", content(l.jar_bytes, (c ? 500000 : 0) + index + 10), false, c);
  }
  for (int k = 0; k < l.configs; k++, index++) {
    bool c = changed.count(index) != 0;
    std::string text = "# config " + std::to_string(k) + (c ? " changed" : "") + "\n";
    text += std::string(512, 'a' + k % 26);
    add("config/mod-" + std::to_string(k) + ".toml", text, true, c);
  }
  if (!zip.finish().ok()) std::exit(1);
  return changed_bytes;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int ranged_rows(const stdfs::path &dir, const RangedOptions &o) {
  stdfs::create_directories(dir / "tmp");
  Layout l{o.jars, o.configs, 0};
  uint64_t budget = o.mb * 1024 * 1024;
  // The big mod's 20 MiB come off the budget first: 512 MiB and 3000 jars leave 171966 bytes a
  // jar. A budget of 20 MiB or less gives 4096 bytes each; configs come on top.
  l.jar_bytes = budget > (20u << 20) ? (budget - (20u << 20)) / static_cast<uint64_t>(o.jars) : 4096;
  const int entries = 1 + o.jars + o.configs;
  std::set<int> five;
  std::mt19937 pick(7);
  // The set drops repeated picks, so the loop runs until enough different indexes are in it. For
  // 3000 jars and 1200 configs that is 4201 / 20 = 210. The fixed seed picks the same entries on
  // each run.
  while (static_cast<int>(five.size()) < entries / 20)
    five.insert(static_cast<int>(pick() % static_cast<unsigned>(o.jars + o.configs)));

  stdfs::path base_pack = dir / "v1.zip", five_pack = dir / "v2-five.zip", big_pack = dir / "v2-big.zip";
  write_pack(base_pack, l, {}, false);
  uint64_t five_changed = write_pack(five_pack, l, five, false);
  uint64_t big_changed = write_pack(big_pack, l, {}, true);

  // Serves one of the packs, counting the body bytes sent; honours ranges.
  std::atomic<uint64_t> sent{0};
  stdfs::path serving = base_pack;
  std::mutex mu;
  bool ranges = true;
  httplib::Server server;
  server.Get("/pack.zip", [&](const httplib::Request &req, httplib::Response &res) {
    stdfs::path file;
    {
      // Copies the path under the lock, so a reply keeps to one pack from its size to its last
      // byte.
      std::lock_guard lock(mu);
      file = serving;
    }
    if (!ranges && req.has_header("Range")) const_cast<httplib::Request &>(req).ranges.clear();
    auto size = stdfs::file_size(file);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(size, "application/zip", [in, &sent](size_t off, size_t len, httplib::DataSink &sink) {
      std::vector<char> buf(std::min<size_t>(len, 256 * 1024));
      in->seekg(static_cast<std::streamoff>(off));
      in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
      sink.write(buf.data(), static_cast<size_t>(in->gcount()));
      // Counts what was read and passed on as body; headers are not included.
      sent += static_cast<uint64_t>(in->gcount());
      return true;
    });
  });
  // As servers that serve ranges do: a reply's headers and body are not held back for each other.
  server.set_tcp_nodelay(true);
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread th([&] { server.listen_after_bind(); });
  while (!server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pack.zip";
  stdfs::path instance = dir / "instance";
  auto serve = [&](const stdfs::path &p, bool with_ranges) {
    std::lock_guard lock(mu);
    serving = p;
    ranges = with_ranges;
  };
  // Puts the instance back to the base pack, since each update changes it. Trash and pending
  // writes are cleared here so that the timed step does not pay for them.
  auto fresh_instance = [&] {
    stdfs::remove_all(instance);
    serve(base_pack, false);
    if (!molvarin::modpack::install_full_package({url, "1", "stable", instance, dir / "tmp"}).ok()) std::exit(1);
    (void)molvarin::modpack::sweep_trash(instance);
    ::sync();
  };

  struct Row {
    const char *name;
    std::vector<double> secs;
    uint64_t bytes = 0;
    uint64_t target = 0; // bytes at most
  };
  // The base for the bytes ratio of all rows, whichever pack a row was served.
  uint64_t pack_bytes = stdfs::file_size(five_pack);
  Row whole{"whole install over the instance (5 % changed)", {}, 0, 0};
  Row five_row{"ranged update, 5 % of the entries changed", {}, 0, 0};
  Row big_row{"ranged update, one 20 MiB mod changed", {}, 0, 0};
  Row repair_row{"repair of an intact instance", {}, 0, 0};
  uint64_t dir_bytes = 0;
  for (int r = 0; r < o.rounds; r++) {
    fresh_instance();
    serve(five_pack, false);
    // Reset after fresh_instance, whose own download is counted too.
    sent = 0;
    auto t = std::chrono::steady_clock::now();
    if (!molvarin::modpack::install_full_package({url, "2", "stable", instance, dir / "tmp"}).ok()) return 1;
    // Taken before the sweep, so deleting the replaced instance is not timed.
    whole.secs.push_back(since(t));
    whole.bytes = sent;
    (void)molvarin::modpack::sweep_trash(instance);

    // The order matters: the big-mod update comes last, and the repair below checks the instance
    // it leaves against that same pack.
    for (auto [row, pack, changed] :
         {std::tuple{&five_row, five_pack, five_changed}, std::tuple{&big_row, big_pack, big_changed}}) {
      fresh_instance();
      serve(pack, true);
      sent = 0;
      molvarin::modpack::RangedStats stats;
      t = std::chrono::steady_clock::now();
      auto st = molvarin::modpack::try_ranged_install({url, "2", "stable", instance, dir / "tmp"}, &stats);
      row->secs.push_back(since(t));
      // An empty result means that the ranged way was not taken. This counts as a failure, because
      // the row would otherwise have nothing to show.
      if (!st || !st->ok()) {
        std::cerr << "ranged update did not run: " << (st ? st->error() : "fell back") << "\n";
        return 1;
      }
      row->bytes = sent;
      (void)molvarin::modpack::sweep_trash(instance);
      // The directory is what the tail and directory requests brought beyond the entries.
      dir_bytes = stats.received > stats.fetched_bytes ? stats.received - stats.fetched_bytes : 0;
      // Allows the changed entries, the directory and 2 % of the pack: for 500 MiB the last part
      // is 10 MiB.
      row->target = changed + dir_bytes + pack_bytes / 50;
    }

    ::sync();
    serve(big_pack, true);
    sent = 0;
    t = std::chrono::steady_clock::now();
    auto rep = molvarin::modpack::repair_instance({url, instance, dir / "tmp" / "verify.ranges"});
    repair_row.secs.push_back(since(t));
    // The instance already matches the pack, so any repaired file means that the check judged
    // intact files wrongly.
    if (!rep.ok() || rep->repaired != 0) {
      std::cerr << "repair failed: " << (rep.ok() ? "repaired files" : rep.error()) << "\n";
      return 1;
    }
    repair_row.bytes = sent;
    // Nothing needs fetching but the directory, whose size is the one measured in the update just
    // before.
    repair_row.target = dir_bytes + pack_bytes / 50;
  }
  server.stop();
  th.join();

  // The whole install is the base for the time ratios, so its own row shows 1.000.
  double w = median(whole.secs);
  std::printf("\n%d entries, %.1f MiB pack, %d rounds\n", entries, pack_bytes / (1024.0 * 1024.0), o.rounds);
  std::printf("| case | median s | time ratio | MiB sent | bytes ratio | target MiB (changed + directory + 2 %%) |\n"
              "|---|---|---|---|---|---|\n");
  // The target is cut to six characters, so 12.345678 prints as 12.345; a row without a target
  // shows a dash.
  for (const Row *row : {&whole, &five_row, &big_row, &repair_row})
    std::printf("| %s | %.3f | %.3f | %.2f | %.4f | %s |\n", row->name, median(row->secs), median(row->secs) / w,
                row->bytes / (1024.0 * 1024.0), static_cast<double>(row->bytes) / pack_bytes,
                row->target ? std::to_string(row->target / (1024.0 * 1024.0)).substr(0, 6).c_str() : "-");
  std::printf("targets: bytes at most the target column; time ratio at most 0.15 for the 5 %% case; the repair "
              "within 1 s\n");
  // Targets are printed, not enforced: 0 means that the steps ran, not that they were fast or
  // small enough.
  return 0;
}

} // namespace bench
