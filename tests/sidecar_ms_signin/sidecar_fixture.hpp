// The sign-in tests' fixtures around the built launcher-sidecar: a temporary
// data folder, the test browser, launch requests and what the sidecar printed.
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
  std::map<std::string, std::string> base_env() {
    return {
        {"APPDATA", appdata().string()}, {"BROWSER", MOLVARIN_TEST_BROWSER_EXE}, {"MOLVARIN_TEST_BROWSER", "fetch"}};
  }
  std::filesystem::path session_file() const { return data_dir() / "config" / "sidecar_session.json"; }
  std::string sidecar_log() const {
    auto p = data_dir() / "logs" / "sidecar.log";
    return std::filesystem::exists(p) ? molvarin::testing::read_text(p) : "";
  }
  // Every line the sidecar printed, except the sign-in data that must carry the token.
  static std::string printed_without_auth_data(SidecarDriver &s) {
    std::string all = s.stderr_text();
    for (const auto &m : s.messages())
      if (!(is_type(m, "success") && m.value("cmd", "") == "login") && !is_type(m, "token_update")) all += m.dump();
    for (const auto &l : s.non_json_lines())
      all += l;
    return all;
  }
  json launch_request(const std::string &token, const std::string &uuid) {
    return {
        {"cmd", "launch"},
        {"gameDir", (tmp() / "game").string()},
        {"javaPath", MOLVARIN_TEST_JAVA},
        {"version", "1.20.1"},
        {"loader", ""},
        {"jvmArgs", ""},
        {"memory", {{"max", "512M"}, {"min", "256M"}}},
        {"auth",
         {{"mclc", {{"access_token", token}, {"name", "molvarin_demo"}, {"uuid", uuid}, {"user_properties", "{}"}}}}}};
  }
};

class SidecarDemoLaunch : public SidecarSignin {
protected:
  void SetUp() override {
    SidecarSignin::SetUp();
    demo = std::make_unique<molvarin::testing::DemoCommunityProcess>();
    env = base_env();
    for (const auto &[k, v] : demo->env)
      env[k] = v;
    env["MOLVARIN_TEST_BROWSER"] = "click"; // the demo sign-in page's one-click consent
  }
  std::unique_ptr<molvarin::testing::DemoCommunityProcess> demo;
  std::map<std::string, std::string> env;
};

} // namespace molvarin::signin
