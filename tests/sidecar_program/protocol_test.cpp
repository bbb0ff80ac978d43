// The command loop of the built launcher-sidecar: lines in, messages out.
#include <gtest/gtest.h>

#include "sidecar_driver.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

// Points APPDATA at the temporary folder, so the sidecar's data and log stay inside the test.
class SidecarProtocol : public TempAppData {
protected:
  std::map<std::string, std::string> env() const { return {{"APPDATA", appdata().string()}}; }
};

// Sends seven lines and expects six messages: the blank line gets no answer. The answers keep the
// order of the input, so index 3 belongs to "fly", 4 to the launch without gameDir and 5 to the
// status.
TEST_F(SidecarProtocol, BadLinesGetErrorsAndTheLoopGoesOn) {
  SidecarDriver s(env());
  s.send_raw("not json at all");
  s.send_raw("[1,2]");
  s.send_raw("{\"cmd\":42}");
  s.send_raw("{\"cmd\":\"fly\"}");
  s.send_raw("   ");
  s.send_raw("{\"cmd\":\"launch\"}");
  s.send_raw("{\"cmd\":\"status\"}");
  // The status is the last line sent, so its success means that the lines before it have been
  // dealt with.
  ASSERT_TRUE(s.wait_type("success"));
  EXPECT_EQ(s.finish(), 0);

  auto msgs = s.messages();
  ASSERT_EQ(msgs.size(), 6u) << json(msgs).dump();
  for (size_t i = 0; i < 5; i++)
    EXPECT_TRUE(is_type(msgs[i], "error")) << msgs[i].dump();
  EXPECT_NE(msgs[0]["message"].get<std::string>().find("could not read"), std::string::npos);
  EXPECT_EQ(msgs[3]["message"], "Unknown command: fly");
  EXPECT_NE(msgs[4]["message"].get<std::string>().find("gameDir is missing"), std::string::npos);
  EXPECT_EQ(msgs[5], json::parse(R"({"type":"success","cmd":"status","data":{"running":false}})"));
  EXPECT_TRUE(s.non_json_lines().empty());
  EXPECT_EQ(s.stderr_text(), "");
}

// With no game running, a stop has nothing to report, so not even a success or an error is
// expected.
TEST_F(SidecarProtocol, StopWithoutGameIsQuietAndEndOfInputEnds) {
  SidecarDriver s(env());
  s.send({{"cmd", "stop"}});
  EXPECT_EQ(s.finish(), 0);
  EXPECT_TRUE(s.messages().empty());
}

TEST_F(SidecarProtocol, LogKeepsCommandsWithoutSecrets) {
  SidecarDriver s(env());
  s.send(json::parse(R"({"cmd":"launch","gameDir":"relative/dir","javaPath":"java","version":"1.20.1",
    "auth":{"mclc":{"access_token":"tok-SECRET-123","name":"Steve","uuid":"u-1","user_properties":"{}"}}})"));
  // This line is cut off and cannot be parsed, so its token cannot be found by field name. It
  // still must not appear in the log or in the error message.
  s.send_raw(R"({"cmd":"launch","auth":{"mclc":{"access_token":"tok-SECRET-123")");
  auto e = s.wait_for([](const json &m) { return is_type(m, "error"); });
  ASSERT_TRUE(e);
  EXPECT_NE((*e)["message"].get<std::string>().find("gameDir must be an absolute path"), std::string::npos);
  EXPECT_EQ(s.finish(), 0);
  std::string log = read_text(data_dir() / "logs" / "sidecar.log");
  EXPECT_NE(log.find("\"access_token\":\"[redacted]\""), std::string::npos) << log;
  EXPECT_EQ(log.find("tok-SECRET-123"), std::string::npos) << log;
  for (const auto &m : s.messages())
    EXPECT_EQ(m.dump().find("tok-SECRET-123"), std::string::npos) << m.dump();
}

} // namespace
} // namespace molvarin::testing
