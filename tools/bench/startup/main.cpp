// Start-up benchmark: process start to the main page's first paint, the
// launcher next to a bare WebKitGTK window, alternating in one run under a
// private Xvfb; then the idle memory of each (process plus its web processes).
// In the same rounds, the command-line start (`invoke get_config`, wall time
// and peak RSS) next to a minimal program linking only libcurl and OpenSSL.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs two comparisons in alternation: short commands timed to their exit, and windows timed to a
// paint mark they write into a file. spawn starts every child; run_timed waits for a command,
// while run_once polls the mark file, lets the program idle, sums memory over its process tree and
// kills it. Windows need the display that start_xvfb reports, so it comes first. Times from this
// clock are comparable with marks written by other processes because the monotonic clock is shared
// system-wide.
long long monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Returns at once with the child's pid, which the caller must reap. The variables in env are laid
// over the inherited environment. A program that cannot be executed shows up as exit status 127.
pid_t spawn(const std::vector<std::string> &args, const std::map<std::string, std::string> &env, int report_fd = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const auto &[k, v] : env)
      ::setenv(k.c_str(), v.c_str(), 1);
    if (report_fd >= 0) {
      // The descriptor is first copied to 10 or above, then placed on 3, the number Xvfb is told
      // to write to. This also works when report_fd is already 3 or a low number.
      int w = ::fcntl(report_fd, F_DUPFD, 10);
      ::dup2(w, 3);
      ::close(w);
    }
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char *> argv;
    for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    // execvp needs a null-terminated array; the pointers before it borrow from args, which stays
    // alive until the exec.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Xvfb picks a free display and writes its number, so "99" and a newline become ":99". The parent
// closes its write end before reading, so an Xvfb that dies gives end of file and an empty result
// instead of a hang.
std::string start_xvfb(pid_t &pid) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, {}, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  ::close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

// The process and every descendant, from /proc.
std::vector<pid_t> tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR *d = ::opendir("/proc")) {
    while (dirent *e = ::readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat;
      std::getline(in, stat);
      // The command name stands in parentheses and may itself contain spaces or parentheses, so
      // parsing starts after the last one: from "42 (a) b) S 7" it reads state S and parent 7. A
      // process that vanished meanwhile gives an empty line and is skipped.
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    ::closedir(d);
  }
  // The list grows while it is scanned, so children of children are found too. Indexing is needed
  // because push_back may move the elements and invalidate iterators.
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); i++)
    for (const auto &[pid, ppid] : parent)
      if (ppid == out[i]) out.push_back(pid);
  return out;
}

// Gives 0 when the process has gone or has no VmRSS line, so it adds nothing to the sum.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct Sample {
  // Stays -1 if no mark appeared in time, which main uses to leave the run out of the paint
  // medians.
  double paint_ms = -1;
  long rss_kib = 0;
  int processes = 0;
};

