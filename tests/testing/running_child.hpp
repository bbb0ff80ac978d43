// A program running as our child with its three standard streams piped to
// us: the part of process_run each system does its own way
// (process_run_posix.cpp, process_run_windows.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process/process.hpp"

namespace molvarin::testing {

// A wait without a limit.
inline constexpr std::optional<std::chrono::milliseconds> kNoLimit = std::nullopt;

class RunningChild {
public:
  // Throws when the program cannot be started.
  static std::unique_ptr<RunningChild> start(const std::filesystem::path &exe, const std::vector<std::string> &args,
                                             const std::vector<std::string> &environment);
  virtual ~RunningChild() = default;

  virtual int pid() const = 0;
  // All of bytes to its standard input; a child that stopped reading is no
  // error here (the test sees what it did instead).
  virtual void write(const std::string &bytes) = 0;
  virtual void close_input() = 0;
  // Whether its output or error can still give bytes.
  virtual bool output_open() const = 0;
  // The next chunk of output or error, waiting up to `wait` for one; nullopt
  // when none came (or a stream just ended).
  virtual std::optional<platform::ProcessEvent> read(std::optional<std::chrono::milliseconds> wait) = 0;
  // Its exit code once it has ended, waiting up to `wait` (128 + the signal
  // when a signal ended it); nullopt while it still runs.
  virtual std::optional<int> wait_exit(std::optional<std::chrono::milliseconds> wait) = 0;
  // Ends it at once, if it still runs, and waits for the end.
  virtual void kill() = 0;
};

// Our environment as "NAME=value" entries, and the form in which two names
// are the same variable (Windows ignores their case).
std::vector<std::string> own_environment();
std::string variable_key(const std::string &name);

} // namespace molvarin::testing
