// The sidecar's own log, logs/sidecar.log in the launcher data folder.
// Best effort: a line that cannot be written is lost, the caller goes on.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

// $APPDATA, else the roaming folder (XDG_CONFIG_HOME, ~/.config), joined with "MolvarinLauncher".
std::optional<std::filesystem::path> launcher_data_dir();

// A copy of v where every member whose lower-cased key names a token,
// an authorization or a secret reads "[redacted]".
json redacted(const json &v);

class SidecarLog {
public:
  SidecarLog(); // logs/sidecar.log under the data folder; no log without one
  using Path = std::optional<std::filesystem::path>;
  explicit SidecarLog(Path file);
  void line(std::string_view text);
  const std::optional<std::filesystem::path> &path() const { return file_; }

private:
  std::mutex mu_;
  std::optional<std::filesystem::path> file_;
  bool dir_made_ = false;
};

} // namespace molvarin::sidecar_program
