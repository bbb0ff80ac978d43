// The pure rules of the sidecar: rule evaluation, profile merge, Maven
// paths, contained paths, placeholders, Java versions, request reading.
#include <gtest/gtest.h>

#include "command_table.hpp"
#include "document_check.hpp"
#include "game_rules.hpp"
#include "java_check.hpp"
#include "launch_args.hpp"
#include "version_json.hpp"

namespace molvarin::sidecar_program {
namespace {

// The base host for the rule tests. Its features are left empty, so a test has to add a feature
// before a rule can see it as true. The version text begins with "6.", which lets "^6\\." match
// and "^10\\." fail.
RuleEnvironment linux64() {
  RuleEnvironment env;
  env.os_name = "linux";
  env.arch = "x86_64";
  env.os_version = "6.1.0-13-amd64";
  return env;
}

// The last rule that matches decides: allow for everyone followed by disallow for linux gives
// false, while a disallow for osx does not match here and leaves the allow standing. A list in
// which no rule matches denies, as with a lone allow for osx.
TEST(SidecarRules, Table) {
  struct Case {
    const char *rules; // JSON, or "" for none
    bool custom_resolution;
    bool allowed;
  };
  // An unusable pattern such as "[broken" counts as no match and does not throw. Asking for
  // has_custom_resolution false passes when the feature is absent, so absent reads as false.
  const Case cases[] = {
      {"", false, true},
      {R"([{"action":"allow"}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", false, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false, false},
      {R"([{"action":"disallow","os":{"name":"linux"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux","version":"^6\\."}}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux","version":"^10\\."}}])", false, false},
      {R"([{"action":"allow","os":{"version":"[broken"}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false, true},
      {R"([{"action":"allow","features":{"is_quick_play_realms":true}}])", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rules);
    RuleEnvironment env = linux64();
    if (c.custom_resolution) env.features["has_custom_resolution"] = true;
    // Parsing empty text would throw, so the row without rules keeps a null value and passes a
    // null pointer below, which stands for no rules and is allowed.
    json rules = *c.rules ? json::parse(c.rules) : json();
    EXPECT_EQ(rules_allow(*c.rules ? &rules : nullptr, env), c.allowed);
  }
  EXPECT_EQ(normalize_arch("amd64"), "x86_64");
  EXPECT_EQ(normalize_arch("i686"), "x86");
  EXPECT_EQ(normalize_arch("aarch64"), "arm64");
}

TEST(SidecarVersionJson, MergeTakesChildFirstLibrariesAndParentFirstArguments) {
  json parent = json::parse(R"({"id":"1.20.1","type":"release","mainClass":"P","assets":"5",
    "assetIndex":{"id":"5"},"downloads":{"client":{"url":"c"}},"javaVersion":{"majorVersion":17},
    "libraries":[{"name":"a:p:1"}],"arguments":{"game":["--pg"],"jvm":["-Dpj"]}})");
  json child = json::parse(R"({"id":"loader","inheritsFrom":"1.20.1","mainClass":"C",
    "libraries":[{"name":"a:c:1"}],"arguments":{"game":["--cg"]}})");
  // Kept for the last check, where m is itself the parent and its id "loader" must not replace the
  // recorded jar source "1.20.1".
  json m = merge_inherited(child, parent);
  EXPECT_EQ(m["id"], "loader");
  EXPECT_EQ(m["mainClass"], "C");
  EXPECT_EQ(m["type"], "release");
  // The game jar comes from the parent's downloads; no "jar" member is made up.
  EXPECT_EQ(m[kClientJarFrom], "1.20.1");
  EXPECT_FALSE(m.contains("jar"));
  EXPECT_EQ(m["assetIndex"]["id"], "5");
  EXPECT_EQ(m["javaVersion"]["majorVersion"], 17);
  // The two kinds of list join in opposite orders: libraries put a:c:1 before a:p:1, arguments put
  // --pg before --cg. The jvm list, absent in the child, comes over unchanged.
  EXPECT_EQ(m["libraries"], json::parse(R"([{"name":"a:c:1"},{"name":"a:p:1"}])"));
  EXPECT_EQ(m["arguments"]["game"], json::parse(R"(["--pg","--cg"])"));
  EXPECT_EQ(m["arguments"]["jvm"], json::parse(R"(["-Dpj"])"));
  EXPECT_FALSE(m.contains("inheritsFrom"));

  // A legacy child string replaces the parent's; a child jar is its own.
  json legacy = json::parse(R"({"id":"old","minecraftArguments":"--x","jar":"own"})");
  json lm = merge_inherited(legacy, json::parse(R"({"id":"1.7.10","minecraftArguments":"--y"})"));
  EXPECT_EQ(lm["minecraftArguments"], "--x");
  EXPECT_EQ(lm["jar"], "own");

