// A private X server (Xvfb) and session bus for the window tests, so they
// never need or touch a real display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/session_bus.hpp"

namespace molvarin::testing {

class XDisplay {
public:
  // Starts Xvfb on a free display number (chosen by the server itself).
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay &) = delete;
  XDisplay &operator=(const XDisplay &) = delete;
  const std::string &name() const { return name_; }

private:
  pid_t pid_ = -1;
  std::string name_;
};

struct XWindow {
  unsigned long id = 0;
  std::string title;
  int width = 0;
  int height = 0;
  unsigned long transient_for = 0;
};

// The mapped top-level windows of the display.
std::vector<XWindow> list_windows(const std::string &display);
// Waits until a window titled `title` is mapped (up to ~15 s).
std::optional<XWindow> wait_for_window(const std::string &display, const std::string &title);
// How many mapped top-level windows are titled `title`.
int window_count(const std::string &display, const std::string &title);
// Polls `ready` while `alive` holds, up to `limit` (a bound for a hung child,
// not a guess at how long a start takes); false when it never became ready.
bool wait_while_running(const std::function<bool()> &ready, const std::function<bool()> &alive,
                        std::chrono::seconds limit = std::chrono::seconds(180));

} // namespace molvarin::testing
