/*
 * Runs gnome-keyring-daemon on its own session bus inside a folder the caller gives, and handles
 * sign-in items through child processes. The constructor's order matters: folders, bus, bus
 * address into env_, then the daemon, as each step needs the one before. The item methods hand the
 * same env_ to secret-tool, so they reach this bus. restart_unlocked() replaces the daemon while
 * the bus and folders stay.
 */
#include "testing/private_keyring.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process/process.hpp"

namespace molvarin::testing {

namespace {

// Drops dashes and lowers the case, so "AB-12" and "ab12" both become "ab12" and name the same
// item.
std::string uuid_attribute(const std::string &uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// secret-tool (libsecret) in a child process: this process never opens a
// session bus connection, which GLib would keep for its whole life.
RunResult secret_tool(const EnvChanges &env, const std::string &action, const std::string &uuid, bool unlock = true,
                      const std::string &secret = "") {
  std::vector<std::string> args = {action};
  if (action == "store") args.push_back("--label=molvarin！Launcher (Microsoft sign-in)");
  // All matches are asked for, so that signin_item() can notice a duplicate.
  if (action == "search") args.insert(args.end(), {"--all"});
  if (action == "search" && unlock) args.insert(args.end(), {"--unlock"});
  // Store, search and clear share these attributes; if they differed between actions, a stored
  // item would not be found again.
  args.insert(args.end(), {"xdg:schema", "com.molvarin.launcher.MicrosoftSignin", "application",
                           "com.molvarin.launcher", "uuid", uuid_attribute(uuid)});
  // The secret travels on standard input, so it does not show in the process list.
  return run_process("/usr/bin/secret-tool", args, env, secret);
}

void stop(pid_t pid) {
  // kill() reads 0 and -1 as whole groups of processes, so a daemon that was not started must end
  // here.
  if (pid <= 0) return;
  ::kill(pid, SIGCONT); // a paused daemon could not end
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

} // namespace

PrivateKeyring::PrivateKeyring(const std::filesystem::path &dir, Start start) {
  for (const char *sub : {"home", "data", "config", "run"})
    std::filesystem::create_directories(dir / sub);
  // The XDG rules want the runtime folder open to its owner alone (0700).
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  env_ = {{"HOME", (dir / "home").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_RUNTIME_DIR", (dir / "run").string()}};
  bus_ = std::make_unique<SessionBus>(env_changes());
  // The address is known only once the bus exists, and must be in env_ before start() copies it
  // for the daemon.
  env_["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  this->start(start);
}

void PrivateKeyring::start(Start start) {
  platform::LaunchOptions req;
  std::vector<std::string> args{"--foreground", "--components=secrets"};
  if (start == Start::Unlocked) args.push_back("--unlock");
  req.search_path = true;
  req.environment = child_environment(env_changes());
  req.in = platform::StdStream::Pipe;
  req.out = req.err = platform::StdStream::Null;
  auto child = platform::launch_process("gnome-keyring-daemon", args, req);
  if (!child.ok()) throw std::runtime_error("could not start gnome-keyring-daemon: " + child.error());
  daemon_ = child->pid;
  if (start == Start::Unlocked) {
    const std::string password = "molvarin-test-keyring";
    if (::write(child->in.get(), password.data(), password.size()) != static_cast<ssize_t>(password.size()))
      throw std::runtime_error("could not hand the keyring its password");
  }
  // The password has no line end; closing the pipe is what marks its end for the daemon.
  child->in.reset();
  // A bound for a daemon that never comes up, not a guess at how long it takes.
  for (int i = 0; i < 200 && !bus_->has_owner("org.freedesktop.secrets"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 200 rounds of 50 ms make about 10 seconds; asking once more tells success from running out of
  // rounds.
  if (!bus_->has_owner("org.freedesktop.secrets")) throw std::runtime_error("gnome-keyring-daemon did not come up");
}

PrivateKeyring::~PrivateKeyring() {
  stop(daemon_);
  bus_.reset();
}

std::optional<PrivateKeyring::Item> PrivateKeyring::signin_item(const std::string &uuid) const {
  auto r = secret_tool(env_changes(), "search", uuid);
  // A failing exit without output counts as "no such item" and gives an empty result.
  if (r.exit_code != 0 && !r.out.empty()) throw std::runtime_error("secret-tool search: " + r.err);
  std::optional<Item> out;
  std::istringstream lines(r.out);
  std::string line;
  // Each item opens with a "[" line, and its "name = value" lines follow. "label = " is 8
  // characters and "secret = " is 9, hence the two offsets.
  while (std::getline(lines, line)) {
    if (line.rfind("[", 0) == 0) {
      if (out) throw std::runtime_error("more than one sign-in item for the player");
      out.emplace();
    } else if (out && line.rfind("label = ", 0) == 0) {
      out->label = line.substr(8);
    } else if (out && line.rfind("secret = ", 0) == 0) {
      out->secret = line.substr(9);
    }
  }
  return out;
}

void PrivateKeyring::delete_signin_item(const std::string &uuid) const {
  auto r = secret_tool(env_changes(), "clear", uuid);
  if (r.exit_code != 0) throw std::runtime_error("secret-tool clear: " + r.err);
}

void PrivateKeyring::store_signin_item(const std::string &uuid, const std::string &secret) const {
  // The true only fills the place before secret: unlock matters to "search" alone.
  auto r = secret_tool(env_changes(), "store", uuid, true, secret);
  if (r.exit_code != 0) throw std::runtime_error("secret-tool store: " + r.err);
}

bool PrivateKeyring::has_signin_item(const std::string &uuid) const {
  auto r = secret_tool(env_changes(), "search", uuid, /*unlock=*/false);
  // The bracket counts only at the start of a line, so one inside a label is not taken for an
  // item.
  return r.out.rfind("[", 0) == 0 || r.out.find("\n[") != std::string::npos;
}

void PrivateKeyring::lock() const {
  // The Secret Service's own Lock: no prompt (secret-tool's lock waits on one).
  auto r = run_process("/usr/bin/gdbus",
                       {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                        "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                        "['/org/freedesktop/secrets/collection/login']"},
                       env_changes());
  if (r.exit_code != 0) throw std::runtime_error("could not lock the keyring: " + r.err);
}

void PrivateKeyring::pause() const { ::kill(daemon_, SIGSTOP); }
void PrivateKeyring::resume() const { ::kill(daemon_, SIGCONT); }

void PrivateKeyring::restart_unlocked() {
  stop(daemon_);
  // If start() throws before it has a new pid, the destructor must not signal the old number,
  // which the system may have reused.
  daemon_ = -1;
  // Without this wait, start() could take the old daemon's name on the bus for the new daemon's.
  for (int i = 0; i < 200 && bus_->has_owner("org.freedesktop.secrets"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  start(Start::Unlocked);
}

EnvChanges without_session_bus(const std::filesystem::path &dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  // The runtime folder moves too, because D-Bus clients without an address may try the socket
  // "bus" in it.
  return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", dir.string()}};
}

} // namespace molvarin::testing
