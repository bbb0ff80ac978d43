// What the pages hear when the game ends on its own with an error: the exit
// code or signal, the end of logs/latest.log and the crash report the game
// wrote during this run. A normal exit or the player's own stop says nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.hpp"

namespace molvarin::game {

namespace stdfs = std::filesystem;

// An exit code other than 0, or an end by a signal, that nobody asked for.
bool is_abnormal_exit(std::optional<int> code, std::optional<int> signal, bool stop_requested);

// The last `count` lines of `text` (a final line feed does not start a new line).
std::string last_lines(std::string_view text, size_t count);

// The newest regular file in `dir` modified at or after `since`; none when
// the folder is missing or holds no such file.
std::optional<stdfs::path> newest_file_since(const stdfs::path &dir, std::chrono::system_clock::time_point since);

// {"code", "signal", "instanceDir", "logPath", "logTail", "crashReportsDir",
//  "crashReport": {"name", "path", "text"} | null}; paths null without an instance.
ordered_json crash_payload(const std::optional<stdfs::path> &instance, std::optional<int> code,
                           std::optional<int> signal, std::chrono::system_clock::time_point since);

// The launches of this run: which instance the last one started and whether
// the player asked to stop it.
class GameRuns {
public:
  void launched(const stdfs::path &instance);
  void stop_requested();
  // The crash payload when the end was abnormal; the run is over either way.
  std::optional<ordered_json> exited(std::optional<int> code, std::optional<int> signal);
  // The instance of the last launch.
  std::optional<stdfs::path> instance();

private:
  std::mutex mu_;
  std::optional<stdfs::path> instance_;
  std::chrono::system_clock::time_point launched_at_{};
  bool stop_requested_ = false;
};

} // namespace molvarin::game
