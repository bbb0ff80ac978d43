/*
 * Keeps a register of running downloads, where each Entry adds its flag on construction and
 * removes it on destruction, and cancel sets the flags of matching ones.
 */
#include "running_downloads.hpp"

namespace molvarin::install {

RunningDownloads &RunningDownloads::of_process() {
  static RunningDownloads downloads;
  return downloads;
}

RunningDownloads::Entry::Entry(RunningDownloads &owner, std::string channel)
    : owner_(owner), channel_(std::move(channel)), flag_(std::make_shared<std::atomic<bool>>(false)) {
  std::lock_guard lock(owner_.mu_);
  owner_.running_.emplace(channel_, flag_);
}

RunningDownloads::Entry::~Entry() {
  std::lock_guard lock(owner_.mu_);
  auto [from, to] = owner_.running_.equal_range(channel_);
  // Several entries may share a channel, so the flag pointer picks out this one; erasing by key
  // would drop the others too.
  for (auto it = from; it != to; ++it)
    if (it->second == flag_) {
      owner_.running_.erase(it);
      break;
    }
}

int RunningDownloads::cancel(const std::optional<std::string> &channel) {
  std::lock_guard lock(mu_);
  int told = 0;
  for (auto &[name, flag] : running_)
    if (!channel || name == *channel) {
      flag->store(true);
      told++;
    }
  return told;
}

} // namespace molvarin::install
