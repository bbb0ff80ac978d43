// A recognisable token goes through every road a token takes (account
// commands, the launch request, the sidecar's messages); afterwards no
// launcher log, active or archived, holds it.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "testing/process_run.hpp"
#include "testing/scripted_sidecar.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
namespace {

namespace fsys = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr const char *kToken = "CANARY-7f3a9c-access";
constexpr const char *kRefreshed = "CANARY-7f3a9c-refreshed";

std::string token_data(const std::string &token) {
  return json{
      {"mclc", {{"access_token", token}, {"client_token", token}}},
      {"profile", {{"id", "uuid-canary"}, {"name", "Steve"}, {"skins", json::array()}, {"capes", json::array()}}}}
      .dump();
}

class TokenCanary : public testing::TempAppData {
protected:
  testing::EnvChanges env() const {
    return {{"APPDATA", appdata().string()},
            {"MOLVARIN_TEST_LINES_TO", (tmp() / "sidecar-lines.txt").string()},
            {"MOLVARIN_TEST_ANSWER_FROM", (tmp() / "sidecar-answer.txt").string()}};
  }
  fsys::path bin() const { return tmp() / "bin"; }
};

bool is_event(const json &l, const std::string &name) { return l.contains("event") && l["event"] == name; }

TEST_F(TokenCanary, NoLogHoldsTheToken) {
  fsys::path java = tmp() / "jdk" / "bin" / testing::kJavaExe;
  testing::write_fake_java(java, testing::openjdk_version_line("17.0.9"));
  fsys::path instance = tmp() / "pack";
  write_text(instance / "forge-installer.jar", "forge");
  write_text(data_dir() / "config" / "settings.json",
             json{{"install_path", instance.string()}, {"java_path", java.string()}}.dump());

  // The sidecar answers every command with messages that carry the tokens the
  // way the real one does: sign-in data, refreshes, the launch echo.
  const std::string login =
      json{{"type", "success"}, {"cmd", "login"}, {"data", json::parse(token_data(kToken))}}.dump();
  const std::string refresh = json{{"type", "token_update"}, {"data", json::parse(token_data(kRefreshed))}}.dump();
  const std::string headers =
      json{{"type", "progress"}, {"headers", {{"Authorization", std::string("Bearer ") + kToken}}}}.dump();
  const std::string script = "#!/bin/sh\n"
                             "while IFS= read -r line; do\n"
                             "  printf '%s\\n' '" +
                             login + "' '" + refresh + "' '" + headers +
                             "'\n"
                             "  printf '{\"type\":\"got\"}\\n'\n"
                             "done\n";
#ifdef _WIN32
  // No shell here: the line recorder answers every line with the same four.
  write_text(tmp() / "sidecar-answer.txt", login + "\n" + refresh + "\n" + headers + "\n{\"type\":\"got\"}\n");
  const fsys::path launcher = testing::install_launcher_with_sidecar(bin(), MOLVARIN_LINE_RECORDER_EXE);
#else
  const fsys::path launcher = testing::install_launcher_copy(bin(), &script);
#endif
  {
    testing::HeadlessSession s(env(), launcher);
    EXPECT_EQ(s.request("save_auth_info", {{"tokenData", token_data(kToken)}})["value"], "Auth info saved");
    EXPECT_EQ(s.request("update_auth_token", {{"tokenData", token_data(kRefreshed)}})["value"], "Auth token updated");
    auto launched = s.request("launch_game");
    EXPECT_EQ(launched["value"], "Launch Initiated via Sidecar") << launched;
    EXPECT_EQ(s.request("login_microsoft")["ok"], true);
    int got = 0;
    ASSERT_TRUE(s.wait_for([&](const json &l) {
      if (is_event(l, "sidecar-message") && l["payload"] == json{{"type", "got"}}) got++;
      return got == 2;
    }));
    // The page still receives the token: only the logs are kept clean.
    bool forwarded = false;
    for (const auto &l : s.lines())
      forwarded =
          forwarded || (is_event(l, "sidecar-message") && l["payload"].dump().find(kRefreshed) != std::string::npos);
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(s.finish(), 0);
  }
  // A second run moves the first log into the archive.
  {
    testing::HeadlessSession s(env(), launcher);
    EXPECT_EQ(s.request("get_auth_info")["value"]["access_token"], kRefreshed);
    EXPECT_EQ(s.finish(), 0);
  }

  int logs = 0;
  for (const auto &e : fsys::recursive_directory_iterator(data_dir() / "logs")) {
    if (!e.is_regular_file()) continue;
    logs++;
    std::string text = read_text(e.path());
    EXPECT_EQ(text.find("CANARY-7f3a9c"), std::string::npos) << e.path() << "\n" << text;
  }
  EXPECT_GE(logs, 2);
  EXPECT_FALSE(fsys::is_empty(data_dir() / "logs" / "archive"));
}

} // namespace
} // namespace molvarin::game