  // A child with its own downloads runs its own jar.
  json own = json::parse(R"({"id":"own","downloads":{"client":{"url":"x"}}})");
  EXPECT_EQ(merge_inherited(own, parent)[kClientJarFrom], "own");
  // A chain keeps the grandparent's jar.
  EXPECT_EQ(merge_inherited(json::parse(R"({"id":"top"})"), m)[kClientJarFrom], "1.20.1");
}

// Coordinates are group:artifact:version with an optional classifier and @extension. Dots in the
// group become folders, dots in the version stay: org.lwjgl gives org/lwjgl, but 3.3.1 remains one
// folder.
TEST(SidecarVersionJson, MavenNamesAndContainedPaths) {
  auto m = parse_maven_name("org.lwjgl:lwjgl:3.3.1:natives-linux");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(maven_path(*m), "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar");
  // The classifier belongs to the key, the version does not. A natives jar therefore stands beside
  // the plain jar, while two versions of a:b share one key.
  EXPECT_NE(library_key(*m), library_key(*parse_maven_name("org.lwjgl:lwjgl:3.3.1")));
  EXPECT_EQ(library_key(*parse_maven_name("a:b:1")), library_key(*parse_maven_name("a:b:2")));
  EXPECT_EQ(maven_path(*parse_maven_name("a.b:c:1@zip")), "a/b/c/1/c-1.zip");
  for (const char *bad : {"a:b", "a:..:1", "a:b:1:c:d", "a/b:c:1", "a:b:1@../x"})
    EXPECT_FALSE(parse_maven_name(bad).ok()) << bad;

  for (const char *ok : {"a/b.jar", "a/./b.jar", "x"})
    EXPECT_TRUE(contained_path(ok, "path").ok()) << ok;
  // Backslashes count as separators on every platform the test runs on. The path a/.. is refused
  // although it climbs no higher than the root, since it names the root itself and no file in it.
  for (const char *bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "..\\x", "a\\..\\..\\x"})
    EXPECT_FALSE(contained_path(bad, "path").ok()) << bad;
  EXPECT_FALSE(safe_name("..", "id").ok());
  EXPECT_FALSE(safe_name("a/b", "id").ok());
  EXPECT_TRUE(safe_name("1.20.1-forge-47.3.0", "id").ok());
}

TEST(SidecarArguments, PlaceholdersLegacySplitAndRedaction) {
  std::vector<std::string> unknown;
  // A value is put in whole even with a blank in it. The unknown ${zz} stays in the text and its
  // bare name is reported.
  EXPECT_EQ(substitute("-Dx=${a}/${b}${zz}", {{"a", "1"}, {"b", "two words"}}, &unknown), "-Dx=1/two words${zz}");
  EXPECT_EQ(unknown, std::vector<std::string>{"zz"});
  EXPECT_EQ(substitute("${unterminated", {}), "${unterminated");

  // There is no arguments member here, so the JVM part is built from natives_directory and
  // classpath. The double blank before --name must not yield an empty argument.
  json merged = json::parse(
      R"({"mainClass":"M","minecraftArguments":"--gameDir ${game_directory}  --name ${auth_player_name}"})");
  ArgumentValues v;
  v.placeholders = {{"game_directory", "/home/a b/game"},
                    {"auth_player_name", "Steve"},
                    {"natives_directory", "/n"},
                    {"classpath", "/a.jar:/b.jar"}};
  v.jvm_extra = {"-Xmx2G"};
  v.fullscreen = true;
  auto args = build_game_arguments(merged, v, linux64());
  // The legacy string is split before values are filled in, or "/home/a b/game" would fall into
  // two arguments. Order matters to java: whatever follows the main class M goes to the game, so
  // -Xmx2G has to stand before it.
  std::vector<std::string> want = {"-Djava.library.path=/n", "-cp",    "/a.jar:/b.jar", "-Xmx2G",      "M", "--gameDir",
                                   "/home/a b/game",         "--name", "Steve",         "--fullscreen"};
  EXPECT_EQ(args.args, want);

  // The token is hidden in the middle of an argument too, and quotes keep the limits of "a b"
  // visible.
  EXPECT_EQ(redacted_command("/usr/bin/java", {"--accessToken", "T0K", "--session", "token:T0K:u", "a b"}, "T0K"),
            "/usr/bin/java --accessToken [redacted] --session token:[redacted]:u \"a b\"");
  // A secret that occurs in the replacement text itself.
  EXPECT_EQ(hide_secret("at t-t", "t"), "a[redacted] [redacted]-[redacted]");
  // Replaced text must not be searched again: "[redacted]" contains the secret here, so a search
  // that restarts at the beginning would never end.
  EXPECT_EQ(hide_secret("redacted", "redacted"), "[redacted]");
}

