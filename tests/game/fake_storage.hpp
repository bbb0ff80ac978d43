// A loopback distribution storage, Adoptium API and Fabric Maven in one
// server: channel manifests, files by name, runtime archives per version.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "support/json/json.hpp"
#include "testing/loopback_server.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {

// Serves what the tests publish and records what was asked for. Handlers run on the server's
// threads while tests call the setters and counters, so mu_ guards the maps, the hold flag and the
// list of runtime requests. Unknown manifests and files get a 404 with an HTML body, like an error
// page from a real server.
class FakeStorage {
public:
  FakeStorage() {
    server.server.Get(R"(/modpacks/molvarin-launcher/(manifest|manifest-beta|manifest-event)/manifest.json)",
                      [this](const httplib::Request &req, httplib::Response &res) {
                        std::unique_lock lock(mu_);
                        // Counted before the wait, so a test can tell from manifest_hits() that a
                        // request has arrived and is being held.
                        hits_[req.path]++;
                        // Waiting gives up the mutex, so other requests and the setters still work
                        // while manifests are held.
                        gate_.wait(lock, [&] { return !hold_manifests_; });
                        auto it = manifests_.find(req.matches[1]);
                        if (it == manifests_.end()) {
                          res.status = 404;
                          res.set_content("<html>Not Found</html>", "text/html");
                          return;
                        }
                        res.set_content(it->second, "application/json");
                      });
    server.server.Get(R"(/files/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard lock(mu_);
      // Missing files are counted too, under the full path with /files/ in front.
      hits_[req.path]++;
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("<html>Not Found</html>", "text/html");
        return;
      }
      if (auto drip = drips_.find(req.matches[1]); drip != drips_.end()) {
        // A few bytes every quarter second, until the client gives up or the server stops.
        size_t step = std::max<size_t>(1, drip->second / 4);
        // Stays the same as long as the file's size does, so a client can tell that a partial
        // download still belongs to this file.
        res.set_header("ETag", "\"drip-" + std::to_string(it->second.size()) + "\"");
        // The provider runs after this handler has returned and released the mutex, so it holds
        // its own copy of the bytes and reads just the atomic flag from the object.
        res.set_content_provider(
            it->second.size(), "application/octet-stream",
            [this, body = it->second, step](size_t offset, size_t length, httplib::DataSink &sink) {
              std::this_thread::sleep_for(std::chrono::milliseconds(250));
              if (stopping_) return false;
              // Limited to the length still wanted, so the last piece does not run past the end.
              return sink.write(body.data() + offset, std::min(step, length));
            });
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server.server.Get(R"(/v3/binary/latest/(\d+)/ga/linux/(x64|aarch64)/jre/hotspot/normal/eclipse)",
                      [this](const httplib::Request &req, httplib::Response &res) {
                        std::string n = req.matches[1];
                        std::lock_guard lock(mu_);
                        jre_requests_.push_back(std::stoi(n));
                        // Built on the first request for a version and reused afterwards. For 17
                        // the archive reports 17.0.1 and unpacks to jdk-17-jre, the folder that
                        // the tests expect in the Java path.
                        if (!runtimes_.count(n)) runtimes_[n] = runtime_archive(n + ".0.1", "jdk-" + n + "-jre");
                        res.set_content(runtimes_[n], "application/x-gzip");
                      });
    server.server.Get("/net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar",
                      [this](const httplib::Request &req, httplib::Response &res) {
                        std::lock_guard lock(mu_);
                        hits_[req.path]++;
                        res.set_content(fabric_jar(), "application/java-archive");
                      });
    // Started after all routes are registered; the address is known only from here on.
    base = server.start();
  }

  ~FakeStorage() {
    // Dripping transfers see this at their next quarter second, and the release below wakes held
    // manifest requests, so neither keeps a server thread waiting at the end.
    stopping_ = true;
    hold_manifests(false);
  }

  // channel: "manifest", "manifest-beta" or "manifest-event".
  void set_manifest(const std::string &folder, const json &m) {
    std::lock_guard lock(mu_);
    manifests_[folder] = m.dump();
  }
  // Replaces the bytes of an existing name, while its request count and any drip rate stay as they
  // were.
  void set_file(const std::string &name, std::string bytes) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(bytes);
  }
  // The file is sent at about this many bytes a second.
  void drip_file(const std::string &name, size_t bytes_per_second) {
    std::lock_guard lock(mu_);
    drips_[name] = bytes_per_second;
  }
  std::string file_url(const std::string &name) const { return base + "/files/" + name; }
  int hits(const std::string &path) {
    std::lock_guard lock(mu_);
    // A path that was never requested is added with a count of 0, which is why this method is not
    // const.
    return hits_[path];
  }
  std::vector<int> jre_requests() {
    std::lock_guard lock(mu_);
    return jre_requests_;
  }
  // Manifest requests wait while held.
  void hold_manifests(bool hold) {
    {
      std::lock_guard lock(mu_);
      hold_manifests_ = hold;
    }
    // Notified after the lock is released, so a woken handler can take the mutex straight away.
    gate_.notify_all();
  }
  int manifest_hits() {
    std::lock_guard lock(mu_);
    int n = 0;
    // Adds up the manifest requests of all channels, including those still held.
    for (auto &[k, v] : hits_)
      if (k.find("/manifest.json") != std::string::npos) n += v;
    return n;
  }

  static const std::string &fabric_jar() {
    // Built once on first use and shared by all FakeStorage objects in the process.
    static std::string jar = fabric_installer_jar();
    return jar;
  }

  LoopbackServer server;
  std::string base;

private:
  std::mutex mu_;
  std::condition_variable gate_;
  bool hold_manifests_ = false;
  std::map<std::string, std::string> manifests_, files_, runtimes_;
  std::map<std::string, int> hits_;
  std::map<std::string, size_t> drips_;
  // Atomic because the drip provider reads it without holding mu_.
  std::atomic<bool> stopping_{false};
  std::vector<int> jre_requests_;
};

// A full package: mods/pack-<version>.jar and config/pack.toml.
inline std::string full_package(const std::string &version) {
  return build_zip({zfile("mods/pack-" + version + ".jar", "jar " + version), zfile("config/pack.toml", version)});
}

} // namespace molvarin::testing