// Memory is the sum of resident sizes over the tree, so pages shared by several processes count
// once for each of them.
Sample run_once(const std::vector<std::string> &args, std::map<std::string, std::string> env, const fs::path &mark,
                int idle_ms) {
  // A mark left by the previous run would be taken as this run's paint.
  fs::remove(mark);
  env["MOLVARIN_STARTUP_MARK"] = mark.string();
  // Taken before the fork, so process creation is part of the figure. A mark of 5,250,000 against
  // a start of 5,000,000 gives 250 ms.
  long long start = monotonic_us();
  pid_t pid = spawn(args, env);
  Sample s;
  for (int i = 0; i < 3000; i++) { // up to 30 s
    std::ifstream in(mark);
    std::string word;
    long long at = 0;
    if (in >> word >> at && word == "first-paint") {
      s.paint_ms = static_cast<double>(at - start) / 1000.0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
  // The tree is collected before the killing starts, since orphaned children get a new parent and
  // could no longer be found from pid. Only pid is this process's own child, so only it is waited
  // for.
  auto procs = tree(pid);
  for (pid_t p : procs)
    s.rss_kib += rss_kib(p);
  s.processes = static_cast<int>(procs.size());
  for (pid_t p : procs)
    ::kill(p, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return s;
}

// One run to its end, output discarded: wall time and the child's own peak RSS.
struct Timed {
  double ms = -1;
  long peak_kib = 0;
  bool ok = false;
};

Timed run_timed(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
  long long start = monotonic_us();
  pid_t pid = spawn(args, env);
  int status = 0;
  rusage ru{};
  // wait4 reaps the child and returns its resource usage in one step; ru_maxrss is in KiB on
  // Linux.
  if (::wait4(pid, &status, 0, &ru) != pid) return {};
  Timed t;
  t.ms = static_cast<double>(monotonic_us() - start) / 1000.0;
  t.peak_kib = ru.ru_maxrss;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// Failed runs are stored as well, so both vectors hold one entry per run and main can slice a
// round off the end. Once set, failed stays set.
struct CommandSeries {
  std::vector<double> ms;
  std::vector<double> mib;
  bool failed = false;
  void add(const Timed &t) {
    if (!t.ok) failed = true;
    ms.push_back(t.ms);
    mib.push_back(t.peak_kib / 1024.0);
  }
};

// Sorts its own copy, leaving the series in run order. An even count takes the upper middle value:
// 1, 2, 3, 4 gives 3. An empty series gives -1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 5, idle_ms = 3000, command_runs = 10;
  bool window = true;
  std::string launcher = LAUNCHER_EXE, bare = BARE_WINDOW_EXE, minimal = MINIMAL_EXE;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--no-window") {
      window = false;
      continue;
    }
    // The other options come in pairs. A last one without a value ends the parsing, and an unknown
    // one is skipped along with its value.
    if (i + 1 >= argc) break;
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--idle-ms") idle_ms = std::atoi(argv[i + 1]);
    if (a == "--command-runs") command_runs = std::atoi(argv[i + 1]);
    if (a == "--launcher") launcher = argv[i + 1];
    i++;
  }
  fs::path tmp = fs::temp_directory_path() / ("molvarin-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(tmp / "appdata");
  std::ofstream(tmp / "bare.html") << "<!doctype html><p>molvarin</p>\n";
  pid_t xvfb = -1;
  std::string display = window ? start_xvfb(xvfb) : "";
  if (window && display.empty()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  // Data and cache paths point into the temporary directory, and the bus address names a socket
  // that is not created here, so runs stay apart from the user's session.
  std::map<std::string, std::string> env = {{"DISPLAY", display},
                                            {"APPDATA", (tmp / "appdata").string()},
                                            {"XDG_DATA_HOME", (tmp / "data").string()},
                                            {"XDG_CACHE_HOME", (tmp / "cache").string()},
                                            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string()}};
  std::vector<double> ours, base;
  std::vector<long> ours_rss, base_rss;
  int ours_procs = 0, base_procs = 0;
  CommandSeries invoke_runs, minimal_runs;
  const std::vector<std::string> invoke_args = {launcher, "invoke", "get_config"};
  const std::vector<std::string> minimal_args = {minimal, "get_config"};
  // One warm-up of each fills the page cache, then alternate.
  run_timed(invoke_args, env);
  run_timed(minimal_args, env);
  if (window) {
    // Results of these short window runs are dropped.
    run_once({launcher}, env, tmp / "mark", 500);
    run_once({bare, "file://" + (tmp / "bare.html").string()}, env, tmp / "mark", 500);
  }
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < command_runs; i++) {
      // Running the two programs back to back exposes both to the same changes in machine load.
      invoke_runs.add(run_timed(invoke_args, env));
      minimal_runs.add(run_timed(minimal_args, env));
    }
    // Each slice covers the last command_runs entries: with 10 runs, round 2 takes entries 10 to
    // 19.
    std::printf("round %d: invoke get_config %.1f ms (%.1f MiB), minimal curl+OpenSSL %.1f ms (%.1f MiB)\n", r + 1,
                median({invoke_runs.ms.end() - command_runs, invoke_runs.ms.end()}),
                median({invoke_runs.mib.end() - command_runs, invoke_runs.mib.end()}),
                median({minimal_runs.ms.end() - command_runs, minimal_runs.ms.end()}),
                median({minimal_runs.mib.end() - command_runs, minimal_runs.mib.end()}));
    std::fflush(stdout);
    if (!window) continue;
    Sample a = run_once({launcher}, env, tmp / "mark", idle_ms);
    Sample b = run_once({bare, "file://" + (tmp / "bare.html").string()}, env, tmp / "mark", idle_ms);
    std::printf("round %d: launcher %.0f ms (%ld KiB, %d processes), bare %.0f ms (%ld KiB, %d processes)\n", r + 1,
                a.paint_ms, a.rss_kib, a.processes, b.paint_ms, b.rss_kib, b.processes);
    std::fflush(stdout);
    // A run without a paint is left out here, but its memory still counts below.
    if (a.paint_ms >= 0) ours.push_back(a.paint_ms);
    if (b.paint_ms >= 0) base.push_back(b.paint_ms);
    ours_rss.push_back(a.rss_kib);
    base_rss.push_back(b.rss_kib);
    // Process counts are those of the last round, not medians.
    ours_procs = a.processes;
    base_procs = b.processes;
  }
  // These medians cover all rounds together, 50 runs by default. Medians of 12 ms and 8 ms give a
  // ratio of 1.50.
  double m_invoke = median(invoke_runs.ms), m_minimal = median(minimal_runs.ms);
  std::printf("command start (median of %zu): invoke get_config %.1f ms, %.1f MiB peak RSS; minimal curl+OpenSSL "
              "program %.1f ms, %.1f MiB; ratio %.2f (targets: ratio <= 2.00, invoke <= 16 MiB)%s\n",
              invoke_runs.ms.size(), m_invoke, median(invoke_runs.mib), m_minimal, median(minimal_runs.mib),
              m_minimal > 0 ? m_invoke / m_minimal : -1, invoke_runs.failed ? " -- invoke FAILED in a run" : "");
  // No Xvfb was started in this mode, so only the directory needs removing.
  if (!window) {
    fs::remove_all(tmp);
    return invoke_runs.failed || minimal_runs.failed ? 1 : 0;
  }
  double m_ours = median(ours), m_base = median(base);
  // Same choice of middle value as median, for whole KiB, but 0 when empty.
  auto median_l = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0L : v[v.size() / 2];
  };
  std::printf(
      "first paint (median of %d): launcher %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f (target <= 1.30)\n",
      rounds, m_ours, m_base, m_base > 0 ? m_ours / m_base : -1);
  std::printf(
      "idle memory after %d ms (median RSS sum): launcher %.1f MiB in %d processes, bare %.1f MiB in %d processes\n",
      idle_ms, median_l(ours_rss) / 1024.0, ours_procs, median_l(base_rss) / 1024.0, base_procs);
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  fs::remove_all(tmp);
  // Fails when either window never painted in any round.
  return ours.empty() || base.empty() ? 1 : 0;
}