// A token split by the cut no longer matches as a whole, so the end of a cut line is also compared
// with the token's beginning. The 12 characters tok-SECRET-0 are hidden, the 5 characters tok-S
// stay.
TEST(GameLogLines, CutLinesAreMarkedAndNeverShowTheTokensStart) {
  const std::string token = "tok-SECRET-0123456789";
  struct Case {
    std::string line;
    bool cut;
    std::string shown;
  } cases[] = {
      {"plain\r", false, "plain"},
      {"has " + token + " inside", false, "has [redacted] inside"},
      {"bad \xFF byte", false, "bad \xEF\xBF\xBD byte"},
      {"xxxx", true, "xxxx [line cut at 65536 bytes]"},
      {"xxxx" + token.substr(0, 12), true, "xxxx[redacted] [line cut at 65536 bytes]"},
      {"xxxx" + token.substr(0, 5), true, "xxxxtok-S [line cut at 65536 bytes]"}, // too short to tell
  };
  for (const auto &c : cases)
    EXPECT_EQ(game_log_line(c.line, c.cut, token), c.shown) << c.line;
}

TEST(SidecarJava, MajorVersionFromText) {
  EXPECT_EQ(java_major_from_text("17.0.15"), 17);
  // Java up to 8 wrote its version as 1.N, so the leading 1 is skipped and the 8 counts.
  EXPECT_EQ(java_major_from_text("1.8.0_392"), 8);
  EXPECT_EQ(java_major_from_text("21"), 21);
  EXPECT_EQ(java_major_from_text("21-ea"), 21);
  EXPECT_EQ(java_major_from_text("x"), 0);
}

// An absolute folder of this platform (a drive on Windows), and the same made normal.
#ifdef _WIN32
#define GAME_DIR_IN R"(C:/g/./x)"
const char *kGameDirOut = "C:/g/x";
#else
// A macro, because only literals can be joined with the raw strings around it in the request
// below.
#define GAME_DIR_IN "/g/./x"
const char *kGameDirOut = "/g/x";
#endif

TEST(SidecarRequest, ReadsAndRefuses) {
  // Accepted as it stands and used as the base of each refusal below, so a refusal can only come
  // from the one member changed.
  json good = json::parse(R"({"cmd":"launch","gameDir":")" GAME_DIR_IN
                          R"(","javaPath":"/j","version":"1.20.1","loader":"Fabric",
    "versionCustom":"fabric-loader-1-1.20.1","jvmArgs":"  -Da  -Db ","memory":{"max":"4096M","min":"2048M"},
    "auth":{"mclc":{"access_token":"t","name":"n","uuid":"u","user_properties":"{}"}},
    "window":{"width":"1920","height":1080}})");
  auto r = parse_launch_request(good);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->game_dir, kGameDirOut);
  EXPECT_EQ(r->loader, "fabric");
  EXPECT_EQ(r->jvm_args, (std::vector<std::string>{"-Da", "-Db"}));
  EXPECT_EQ(*r->window->width, "1920");
  EXPECT_EQ(*r->window->height, "1080");

  struct Case {
    const char *member;
    // Null means the member is removed from the request, not set to null.
    json value;
    const char *expect;
  };
  const Case cases[] = {
      {"gameDir", "relative", "absolute"},
      {"javaPath", nullptr, "javaPath is missing"},
      {"loader", "quilt", "unsupported loader"},
      {"memory", json{{"max", "-Xss1M"}}, "memory.max"},
      {"auth", json::object(), "auth.mclc"},
      {"window", json{{"width", "abc"}, {"height", "1"}}, "window.width"},
      {"window", json{{"width", "100"}}, "both width and height"},
      {"window", json{{"fullscreen", "yes"}}, "fullscreen"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.member);
    json bad = good;
    if (c.value.is_null())
      bad.erase(c.member);
    else
      bad[c.member] = c.value;
    auto res = parse_launch_request(bad);
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().find(c.expect), std::string::npos) << res.error();
  }
  json forge = good;
  forge["loader"] = "forge";
  EXPECT_FALSE(parse_launch_request(forge).ok());
}

