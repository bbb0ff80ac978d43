/*
 * Runs a private X server for the window tests and reads back which windows it shows. Starting a
 * display launches Xvfb, which reports its number through a pipe; the name built from that number
 * is what the listing and waiting functions take. Each listing opens and closes its own
 * connection, so the waits simply poll fresh snapshots.
 */
#include "x_display.hpp"

// Before Xlib, whose Status macro would break them.
#include "support/files/unique_fd.hpp"
#include "support/process/process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace molvarin::testing {
namespace {

// Starts args (looked up on PATH) with the write end of a pipe as fd 3 and
// returns the first line written to it.
pid_t spawn_reporting(std::vector<std::string> args, std::string &line) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fs::UniqueFd read_end(fds[0]), write_end(fds[1]);
  platform::LaunchOptions req;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  req.search_path = true;
  req.out = req.err = platform::StdStream::Null;
  req.report_fd = write_end.get();
  auto child = platform::launch_process(args[0], rest, req);
  if (!child.ok()) throw std::runtime_error("could not start " + args[0] + ": " + child.error());
  // While this process held the write end, a child that died silently would never cause end of
  // file, and the loop below would block forever.
  write_end.reset();
  char c;
  while (::read(read_end.get(), &c, 1) == 1 && c != '\n')
    line += c;
  if (line.empty()) throw std::runtime_error("could not start " + args[0]);
  return child->pid;
}

void stop(pid_t pid) {
  // To kill, 0 means the caller's own process group and -1 every process it may signal, so neither
  // may get through.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

std::string utf8_property(Display *d, Window w, const char *name) {
  Atom prop = XInternAtom(d, name, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  std::string out;
  // The length counts 32-bit units, so 4096 reads up to 16384 bytes. A property that is absent or
  // of another type gives an empty string.
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char *>(data), n);
    XFree(data);
  }
  return out;
}

} // namespace

XDisplay::XDisplay() {
  std::string number;
  // With -displayfd the server picks a free number itself, so parallel tests don't collide; a
  // reported "99" becomes ":99".
  pid_ = spawn_reporting({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, number);
  name_ = ":" + number;
}

XDisplay::~XDisplay() { stop(pid_); }

std::vector<XWindow> list_windows(const std::string &display) {
  std::vector<XWindow> out;
  Display *d = XOpenDisplay(display.c_str());
  // An unreachable display looks the same as one without windows, so pollers just try again.
  if (!d) return out;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      XWindow w;
      w.id = children[i];
      w.title = utf8_property(d, children[i], "_NET_WM_NAME");
      w.width = attrs.width;
      w.height = attrs.height;
      Window transient = 0;
      if (XGetTransientForHint(d, children[i], &transient)) w.transient_for = transient;
      if (!w.title.empty()) out.push_back(w);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return out;
}

std::optional<XWindow> wait_for_window(const std::string &display, const std::string &title) {
  // 150 rounds of 100 ms give the window about 15 seconds.
  for (int i = 0; i < 150; i++) {
    for (const auto &w : list_windows(display))
      if (w.title == title) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

int window_count(const std::string &display, const std::string &title) {
  int n = 0;
  for (const auto &w : list_windows(display))
    if (w.title == title) n++;
  return n;
}

bool wait_while_running(const std::function<bool()> &ready, const std::function<bool()> &alive,
                        std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    // The condition may have come true between the two checks, so it is asked once more before
    // giving up.
    if (!alive()) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

} // namespace molvarin::testing
