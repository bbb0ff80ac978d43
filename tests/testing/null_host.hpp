// A host that shows nothing: events and windows go nowhere, the folder dialog
// answers as if cancelled (or with `folder` when a test sets it).
#pragma once

#include <optional>
#include <string>

#include "app/host.hpp"

namespace molvarin::testing {

class NullHost : public Host {
public:
  std::optional<std::string> folder;
  Status emit(const std::string &, const json &) override { return {}; }
  Status open_window(const WindowRequest &) override { return {}; }
  Status close_window(const std::string &) override { return {}; }
  bool is_window_open(const std::string &) override { return false; }
  std::optional<std::string> pick_folder() override { return folder; }
  void exit_app(int) override {}
};

} // namespace molvarin::testing
