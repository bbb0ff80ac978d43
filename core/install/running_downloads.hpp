// The download_modpack commands running in this process, by channel, so that
// cancel_download_modpack can tell them to stop.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace molvarin::install {

// The error a cancelled download_modpack ends with.
inline constexpr const char *kModpackDownloadCancelled = "Modpack download cancelled";

class RunningDownloads {
public:
  static RunningDownloads &of_process();

  // While it lives, the channel's download can be cancelled through its flag.
  class Entry {
  public:
    Entry(RunningDownloads &owner, std::string channel);
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    const std::atomic<bool> &cancelled() const { return *flag_; }

  private:
    RunningDownloads &owner_;
    std::string channel_;
    std::shared_ptr<std::atomic<bool>> flag_;
  };

  // Tells the download of that channel (of every channel when none is named)
  // to stop; the number of downloads told.
  int cancel(const std::optional<std::string> &channel);

private:
  std::mutex mu_;
  std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

} // namespace molvarin::install
