// fake-community: the molvarin community on loopback, for demos and tests.
// Serves a distribution storage, the community site, an Adoptium-like Java
// download API, the sign-in services (identity.cpp) and a game server status
// responder on 127.0.0.1, with content
// built at start-up in a temporary folder that is removed at exit. Prints one
// ready line with the MOLVARIN_* assignments to use, then runs until SIGINT /
// SIGTERM (or, with --until-stdin-closes, until standard input ends).
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "content.hpp"
#include "game_files.hpp"
#include "game_server.hpp"
#include "identity.hpp"
#include "pictures.hpp"
#include "web_app.hpp"

namespace stdfs = std::filesystem;

namespace {

// Filled by parse and only read by run; each initial value is what applies when its flag is
// absent.
struct Options {
  int port = 0; // first of four consecutive ports; 0 lets the system choose each
  bool until_stdin_closes = false;
  bool quiet = false;
  std::string launcher_version = FAKE_COMMUNITY_LAUNCHER_VERSION;
  std::string windows_java; // the file whose bytes are java.exe of the Windows runtimes
};

const char *kUsage = R"(usage: fake-community [--port N] [--until-stdin-closes] [--quiet] [--launcher-version V]
                      [--windows-java FILE]
  --port N               storage on N, community site on N+1, Java API on N+2, game server on N+3
                         (default: ports chosen by the system)
  --until-stdin-closes   also stop when standard input reaches its end
  --quiet                no request log on standard error
  --launcher-version V   launcher version announced by the update manifest (default: this build's)
  --windows-java FILE    the Windows program served as bin/java.exe of the Windows runtimes
                         (default: none, a text Windows refuses to start)
)";

// Walks the arguments once; a repeated flag keeps its last value. A flag that needs a value tests
// i + 1 < argc first, so "--port" as the last argument matches no branch and ends in the final
// else, like an unknown word.
bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char *end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      // The three servers after the first take v + 1 to v + 3, so 65532 is the highest start that
      // stays within 65535. A non-zero *end rejects trailing text such as "80x".
      if (!end || *end || v < 0 || v > 65532) return false;
      o.port = static_cast<int>(v);
    } else if (a == "--launcher-version" && i + 1 < argc) {
      o.launcher_version = argv[++i];
    } else if (a == "--windows-java" && i + 1 < argc) {
      o.windows_java = argv[++i];
    } else if (a == "--until-stdin-closes") {
      o.until_stdin_closes = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else {
      return false;
    }
  }
  return true;
}

