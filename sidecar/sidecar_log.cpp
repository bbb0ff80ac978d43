/*
 * Appends UTC-stamped lines to a log file whose place is fixed at construction, and makes masked
 * copies of JSON values. The two are separate: line writes its text as given, so masking with
 * redacted is up to the caller.
 */
#include "sidecar_log.hpp"

#include <chrono>
#include <ctime>

#include "support/files/fs.hpp"
#include "support/strings/text.hpp"
#include "support/system/system.hpp"
#include "support/time/clock.hpp"

namespace molvarin::sidecar_program {

std::optional<std::filesystem::path> launcher_data_dir() {
  std::optional<std::filesystem::path> base;
  // An APPDATA that is set but empty counts as unset; otherwise the log path would become relative
  // to the working directory.
  if (auto appdata = platform::env_utf8("APPDATA"); appdata && !appdata->empty())
    base = fs::path_from_utf8(*appdata);
  else
    base = platform::known_roaming_dir();
  if (!base) return std::nullopt;
  return *base / "MolvarinLauncher";
}

json redacted(const json &v) {
  if (v.is_array()) {
    json out = json::array();
    for (const auto &e : v)
      out.push_back(redacted(e));
    return out;
  }
  if (!v.is_object()) return v;
  json out = json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string key = text::ascii_lower(it.key());
    // The match is on part of the key: "accessToken" is lowered to "accesstoken" and contains
    // "token". The whole value is then replaced, even an object or array.
    bool secret = key.find("token") != std::string::npos || key.find("authorization") != std::string::npos ||
                  key.find("secret") != std::string::npos;
    out[it.key()] = secret ? json("[redacted]") : redacted(it.value());
  }
  return out;
}

SidecarLog::SidecarLog() {
  if (auto dir = launcher_data_dir()) file_ = *dir / "logs" / "sidecar.log";
}

SidecarLog::SidecarLog(Path file) : file_(std::move(file)) {}

void SidecarLog::line(std::string_view text) {
  if (!file_) return;
  std::tm tm = clock::utc_time(std::chrono::system_clock::now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%dT%H:%M:%SZ] ", &tm);
  std::string out = stamp;
  out += text;
  out += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  // The folder is tried once per SidecarLog, under the same lock as the append, so threads neither
  // repeat it nor mix their lines.
  if (!dir_made_) {
    (void)fs::create_dirs(file_->parent_path());
    dir_made_ = true;
  }
  (void)fs::append_file(*file_, out);
}

} // namespace molvarin::sidecar_program