// Apart from the first row, each document is valid JSON with one member of the wrong type or an
// unusable pattern. The error has to give the path down to it, with list positions in brackets, as
// in libraries[0].extract.exclude[0].
TEST(SidecarDocuments, EveryMemberReadIsCheckedForItsType) {
  struct Case {
    const char *doc;
    const char *error; // empty: accepted
  };
  const Case cases[] = {
      {R"({"id":"a","mainClass":"M","libraries":[{"name":"a:b:1"}]})", ""},
      {R"({"mainClass":5})", "mainClass is integer `5`, expected a string"},
      {R"({"libraries":{}})", "libraries is map, expected a list"},
      {R"({"libraries":[5]})", "libraries[0] is integer `5`, expected an object"},
      {R"({"libraries":[{"name":5}]})", "libraries[0].name is integer `5`"},
      {R"({"libraries":[{"name":"a:b:1","downloads":{"artifact":{"size":-1}}}]})",
       "libraries[0].downloads.artifact.size is integer `-1`"},
      {R"({"libraries":[{"name":"a:b:1","downloads":{"classifiers":{"natives-linux":{"sha1":5}}}}]})",
       "libraries[0].downloads.classifiers.natives-linux.sha1"},
      {R"({"libraries":[{"name":"a:b:1","natives":{"linux":5}}]})", "libraries[0].natives.linux"},
      {R"({"libraries":[{"name":"a:b:1","extract":{"exclude":[5]}}]})", "libraries[0].extract.exclude[0]"},
      {R"({"libraries":[{"name":"a:b:1","rules":[{"action":"allow","features":{"x":"yes"}}]}]})",
       "libraries[0].rules[0].features.x"},
      {R"({"arguments":{"game":[{"rules":[],"value":[5]}]}})", "arguments.game[0].value[0]"},
      {R"({"arguments":{"jvm":[{"rules":[{"os":{"version":"(("}}],"value":"x"}]}})", "is not a pattern"},
      {R"({"downloads":{"client":{"sha1":5}}})", "downloads.client.sha1"},
      {R"({"assetIndex":{"id":5}})", "assetIndex.id"},
      {R"({"javaVersion":{"majorVersion":"17"}})", "javaVersion.majorVersion"},
      {R"({"logging":{"client":{"file":{"url":5}}}})", "logging.client.file.url"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.doc);
    auto status = check_version_document(json::parse(c.doc), "The version file x.json");
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_NE(status.error().find(c.error), std::string::npos) << status.error();
      // Searching backwards from position 0 can match nowhere but at the start, so this asks for a
      // prefix: the caller's label must lead the message.
      EXPECT_EQ(status.error().rfind("The version file x.json is unusable: ", 0), 0u) << status.error();
    }
  }
  EXPECT_FALSE(check_asset_index(json::parse(R"({"objects":{"a":{"hash":5}}})"), "i").ok());
  EXPECT_FALSE(check_asset_index(json::parse(R"({"virtual":1,"objects":{}})"), "i").ok());
  EXPECT_TRUE(check_asset_index(json::parse(R"({"virtual":true,"objects":{"a":{"hash":"h","size":1}}})"), "i").ok());
  EXPECT_FALSE(check_version_list(json::parse(R"({"versions":[{"id":1}]})"), "l").ok());
}

TEST(SidecarDocuments, NestingIsBoundedBeforeParsing) {
  // The object around it adds one level, so this document sits exactly at kMaxDocumentDepth and
  // must still be read.
  std::string ok = std::string(kMaxDocumentDepth - 1, '[') + std::string(kMaxDocumentDepth - 1, ']');
  EXPECT_TRUE(read_document("{\"a\":" + ok + "}", "d").ok());
  // Code that recurses once per level could run out of stack on 200000 levels, so the depth has to
  // be counted first and reported as an error.
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto r = read_document("{\"a\":" + deep + "}", "The version file d.json");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("nested more than"), std::string::npos);
  // Brackets inside strings do not count.
  EXPECT_TRUE(read_document("{\"a\":\"" + std::string(1000, '[') + "\\\"\"}", "d").ok());
}

TEST(SidecarRules, VersionPatternsAreLinearAndBounded) {
  RuleEnvironment env;
  // Thirty letters a and no b: the first pattern below must fail, and an engine that backtracks
  // would first try an exponential number of ways to share the letters among its groups.
  env.os_version = std::string(30, 'a');
  auto rule = [](const std::string &p) { return json::array({{{"action", "allow"}, {"os", {{"version", p}}}}}); };
  json catastrophic = rule("^(a|a?)+(a*)*(a*)*(a*)*$b");
  EXPECT_FALSE(rules_allow(&catastrophic, env)); // answers at once instead of backtracking
  json plain = rule("^a+$");
  EXPECT_TRUE(rules_allow(&plain, env));
  EXPECT_FALSE(usable_version_pattern(std::string(200000, '(') + "a" + std::string(200000, ')')));
  EXPECT_FALSE(usable_version_pattern("(("));
  EXPECT_TRUE(usable_version_pattern("^10\\."));
}

} // namespace
} // namespace molvarin::sidecar_program