// Owns the temporary folder for the length of run. If the constructor throws, the destructor does
// not run, so remove_all never sees a path that was not set.
struct TempDir {
  stdfs::path path;
  TempDir() {
    std::string templ = (stdfs::temp_directory_path() / "molvarin-fake-community-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable buffer, and
    // templ may be copied to path only afterwards.
    if (!::mkdtemp(templ.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path = templ;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process if another exception were already unwinding.
    stdfs::remove_all(path, ec);
  }
};

// Returns the port in use, or -1 on failure. It only binds: run needs the port numbers for its
// content long before the servers start to listen.
int bind(httplib::Server &s, int port) {
  if (port == 0) return s.bind_to_any_port("127.0.0.1");
  return s.bind_to_port("127.0.0.1", port) ? port : -1;
}

void log_requests(httplib::Server &s, const std::string &name, bool quiet) {
  if (quiet) return;
  // The name is captured by value because the logger outlives this call and the string behind the
  // reference.
  s.set_logger([name](const httplib::Request &req, const httplib::Response &res) {
    std::cerr << name << ": " << req.method << " " << req.target << " -> " << res.status << "\n";
  });
}

void reply_json(httplib::Response &res, const fake::ordered_json &v, int status = 200) {
  res.status = status;
  res.set_content(v.dump(), "application/json; charset=utf-8");
}

// The case of the parameter does not matter, and a missing one reads as an empty string and gives
// false. The lambda takes unsigned char because toupper is undefined for negative values.
bool ascending(const httplib::Request &req) {
  std::string order = req.get_param_value("order");
  std::transform(order.begin(), order.end(), order.begin(), [](unsigned char c) { return std::toupper(c); });
  return order == "ASC";
}

void community_routes(httplib::Server &s, std::chrono::system_clock::time_point started) {
  s.Get("/fetch/news-data", [](const httplib::Request &req, httplib::Response &res) {
    size_t limit = 10;
    if (req.has_param("limit")) {
      try {
        // Keeps the limit within 1 to 100: "0" becomes 1 and "500" becomes 100. Text that does not
        // start with a number makes stoul throw and is answered with 400.
        limit = std::clamp<size_t>(std::stoul(req.get_param_value("limit")), 1, 100);
      } catch (...) { return reply_json(res, {{"error", "limit must be a number"}}, 400); }
    }
    reply_json(res, fake::news_reply(req.get_param_value("q"), limit, ascending(req)));
  });
  s.Get("/fetch/chat-log", [started](const httplib::Request &req, httplib::Response &res) {
    std::string source = req.get_param_value("source");
    if (source != "main" && source != "test" && source != "event")
      return reply_json(res, {{"error", "unknown source"}}, 400);
    reply_json(res, fake::chat_reply(source, ascending(req), started));
  });
  s.Get("/", [](const httplib::Request &, httplib::Response &res) {
    res.set_content("<!doctype html><meta charset=utf-8><title>molvarin (demo)</title>"
                    "<h1>molvarin demo community</h1><p>This site runs on your own machine for the launcher demo.</p>",
                    "text/html; charset=utf-8");
  });
}

void java_routes(httplib::Server &s, const stdfs::path &root) {
  // The redirect below points into this mount, so both must use the same root.
  s.set_mount_point("/downloads", root.string());
  // The captures are Java version, system and architecture; the architecture is matched but does
  // not affect the file name. For example, 17 with linux gives OpenJDK17U-jre.tar.gz, and 17 with
  // windows gives OpenJDK17U-jre-windows.zip.
  s.Get(R"(/v3/binary/latest/(\d+)/ga/([a-z]+)/([a-z0-9_]+)/jre/hotspot/normal/eclipse)",
        [root](const httplib::Request &req, httplib::Response &res) {
          // Windows runtimes come as zip, the others as tar.gz.
          std::string name = "OpenJDK" + std::string(req.matches[1]) +
                             (req.matches[2] == "windows" ? "U-jre-windows.zip" : "U-jre.tar.gz");
          // Checked before redirecting, so a version without an archive gets the JSON error here
          // and not a redirect to a missing file.
          if (!stdfs::exists(root / name))
            return reply_json(res, {{"errorMessage", "No releases match the request"}}, 404);
          // Like the real API: a redirect to the archive.
          res.set_redirect("/downloads/" + name, 307);
        });
}

// The addresses the pages show: one game server answers for every channel.
std::string page_exports(const std::string &community, const std::string &server) {
  // Every assignment starts with a space and the result ends with one, because run prints this
  // string directly between its neighbours on the ready line.
  std::string out;
  for (const char *name : {"DEFAULT_SERVER", "BETA_SERVER", "EVENT_SERVER"})
    out += std::string(" MOLVARIN_") + name + "=" + server;
  out += " MOLVARIN_MAP_URL=" + community + "/map/main/";
  out += " MOLVARIN_TEST_MAP_URL=" + community + "/map/test/";
  out += " MOLVARIN_SECONDARY_MAP_URL=" + community + "/map";
  out += " MOLVARIN_AVATAR_URL=" + community + "/avatar";
  out += " MOLVARIN_SOCIAL_URL=" + community + "/social";
  out += " MOLVARIN_VIDEO_URL=" + community + "/video";
  return out + " ";
}

std::string status_json() {
  // The JSON library turns a list of pairs that start with a string into an object, and other
  // lists into arrays; hence the extra braces around the players in "sample". Keep "online" in
  // step with the number of players listed there.
  fake::ordered_json status = {
      {"version", {{"name", "1.20.1"}, {"protocol", 763}}},
      {"players",
       {{"max", 40},
        {"online", 3},
        {"sample",
         {{{"name", "yukimi"}, {"id", "5f1c3a2e-8d4b-4c7a-9e21-0b6f4d2a7c11"}},
          {{"name", "tanuki_dev"}, {"id", "a3b2c1d0-1e2f-4a5b-8c7d-6e5f4a3b2c1d"}},
          {{"name", "Steve_molv"}, {"id", "0e9d8c7b-6a5f-4e3d-9c2b-1a0f9e8d7c6b"}}}}}},
      {"description", {{"text", "molvarin demo server (loopback)"}}},
      {"enforcesSecureChat", false},
  };
  return status.dump();
}

// The order matters: ports are bound first because the content contains the addresses, then the
// files are built, the routes added, the threads started and the ready line printed. tmp is
// declared first, so it is destroyed last, after the servers that read from it, and early returns
// remove the folder too.
int run(const Options &o) {
  TempDir tmp;
  auto started = std::chrono::system_clock::now();
  httplib::Server storage, community, java;
  int storage_port = bind(storage, o.port);
  // Zero must stay zero here: adding 1 would ask for port 1 instead of a free one. With --port
  // 9000 the servers get 9000, 9001 and 9002, and the game server 9003.
  int community_port = bind(community, o.port ? o.port + 1 : 0);
  int java_port = bind(java, o.port ? o.port + 2 : 0);
  if (storage_port <= 0 || community_port <= 0 || java_port <= 0) {
    std::cerr << "fake-community: cannot listen on 127.0.0.1" << (o.port ? " ports from " + std::to_string(o.port) : "")
              << "\n";
    return 1;
  }
  fake::GameServer game(o.port ? o.port + 3 : 0, status_json());

  auto base = [](int port) { return "http://127.0.0.1:" + std::to_string(port); };
  fake::Addresses at{base(storage_port), base(community_port), base(java_port)};
  auto versions = fake::build_storage(tmp.path / "storage", at, o.launcher_version);
  std::string windows_java;
  // Without the option the string stays empty and goes to build_java_runtimes like that. With it,
  // an empty result is an error, so a bad file cannot pass for the default.
  if (!o.windows_java.empty()) {
    std::ifstream in(o.windows_java, std::ios::binary);
    windows_java.assign(std::istreambuf_iterator<char>(in), {});
    // A file that does not open leaves the stream failed and is reported here; an empty file
    // leaves it good and is caught by the next check.
    if (!in.good() && !in.eof()) {
      std::cerr << "fake-community: cannot read " << o.windows_java << "\n";
      return 1;
    }
    if (windows_java.empty()) {
      std::cerr << "fake-community: " << o.windows_java << " is empty or missing\n";
      return 1;
    }
  }
  fake::build_java_runtimes(tmp.path / "java", {8, 11, 17, 21, 25}, windows_java);

  std::string game_env = fake::add_game_files(storage, tmp.path / "game", at.storage, tmp.path / "storage");
  {
    // The web application's picture of the demo user.
    stdfs::create_directories(tmp.path / "storage" / "avatars");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // any server can hand it out.
    std::ofstream(tmp.path / "storage" / "avatars" / "demo-user.png", std::ios::binary)
        << fake::head_png("web-4242", 72);
  }
  // A mount point is accepted only if its folder already exists, so this has to come after
  // build_storage, just as java_routes comes after build_java_runtimes.
  storage.set_mount_point("/", (tmp.path / "storage").string());
  community_routes(community, started);
  fake::web_app_routes(community); // the web application shares the community site's server
  fake::picture_routes(community); // web maps, player heads, the pack's logo, the link pages
  std::string identity_exports = fake::identity_routes(community, at.community);
  java_routes(java, tmp.path / "java");
  log_requests(storage, "storage", o.quiet);
  log_requests(community, "community", o.quiet);
  log_requests(java, "java", o.quiet);

  std::vector<std::thread> threads;
  // Each thread blocks in listen_after_bind until stop is called. The lambda copies the pointer
  // because s changes with each turn of the loop.
  for (auto *s : {&storage, &community, &java})
    threads.emplace_back([s] { s->listen_after_bind(); });
  game.start();
  // Holds back the ready line until all three servers run, so whoever reads it can connect at
  // once.
  for (auto *s : {&storage, &community, &java})
    while (!s->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Messages for people go to standard error, which leaves standard output to the ready line
  // alone.
  std::cerr << "fake-community: serving modpack stable " << versions["stable"].get<std::string>() << ", beta "
            << versions["beta"].get<std::string>() << ", event " << versions["event"].get<std::string>() << " from "
            << tmp.path.string() << "\n";
  // The closing endl flushes; on a pipe the line could otherwise stay buffered while this thread
  // waits in sigwait.
  std::cout << "fake-community ready " << at.storage << " MOLVARIN_STORAGE_URL=" << at.storage
            << " MOLVARIN_COMMUNITY_URL=" << at.community << " MOLVARIN_WEBAPP_URL=" << at.community
            << " MOLVARIN_ADOPTIUM_URL=" << at.java
            << page_exports(at.community, "127.0.0.1:" + std::to_string(game.port())) << game_env << identity_exports
            << std::endl;

  if (o.until_stdin_closes) {
    // Discards input until read returns 0 or an error, then raises SIGTERM so that this way of
    // stopping shares the sigwait path below. The thread is detached because it may still be
    // blocked in read when a signal ends run, and it captures nothing, so it cannot touch run's
    // locals.
    std::thread([] {
      char buf[256];
      while (::read(0, buf, sizeof buf) > 0) {}
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }

  // Must name the same signals that main blocks: an unblocked one would end the process by
  // default, leaving the temporary folder behind.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&set, sig);
  int sig = 0;
  // A signal that arrives during start-up stays pending and is taken here, so it takes effect once
  // the servers are up.
  sigwait(&set, &sig);

  // stop makes listen_after_bind return, so it has to come before the joins, and the joins before
  // the servers go out of scope.
  for (auto *s : {&storage, &community, &java})
    s->stop();
  for (auto &t : threads)
    t.join();
  game.stop();
  std::cerr << "fake-community: stopped (" << strsignal(sig) << ")\n";
  return 0;
}

} // namespace

// Exits with 2 for bad arguments, 1 for a failed start and 0 after a stop by signal.
int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << kUsage;
    return 2;
  }
  // Every thread inherits the mask; the main thread collects the signals.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Catching here guarantees that the stack unwinds, so TempDir removes its folder when run
  // throws.
  try {
    return run(o);
  } catch (const std::exception &e) {
    std::cerr << "fake-community: " << e.what() << "\n";
    return 1;
  }
}
