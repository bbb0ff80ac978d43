#include "game/game_log.hpp"

#include "modpack/channel.hpp"
#include "store/settings.hpp"
#include "support/errors/page_errors.hpp"
#include "support/files/fs.hpp"
#include "support/strings/log_text.hpp"

namespace molvarin::game {

namespace {

// This command's channel rule compares the stored text exactly: "beta" only
// while linked, "event", and everything else the stable instance.
modpack::Channel log_channel(const store::LauncherConfig &config) {
  std::string ch = config.modpack_channel.value_or("stable");
  if (ch == "beta" && config.web_linked != true) ch = "stable";
  if (ch == "beta") return modpack::Channel::Beta;
  if (ch == "event") return modpack::Channel::Event;
  return modpack::Channel::Stable;
}

} // namespace

Result<std::optional<std::string>> read_game_log() {
  TRY_ASSIGN(store::LauncherConfig config, store::load_settings());
  TRY_ASSIGN(std::filesystem::path instance, modpack::instance_dir(config, log_channel(config)));
  std::filesystem::path log = instance / "logs" / "latest.log";
  if (!fs::exists(log)) return std::optional<std::string>{};
  TRY_ASSIGN(std::string content, fs::read_file(log));
  return std::optional<std::string>(log_text_to_utf8(content));
}

} // namespace molvarin::game
