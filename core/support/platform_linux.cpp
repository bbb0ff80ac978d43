/*
 * Linux side of the platform functions: environment and system queries, program launches, Unicode
 * case rules and a per-user temporary folder. Queries about the machine or environment turn a
 * failed system call into an empty optional, zero or a fallback, while launches and folder or file
 * preparation return a Result carrying an error text. Launches fill a SpawnRequest: run_captured
 * keeps the child, drains both pipes and reaps it itself, whereas the detached starts hand the pid
 * to a background reaper. The two case functions share one locale object created on first use.
 */
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "fs.hpp"
#include "platform.hpp"
#include "spawn_linux.hpp"

namespace molvarin::platform {

std::optional<std::string> env_utf8(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  // Text that is not UTF-8 looks unset to callers, but a set, empty variable comes back as an
  // empty string, so callers test for that themselves.
  if (!fs::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::filesystem::path> known_roaming_dir() {
  if (auto x = env_utf8("XDG_CONFIG_HOME"); x && !x->empty()) return std::filesystem::path(*x);
  if (auto h = env_utf8("HOME"); h && !h->empty()) return std::filesystem::path(*h) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p.parent_path();
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

uint64_t total_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf reports an unknown value as -1, which would turn into a huge number once cast to
  // unsigned.
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

std::optional<SystemName> system_name() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  return SystemName{u.machine, u.release};
}

void survive_closed_pipes() { ::signal(SIGPIPE, SIG_IGN); }

std::FILE *claim_stdout() {
  // Text still buffered must leave now, while descriptor 1 is the real output; after dup2 it would
  // go to stderr.
  std::fflush(stdout);
  // A copy numbered 3 or higher stays clear of the standard streams, and close-on-exec keeps
  // started programs from holding the real output open.
  int proto = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (proto < 0) return stdout;
  if (::dup2(2, 1) < 0) {
    ::close(proto);
    return stdout;
  }
  std::FILE *out = ::fdopen(proto, "w");
  return out ? out : stdout;
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

namespace {

// Clamped to 0..60000 so that it fits poll's int: with 90 s left it gives 60000 and the caller's
// loop simply waits again. Fractions are cut, so 0.4 ms left gives 0, which is why the caller also
// checks the clock before declaring a time-out.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

} // namespace

Result<RunOutput> run_captured(const std::filesystem::path &exe, const std::vector<std::string> &args,
                               const RunOptions &options) {
  posix::SpawnRequest req;
  req.program = exe.string();
  req.args = args;
  req.cwd = options.cwd;
  req.new_group = true; // so a time-out can stop whatever the program started
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::OutputStreams output(std::move(child.out), std::move(child.err));

  RunOutput result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  while (output.open()) {
    pollfd fds[2];
    output.poll_set(fds);
    int wait_ms = options.timeout ? remaining_ms(deadline) : -1;
    if (options.timeout && wait_ms == 0 && std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    if (options.cancelled) {
      if (options.cancelled->load()) {
        result.cancelled = true;
        break;
      }
      // poll does not notice the flag being set, so the wait is cut into slices of at most 200 ms
      // to look at it again.
      if (wait_ms < 0 || wait_ms > 200) wait_ms = 200;
    }
    if (::poll(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (auto ev = output.read_ready(fds))
      (ev->kind == ProcessEvent::Kind::Stdout ? result.out : result.err) += ev->bytes;
  }
  // The negative id addresses the whole process group, which new_group set up. This comes before
  // waitpid because an unreaped child's id cannot be reused.
  if (result.timed_out || result.cancelled) ::kill(-child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
  result.exit_code = !result.timed_out && !result.cancelled && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const char *java_exe_name() { return "java"; }

const char *adoptium_os() { return "linux"; }

const char *adoptium_arch() {
  struct utsname u;
  if (::uname(&u) == 0 && std::string(u.machine) == "aarch64") return "aarch64";
  return "x64";
}

namespace {
// glibc's C.UTF-8 carries the case tables of the whole Unicode range, whatever
// locale the process itself runs in.
locale_t unicode_ctype() {
  // Created once and kept for the life of the process; a failed creation is kept too, and the
  // callers then handle ASCII alone.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}
} // namespace

char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  locale_t loc = unicode_ctype();
  if (!loc) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t loc = unicode_ctype();
  if (!loc) return false;
  return iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc);
}

Result<std::filesystem::path> private_temp_dir() {
  // The shared /tmp lets other users plant files and links under a fixed name.
  std::filesystem::path dir = temp_dir() / ("molvarin-launcher-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(fs::os_error_text(errno));
  struct stat st {};
  // lstat looks at a link itself, so a link under this name fails the directory test instead of
  // being followed.
  if (::lstat(dir.c_str(), &st) != 0) return err(fs::os_error_text(errno));
  // An existing folder may come from an earlier run, so type, owner and mode decide: 0700 passes,
  // 0755 leaves 055 after the mask and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return err(fs::path_text(dir) + " is not a private folder of this user");
  return dir;
}

const char *launcher_installer_name() { return "molvarin_launcher_setup.AppImage"; }

Status make_executable(const std::filesystem::path &file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return err(fs::os_error_text(errno));
  // Group and others gain execute only where they can read: 0644 becomes 0755, 0600 becomes 0700.
  mode_t mode = st.st_mode | S_IXUSR | (st.st_mode & S_IRGRP ? S_IXGRP : 0) | (st.st_mode & S_IROTH ? S_IXOTH : 0);
  if (::chmod(file.c_str(), mode & 07777) != 0) return err(fs::os_error_text(errno));
  return {};
}

Status start_detached(const std::filesystem::path &program) {
  posix::SpawnRequest req;
  req.program = program.string();
  req.in = req.out = req.err = posix::Stream::Inherit;
  req.new_session = true;
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::reap_in_background(child.pid);
  return {};
}

Status start_detached_quiet(const std::string &program, const std::vector<std::string> &args) {
  posix::SpawnRequest req;
  req.program = program;
  req.args = args;
  req.out = req.err = posix::Stream::Null;
  req.search_path = true;
  req.new_session = true;
  TRY_ASSIGN(posix::Spawned child, posix::spawn(req));
  posix::reap_in_background(child.pid);
  return {};
}

} // namespace molvarin::platform
