/*
 * Checks the JSON that the core and the sidecar exchange, in both directions. A sample launch
 * request is written with to_json and compared as text, then parsed and written again to show that
 * it survives the trip. The messages going the other way come from builder functions and pass
 * through check_message, whose table of shapes must match the builders. The readers for the
 * process id and the exit take both builder output and hand-written JSON.
 */
#include "support/protocol/sidecar_protocol.hpp"

#include <gtest/gtest.h>

#include <set>

namespace molvarin::sidecar_protocol {
namespace {

// Gives each test a fresh copy to alter. No minimum memory is set here, so the "2048M" in the
// expected text comes from the code under test.
LaunchRequest sample_request() {
  return LaunchRequest{.game_dir = "/games/main",
                       .java = "/java/bin/java",
                       .version = "1.20.1",
                       .loader = "fabric",
                       .jvm_args = {"-XX:+UseG1GC", "-Dfoo=bar"},
                       .memory_max = "8192M",
                       .account = {"token", "Steve", "uuid-1", "{}"},
                       .version_custom = "fabric-loader-0.15.11-1.20.1",
                       .window = GameWindow{false, "1920", "1080"}};
}

TEST(LaunchRequestWire, MembersInAscendingKeyOrderAsTheSidecarReadsThem) {
  // Comparing the whole text also pins what is left out: a false fullscreen flag and an unset
  // forge installer give no key.
  EXPECT_EQ(to_compact(to_json(sample_request())),
            R"({"auth":{"mclc":{"access_token":"token","name":"Steve","user_properties":"{}","uuid":"uuid-1"}},)"
            R"("cmd":"launch","gameDir":"/games/main","javaPath":"/java/bin/java","jvmArgs":"-XX:+UseG1GC -Dfoo=bar",)"
            R"("loader":"fabric","memory":{"max":"8192M","min":"2048M"},"version":"1.20.1",)"
            R"("versionCustom":"fabric-loader-0.15.11-1.20.1","window":{"height":"1080","width":"1920"}})");
  // The forge variant shows two kinds of empty: a reset optional drops its key, while a cleared
  // argument list still writes jvmArgs as an empty string.
  LaunchRequest forge = sample_request();
  forge.loader = "forge";
  forge.version_custom.reset();
  forge.forge_installer = "/games/main/forge-installer.jar";
  forge.window = GameWindow{true, std::nullopt, std::nullopt};
  forge.jvm_args.clear();
  json j = to_json(forge);
  EXPECT_EQ(j["forgeInstaller"], "/games/main/forge-installer.jar");
  EXPECT_FALSE(j.contains("versionCustom"));
  EXPECT_EQ(j["window"], (json{{"fullscreen", true}}));
  EXPECT_EQ(j["jvmArgs"], "");
}

TEST(LaunchRequestWire, WhatTheCoreWritesTheSidecarReadsBack) {
  for (bool forge : {false, true}) {
    LaunchRequest sent = sample_request();
    // The sidecar takes only an absolute game folder, as this system spells one.
    if (!sent.game_dir.is_absolute()) sent.game_dir = "C:\\games\\main";
    if (forge) {
      sent.loader = "forge";
      sent.version_custom.reset();
      sent.forge_installer = "/games/main/forge-installer.jar";
      sent.window.reset();
    }
    auto got = parse_launch_request(to_json(sent));
    ASSERT_TRUE(got.ok()) << got.error();
    // A field that to_json left out would be missing on both sides and go unnoticed here, so this
    // leans on the exact text checked above.
    EXPECT_EQ(to_json(*got), to_json(sent));
  }
}

// One sample of every message the sidecar writes.
std::vector<json> every_message() {
  // A new entry in the shape table needs a sample here, or the comparison of the two sets fails.
  return {game_pid_message(1234),
          progress_message(3, 10),
          launch_success_message(),
          status_message(true),
          login_success_message(json{{"mclc", {{"access_token", "t"}}}}),
          token_update_message(json{{"mclc", {{"access_token", "t"}}}}),
          game_log_message("stdout", "hello"),
          game_exited_message(0, std::nullopt),
          game_exited_message(std::nullopt, 9),
          error_message("bad"),
          login_started_message("https://login.example/authorize?state=s")};
}

TEST(SidecarMessages, EveryBuilderHasItsShapeAndEveryShapeABuilder) {
  std::set<std::string> covered;
  // The key is type, a space, then cmd, so a game_pid message gives "game_pid " with the trailing
  // space. The two game_exited samples fall together in the set.
  for (const json &m : every_message()) {
    EXPECT_TRUE(check_message(m).ok()) << to_compact(m) << ": " << check_message(m).error();
    covered.insert(m["type"].get<std::string>() + " " + m.value("cmd", ""));
  }
  std::set<std::string> shapes;
  for (const auto &s : message_shapes())
    shapes.insert(std::string(s.type) + " " + (s.cmd ? s.cmd : ""));
  EXPECT_EQ(covered, shapes);
}

TEST(SidecarMessages, ACheckRefusesWhatNoShapeAllows) {
  const char *cases[] = {
      R"({"type":"game_pid"})",
      R"({"type":"game_pid","pid":"12"})",
      R"({"type":"game_pid","pid":12,"extra":1})",
      R"({"type":"progress","data":{"current":1}})",
      R"({"type":"success","cmd":"unknown"})",
      R"({"type":"game_exited","code":"0"})",
      R"({"type":"nothing"})",
      R"(["type"])",
  };
  for (const char *c : cases)
    EXPECT_FALSE(check_message(json::parse(c)).ok()) << c;
}

TEST(SidecarMessages, TheCoreReadsThePidAndTheExit) {
  EXPECT_EQ(read_game_pid(game_pid_message(1234)), 1234u);
  // 4294967301 is 2^32 + 5, and only the low 32 bits are kept, hence 5.
  EXPECT_EQ(read_game_pid(json::parse(R"({"type":"game_pid","pid":4294967301})")), 5u);
  EXPECT_EQ(read_game_pid(json::parse(R"({"type":"game_pid","pid":-1})")), std::nullopt);
  EXPECT_EQ(read_game_pid(json::parse(R"({"type":"progress","pid":12})")), std::nullopt);
  auto exit = read_game_exited(game_exited_message(std::nullopt, 9));
  ASSERT_TRUE(exit);
  // An exit by signal has no code at all, so it can't be mistaken for exit code 0.
  EXPECT_EQ(exit->code, std::nullopt);
  EXPECT_EQ(exit->signal, 9);
  EXPECT_EQ(read_game_exited(game_pid_message(1)).has_value(), false);
}

} // namespace
} // namespace molvarin::sidecar_protocol
