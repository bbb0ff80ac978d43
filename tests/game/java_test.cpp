/*
 * Checks how a Java's major version is read from its version text, which Java a game version
 * needs, how Java executables are found on disk, and how the download address is built. The first
 * two are tables of plain strings. The rest work in a temporary folder, where fake executables
 * that print a chosen version line stand in for real ones when a probe runs them, and files with
 * dummy content are enough for the searches by name.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "install/java.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

using testing::kJavaExe;
using testing::openjdk_version_line;
using testing::write_fake_java;
using testing::write_text;

// The first line with a complete pair of quotes settles the result, even when its token is no
// version: "abc" gives nothing although 17.0.9 follows, while a line with a single quote is passed
// over. A leading "1." makes the second number count, so 1.8.0_392 is 8 and "1." alone is nothing.
// 99999999999 does not fit in 32 bits.
TEST(JavaVersionText, FirstQuotedTokenDecides) {
  struct Case {
    std::string text;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"openjdk version \"17.0.9\" 2023-10-17\nOpenJDK Runtime", 17},
      {"java version \"1.8.0_392\"\nJava(TM) SE Runtime", 8},
      {"openjdk version \"21-ea\" 2023-09-19", 21},
      {"openjdk version \"25+36\"", 25},
      {"Picked up JAVA_TOOL_OPTIONS: -Xss1m\r\nopenjdk version \"11.0.2\"\r\n", 11},
      {"openjdk version \"abc\"\nopenjdk version \"17.0.9\"", std::nullopt},
      {"no quotes here\nnor here", std::nullopt},
      {"one \" quote only\nversion \"22\"", 22},
      {"version \"\"", std::nullopt},
      {"version \"1\"", 1},
      {"version \"1.\"", std::nullopt},
      {"version \"+17.0.1\"", std::nullopt},
      {"version \"99999999999\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse_java_version_text(c.text), c.want) << c.text;
}

// A first number of 26 or more needs Java 25; lower ones, and text that does not parse, such as
// "26a.1", fall back to 17. A leading plus is accepted here, unlike in the Java version text.
TEST(JavaFeatureVersion, DerivedFromGameVersion) {
  const std::pair<const char *, uint32_t> cases[] = {
      {"1.21.4", 17}, {"1.20.1", 17}, {"26.1", 25}, {"25.2", 17},  {"30", 25},
      {"+26.0", 25},  {"abc", 17},    {"", 17},     {"26a.1", 17},
  };
  for (auto [game, want] : cases)
    EXPECT_EQ(java_version_for_game(game), want) << game;
}

class JavaFiles : public testing::TempAppData {};

TEST_F(JavaFiles, ProbeRunsTheJavaItIsGiven) {
  write_fake_java(tmp() / "j17" / kJavaExe, openjdk_version_line("17.0.9"));
  write_fake_java(tmp() / "j8" / kJavaExe, "java version \"1.8.0_392\"");
  EXPECT_EQ(probe_java_major(tmp() / "j17" / kJavaExe), 17u);
  EXPECT_EQ(probe_java_major(tmp() / "j8" / kJavaExe), 8u);
  EXPECT_EQ(probe_java_major(tmp() / "missing" / kJavaExe), std::nullopt);
  EXPECT_EQ(probe_java_major(testing::real_java()).has_value(), true);
}

TEST_F(JavaFiles, ProbeGivesUpOnAJavaThatNeverAnswers) {
  auto hung = tmp() / "hung" / kJavaExe;
  testing::write_hung_java(hung);
  // The short limit replaces the default wait; running out of time gives the same empty result as
  // a missing file.
  EXPECT_EQ(probe_java_major(hung, std::chrono::milliseconds(200)), std::nullopt);
}

TEST_F(JavaFiles, FindJavaExeMatchesTheExactName) {
  EXPECT_EQ(find_java_exe(tmp() / "nothing"), std::nullopt);
#ifdef _WIN32
  // Opening "java.exe" by path would succeed here, since Windows normally ignores case, so the
  // search has to compare the names of the entries themselves.
  write_text(tmp() / "rt" / "jdk" / "bin" / "JAVA.EXE", "x");
  EXPECT_EQ(find_java_exe(tmp() / "rt"), std::nullopt);
  write_text(tmp() / "rt" / "jdk" / "bin" / "java", "x");
  EXPECT_EQ(find_java_exe(tmp() / "rt"), std::nullopt);
  // One file system entry whatever the case of its name: the other folder.
  write_text(tmp() / "rt" / "jre" / "bin" / "java.exe", "x");
  EXPECT_EQ(find_java_exe(tmp() / "rt"), tmp() / "rt" / "jre" / "bin" / "java.exe");
#else
  write_text(tmp() / "rt" / "jdk" / "bin" / "JAVA", "x");
  EXPECT_EQ(find_java_exe(tmp() / "rt"), std::nullopt);
  write_text(tmp() / "rt" / "jdk" / "bin" / "java", "x");
  EXPECT_EQ(find_java_exe(tmp() / "rt"), tmp() / "rt" / "jdk" / "bin" / "java");
#endif
}

TEST_F(JavaFiles, ModpackJavaIgnoresCaseAndKeepsFolderOrder) {
  auto inst = tmp() / "inst";
  EXPECT_EQ(find_modpack_java(inst), std::nullopt);
#ifdef _WIN32
  const std::string upper = "JAVA.EXE", title = "Java.Exe";
#else
  const std::string upper = "JAVA", title = "Java";
#endif
  // Files pile up from step to step, so each new result shows that its folder goes before the
  // earlier ones: runtime-java25, then runtime-java17, then runtime.
  write_text(inst / "runtime" / "bin" / upper, "x");
  EXPECT_EQ(find_modpack_java(inst), inst / "runtime" / "bin" / upper);
  write_text(inst / "runtime-java17" / "bin" / title, "x");
  EXPECT_EQ(find_modpack_java(inst), inst / "runtime-java17" / "bin" / title);
  write_text(inst / "runtime-java25" / "x" / "bin" / kJavaExe, "x");
  EXPECT_EQ(find_modpack_java(inst), inst / "runtime-java25" / "x" / "bin" / kJavaExe);
}

TEST_F(JavaFiles, AdoptiumAddressUsesThisPlatform) {
  testing::ScopedEnv env("MOLVARIN_ADOPTIUM_URL", "http://127.0.0.1:9");
  std::string url = adoptium_jre_url(21);
  const std::string os = testing::kAdoptiumOs;
  // The processor depends on the machine running the test, so either of the two names is accepted.
  EXPECT_TRUE(
      url == "http://127.0.0.1:9/v3/binary/latest/21/ga/" + os + "/x64/jre/hotspot/normal/eclipse?project=jdk" ||
      url == "http://127.0.0.1:9/v3/binary/latest/21/ga/" + os + "/aarch64/jre/hotspot/normal/eclipse?project=jdk")
      << url;
}

} // namespace
} // namespace molvarin::game
