/*
 * Runs the get_game_log command against settings and log files laid out in a temporary folder. The
 * settings decide which instance's logs/latest.log is read, and the command must print that text
 * as one JSON string followed by a newline. The cases cover the choice of channel, the decoding of
 * lines that are not UTF-8, and a log or install path that is missing.
 */
#include <gtest/gtest.h>

#include "testing/process_run.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::testing {
namespace {

class GameLog : public TempAppData {
protected:
  // Takes raw text so that a test can leave fields out or give values such as "Event".
  void settings(const std::string &text) { write_text(data_dir() / "config" / "settings.json", text); }
  std::filesystem::path install() const { return tmp() / "games" / "main"; }
};

TEST_F(GameLog, ReadsTheLogOfTheChannelsInstance) {
  write_text(install() / "logs" / "latest.log", "stable log\n");
  write_text(tmp() / "games" / "main-beta" / "logs" / "latest.log", "beta log\n");
  write_text(tmp() / "games" / "main-event" / "logs" / "latest.log", "event log\n");
  // dump() adds the quotes and escapes backslashes, so a Windows path stays valid when pasted into
  // the settings.
  const std::string path = json(install().string()).dump();
  // Beta is read only with web_linked true; absent or false falls back to stable. Event needs no
  // link, and names match by exact case.
  const struct {
    const char *settings_tail;
    const char *log;
  } cases[] = {
      {"", "stable log\n"},
      {R"(,"modpack_channel":"beta","web_linked":false)", "stable log\n"},
      {R"(,"modpack_channel":"beta")", "stable log\n"},
      {R"(,"modpack_channel":"beta","web_linked":true)", "beta log\n"},
      {R"(,"modpack_channel":"event")", "event log\n"},
      {R"(,"modpack_channel":"Event")", "stable log\n"},
      {R"(,"modpack_channel":"nightly")", "stable log\n"},
  };
  for (const auto &c : cases) {
    settings("{\"install_path\":" + path + c.settings_tail + "}");
    auto r = invoke("get_game_log");
    EXPECT_EQ(r.exit_code, 0) << c.settings_tail << r.err;
    EXPECT_EQ(r.out, json(c.log).dump() + "\n") << c.settings_tail;
  }
}

TEST_F(GameLog, LinesThatAreNotUtf8AreReadAsShiftJisOrReplaced) {
  settings("{\"install_path\":" + json(install().string()).dump() + "}");
  // Decoding goes line by line, as the second case mixes both encodings. In the third, 0x83 has no
  // second byte before the newline, so it becomes U+FFFD and the newline stays.
  const struct {
    const char *what;
    std::string bytes, text;
  } cases[] = {
      {"UTF-8 stays", "[main/INFO]: \xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89\n",
       "[main/INFO]: \xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89\n"},
      // "ワールド" as a Japanese Windows Java writes it, beside a UTF-8 line.
      {"a Shift_JIS line", "ok \xE2\x9C\x93\n[main/INFO]: \x83\x8F\x81\x5B\x83\x8B\x83\x68\n",
       "ok \xE2\x9C\x93\n[main/INFO]: \xE3\x83\xAF\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89\n"},
      {"one stray Shift_JIS lead byte", "a\nb\x83\nc\n", "a\nb\xEF\xBF\xBD\nc\n"},
  };
  for (const auto &c : cases) {
    write_text(install() / "logs" / "latest.log", c.bytes);
    auto r = invoke("get_game_log");
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, json(c.text).dump() + "\n") << c.what;
  }
}

// A missing log is answered on stdout as a JSON string, while a missing install path is an error
// on stderr with exit code 1.
TEST_F(GameLog, MissingLogAndMissingInstallPath) {
  settings("{\"install_path\":" + json(install().string()).dump() + "}");
  auto r = invoke("get_game_log");
  EXPECT_EQ(r.out, "\"Log file not found\"\n");
  settings("{\"modpack_channel\":\"stable\"}");
  r = invoke("get_game_log");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Install path not set");
  // No settings at all: the defaults, which have no install path either.
  std::filesystem::remove(data_dir() / "config" / "settings.json");
  EXPECT_EQ(invoke("get_game_log").err, "Install path not set");
}

} // namespace
} // namespace molvarin::testing
