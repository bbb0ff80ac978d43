// The sign-in tests' fixtures around the built launcher-sidecar: a temporary
// data folder, a browser script, launch requests and what the sidecar printed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "sidecar_program/sidecar_driver.hpp"
#include "testing/demo_community_process.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::signin {

using molvarin::testing::is_type;
using molvarin::testing::SidecarDriver;

// Whole seconds since the epoch on the system clock, the unit the tests write into
// Session::expires_at.
inline int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SidecarSignin : public molvarin::testing::TempAppData {
protected:
  // Writes the script into the temporary folder, makes it executable for its owner and returns its
  // path, ready to be used as BROWSER.
  std::string script(const std::string &name, const std::string &body) {
    auto p = tmp() / name;
    molvarin::testing::write_text(p, body);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  }
  std::map<std::string, std::string> base_env() {
    return {{"APPDATA", appdata().string()},
            {"BROWSER", script("browser.sh", "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n")}};
  }
  // The tests read and rewrite this file behind the sidecar's back, so the path has to be the one
  // the sidecar uses.
  std::filesystem::path session_file() const { return data_dir() / "config" / "sidecar_session.json"; }
  std::string sidecar_log() const {
    auto p = data_dir() / "logs" / "sidecar.log";
    return std::filesystem::exists(p) ? molvarin::testing::read_text(p) : "";
  }
  // Every line the sidecar printed, except the sign-in data that must carry the token.
  static std::string printed_without_auth_data(SidecarDriver &s) {
    // Joins stderr, the JSON messages and the lines that were not JSON, so one search covers them
    // together. Left out are a success for the login command and token_update; a success for
    // another command is still included.
    std::string all = s.stderr_text();
    for (const auto &m : s.messages())
      if (!(is_type(m, "success") && m.value("cmd", "") == "login") && !is_type(m, "token_update")) all += m.dump();
    for (const auto &l : s.non_json_lines())
      all += l;
    return all;
  }
  // Only the token and the player id vary; the token given here is the one the sidecar may replace
  // before the game starts.
  json launch_request(const std::string &token, const std::string &uuid) {
    return {
        {"cmd", "launch"},
        {"gameDir", (tmp() / "game").string()},
        {"javaPath", "/usr/bin/java"},
        {"version", "1.20.1"},
        {"loader", ""},
        {"jvmArgs", ""},
        {"memory", {{"max", "512M"}, {"min", "256M"}}},
        {"auth",
         {{"mclc", {{"access_token", token}, {"name", "molvarin_demo"}, {"uuid", uuid}, {"user_properties", "{}"}}}}}};
  }
};

// Adds a running demo provider to the fixture; env then holds what a SidecarDriver needs to sign
// in and launch against it.
class SidecarDemoLaunch : public SidecarSignin {
protected:
  void SetUp() override {
    SidecarSignin::SetUp();
    demo = std::make_unique<molvarin::testing::DemoCommunityProcess>();
    env = base_env();
    for (const auto &[k, v] : demo->env)
      env[k] = v;
    // Set last so that it wins over both base_env() and the demo's variables: the demo page needs
    // a click, which plain curl does not do.
    env["BROWSER"] = script("click.sh", molvarin::testing::demo_clicking_browser_script());
  }
  std::unique_ptr<molvarin::testing::DemoCommunityProcess> demo;
  std::map<std::string, std::string> env;
};

} // namespace molvarin::signin
