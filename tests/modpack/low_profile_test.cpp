/*
 * Tests moving mod jars named by the manifest out of mods into a disabled folder for a low profile
 * launch, and moving them back. Applying checks the names, moves the jars, logs each move and
 * writes a state file once the whole list has succeeded. Restoring works from what lies in the
 * disabled folder, not from the state file's content, and removes the state file at the end. The
 * failure tables pin down the exact messages and that neither direction overwrites a jar. The
 * cases share one temporary instance folder, which the tables rebuild before each case.
 */
#include "modpack/low_profile.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "testing/temp_env.hpp"

namespace molvarin::modpack {
namespace {

namespace stdfs = std::filesystem;

// Gives each test an instance with an empty mods folder, and short ways to reach the disabled
// folder and the launcher log.
class LowProfile : public testing::TempAppData {
protected:
  // The base class runs first, since tmp() and data_dir() are used right after it.
  void SetUp() override {
    TempAppData::SetUp();
    instance = tmp() / "instance";
    stdfs::create_directories(instance / "mods");
    stdfs::create_directories(data_dir() / "logs");
  }

public: // reached from the case tables' lambdas
  stdfs::path mods() const { return instance / "mods"; }
  stdfs::path disabled() const { return low_profile_disabled_dir(instance); }
  void put(const stdfs::path &p, const std::string &content = "jar") { testing::write_text(p, content); }
  std::string log() const { return testing::read_text(data_dir() / "logs" / "launcher.log"); }
  // Only the jar list differs between tests. The version 2.1 set here turns up again in the
  // expected state file text.
  static ModpackManifest manifest(std::vector<std::string> jars) {
    ModpackManifest m;
    m.modpack_version = "2.1";
    m.modpack_url = "https://x/p.zip";
    m.launch_profiles.low_profile.disabled_mod_jars = std::move(jars);
    return m;
  }
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }

  stdfs::path instance;
};

TEST(LowProfileNames, JarNameRule) {
  struct Case {
    const char *name;
    bool ok;
  } cases[] = {
      {"a.jar", true},       {" sodium.jar\t", true}, {"Upper.JAR", true}, {"x.Jar", true}, {".jar", true},
      {"", false},           {"   ", false},          {"a.zip", false},    {"jar", false},  {"a.jar.txt", false},
      {"mods/a.jar", false}, {"..\\a.jar", false},    {".", false},        {"..", false},   {"/a.jar", false},
  };
  for (const auto &c : cases) {
    auto s = check_low_profile_jar_name(c.name);
    EXPECT_EQ(s.ok(), c.ok) << c.name;
    // The message repeats the name as it was passed in, so three blanks are reported as three
    // blanks. Trimming for the message is left to the caller, as the path name case in
    // ApplyFailures shows.
    if (!s.ok()) { EXPECT_EQ(s.error(), std::string("Invalid low profile mod jar name: ") + c.name); }
  }
}

TEST_F(LowProfile, ApplyThenRestore) {
  put(mods() / "a.jar", "A");
  put(mods() / "B.JAR", "B");
  put(mods() / "keep.jar", "K");
  // The time is passed in so that the test can work out the same updated_at text instead of
  // reading the clock twice.
  auto now = std::chrono::system_clock::now();
  // The blanks around a.jar are dropped before the file is looked up, and the state file and log
  // below carry the trimmed name.
  ASSERT_TRUE(apply_low_profile(instance, Channel::Event, manifest({" a.jar ", "B.JAR"}), now).ok());

  EXPECT_FALSE(stdfs::exists(mods() / "a.jar"));
  EXPECT_FALSE(stdfs::exists(mods() / "B.JAR"));
  EXPECT_TRUE(stdfs::exists(mods() / "keep.jar"));
  EXPECT_EQ(testing::read_text(disabled() / "a.jar"), "A");
  EXPECT_EQ(testing::read_text(disabled() / "B.JAR"), "B");
  EXPECT_EQ(count(log(), "[RUST] Disabled low profile mod: "), 2u);
  EXPECT_NE(log().find("[RUST] Disabled low profile mod: a.jar\n"), std::string::npos);

  std::string state = testing::read_text(low_profile_state_path(instance));
  std::string stamp = clock::rfc3339_local(now);
  // Compares the whole file, which fixes the key order, the two-space indent, the manifest's jar
  // order and the lack of a final newline.
  EXPECT_EQ(state, "{\n  \"channel\": \"event\",\n  \"modpack_version\": \"2.1\",\n  \"disabled_mod_jars\": [\n"
                   "    \"a.jar\",\n    \"B.JAR\"\n  ],\n  \"updated_at\": \"" +
                       stamp + "\"\n}");
  // The offset has to be numeric, such as +00:00; a plain Z does not match. Fractional seconds may
  // be there or not.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)"))) << stamp;

  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_EQ(testing::read_text(mods() / "a.jar"), "A");
  EXPECT_EQ(testing::read_text(mods() / "B.JAR"), "B");
  // Restore leaves the emptied disabled folder in place and removes just the state file.
  EXPECT_TRUE(stdfs::is_directory(disabled()));
  EXPECT_TRUE(stdfs::is_empty(disabled()));
  EXPECT_FALSE(stdfs::exists(low_profile_state_path(instance)));
  EXPECT_EQ(count(log(), "[RUST] Restored low profile mod: "), 2u);
}

// The manifest names jars in UTF-8; on Windows a narrow path is the C
// runtime's code page, so names are never made into paths that way.
TEST_F(LowProfile, NonAsciiJarNamesAreMovedAndRestored) {
  // The file on disk is named from a u8 literal and the manifest entry from a plain one, so the
  // jar is found only if both end up as the same path.
  put(mods() / u8"日本語のMod.jar", "J");
  ASSERT_TRUE(
      apply_low_profile(instance, Channel::Event, manifest({"日本語のMod.jar"}), std::chrono::system_clock::now())
          .ok());
  EXPECT_FALSE(stdfs::exists(mods() / u8"日本語のMod.jar"));
  EXPECT_EQ(testing::read_text(disabled() / u8"日本語のMod.jar"), "J");
  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_EQ(testing::read_text(mods() / u8"日本語のMod.jar"), "J");
  EXPECT_NE(log().find("[RUST] Restored low profile mod: 日本語のMod.jar\n"), std::string::npos) << log();
}

// Nothing to disable is still a success, and the state file records the channel with an empty
// list.
TEST_F(LowProfile, EmptyListStillWritesState) {
  ASSERT_TRUE(apply_low_profile(instance, Channel::Stable, manifest({})).ok());
  std::string state = testing::read_text(low_profile_state_path(instance));
  EXPECT_NE(state.find("\"channel\": \"stable\""), std::string::npos);
  EXPECT_NE(state.find("\"disabled_mod_jars\": []"), std::string::npos);
}

// A jar that an earlier run already moved is accepted where it lies. It is listed in the state
// file in manifest order, but is not logged, as nothing was moved.
TEST_F(LowProfile, AlreadyDisabledJarCounts) {
  put(disabled() / "old.jar", "O");
  put(mods() / "new.jar", "N");
  ASSERT_TRUE(apply_low_profile(instance, Channel::Beta, manifest({"old.jar", "new.jar"})).ok());
  EXPECT_EQ(testing::read_text(disabled() / "old.jar"), "O");
  EXPECT_FALSE(stdfs::exists(mods() / "old.jar"));
  EXPECT_EQ(count(log(), "Disabled low profile mod: "), 1u); // only the one actually moved
  EXPECT_NE(testing::read_text(low_profile_state_path(instance)).find("\"old.jar\",\n    \"new.jar\""),
            std::string::npos);
}

TEST_F(LowProfile, ApplyFailures) {
  struct Case {
    const char *name;
    std::function<void(LowProfile &)> arrange;
    std::vector<std::string> jars;
    // A function rather than a string, because some messages contain the temporary instance path,
    // which is known only at run time. The table's lambdas capture nothing and get the fixture as
    // an argument.
    std::function<std::string(LowProfile &)> want;
  } cases[] = {
      {"missing",
       [](LowProfile &) {},
       {"gone.jar"},
       [](LowProfile &) {
         return std::string("Low profile mod listed in manifest but not found under mods: gone.jar");
       }},
      {"in both places",
       [](LowProfile &t) {
         // With a copy on both sides, a move would overwrite one of them, so apply has to refuse.
         t.put(t.mods() / "twice.jar");
         t.put(t.disabled() / "twice.jar");
       },
       {"twice.jar"},
       [](LowProfile &) {
         return std::string("Low profile mod exists in both mods and disabled directory: twice.jar");
       }},
      {"target is a folder",
       [](LowProfile &t) { stdfs::create_directories(t.disabled() / "dir.jar"); },
       {"dir.jar"},
       [](LowProfile &t) { return "Low profile disabled path is not a file: " + (t.disabled() / "dir.jar").string(); }},
      {"source is a folder",
       [](LowProfile &t) { stdfs::create_directories(t.mods() / "dir.jar"); },
       {"dir.jar"},
       [](LowProfile &t) {
         return "Low profile mod path under mods is not a file: " + (t.mods() / "dir.jar").string();
       }},
#ifndef _WIN32
      // Only where the test can make a link: MinGW's library makes none on Windows, which also wants a privilege.
      {"source is a link",
       [](LowProfile &t) {
         // The link points to a regular file outside the instance. A check that follows links
         // would take it for a proper jar, so the link itself has to be examined.
         t.put(t.instance.parent_path() / "elsewhere.jar");
         stdfs::create_symlink(t.instance.parent_path() / "elsewhere.jar", t.mods() / "link.jar");
       },
       {"link.jar"},
       [](LowProfile &t) {
         return "Low profile mod path under mods is not a file: " + (t.mods() / "link.jar").string();
       }},
#endif
      {"path name",
       [](LowProfile &) {},
       {" ../x.jar "},
       [](LowProfile &) { return std::string("Invalid low profile mod jar name: ../x.jar"); }},
      {"not a jar",
       [](LowProfile &) {},
       {"config.txt"},
       [](LowProfile &) { return std::string("Invalid low profile mod jar name: config.txt"); }},
  };
  for (const auto &c : cases) {
    // Clears jars, disabled folder and state file of the case before, so that the state file check
    // below speaks for this case alone.
    stdfs::remove_all(instance);
    stdfs::create_directories(mods());
    c.arrange(*this);
    auto s = apply_low_profile(instance, Channel::Stable, manifest(c.jars));
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.want(*this)) << c.name;
    // The state file is written only after the full list went through, so a failed apply leaves
    // none.
    EXPECT_FALSE(stdfs::exists(low_profile_state_path(instance))) << c.name;
  }
}

// Apply does not roll back: a.jar has been moved when missing.jar fails, and no state file exists.
// Restore must still bring a.jar back, which works because it goes by the disabled folder.
TEST_F(LowProfile, FirstFailureKeepsEarlierMovesDisabled) {
  put(mods() / "a.jar");
  auto s = apply_low_profile(instance, Channel::Stable, manifest({"a.jar", "missing.jar"}));
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(stdfs::exists(disabled() / "a.jar"));
  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_TRUE(stdfs::exists(mods() / "a.jar"));
}

// With neither a disabled folder nor a state file, restore succeeds early and does not even create
// the mods folder.
TEST_F(LowProfile, RestoreWithoutStoreDoesNothing) {
  stdfs::remove_all(mods());
  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_FALSE(stdfs::exists(mods())); // nothing touched
}

TEST_F(LowProfile, RestoreCreatesModsFolder) {
  stdfs::remove_all(mods());
  put(disabled() / "a.jar", "A");
  // An empty object is enough here, as restore does not need the jar list from the state file.
  put(low_profile_state_path(instance), "{}");
  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_EQ(testing::read_text(mods() / "a.jar"), "A");
  EXPECT_FALSE(stdfs::exists(low_profile_state_path(instance)));
}

// Restore stops with an error rather than skip or overwrite what it does not expect. The state
// file has to survive such a failure.
TEST_F(LowProfile, RestoreFailures) {
  struct Case {
    const char *name;
    std::function<void(LowProfile &)> arrange;
    std::function<std::string(LowProfile &)> want;
  } cases[] = {
      {"jar put back by hand",
       [](LowProfile &t) {
         // The copies differ in content, so neither could stand in for the other.
         t.put(t.disabled() / "a.jar", "disabled copy");
         t.put(t.mods() / "a.jar", "hand copy");
       },
       [](LowProfile &) { return std::string("Cannot restore low profile mod because mods already contains a.jar"); }},
      {"folder in the disabled folder", [](LowProfile &t) { stdfs::create_directories(t.disabled() / "sub"); },
       [](LowProfile &t) {
         return "Unexpected non-file entry in low profile disabled directory: " + (t.disabled() / "sub").string();
       }},
#ifndef _WIN32
      // Only where the test can make a link: MinGW's library makes none on Windows, which also wants a privilege.
      {"link in the disabled folder",
       [](LowProfile &t) {
         // As in the apply table, the link leads to a regular file, so only a check of the entry
         // itself can refuse it.
         t.put(t.instance.parent_path() / "elsewhere.jar");
         stdfs::create_symlink(t.instance.parent_path() / "elsewhere.jar", t.disabled() / "l.jar");
       },
       [](LowProfile &t) {
         return "Unexpected non-file entry in low profile disabled directory: " + (t.disabled() / "l.jar").string();
       }},
#endif
      {"bad name", [](LowProfile &t) { t.put(t.disabled() / "notes.txt"); },
       [](LowProfile &) { return std::string("Invalid low profile mod jar name: notes.txt"); }},
      {"mods is a file",
       [](LowProfile &t) {
         stdfs::remove_all(t.mods());
         t.put(t.mods(), "not a folder");
         t.put(t.disabled() / "a.jar");
       },
       [](LowProfile &) {
         // The case runs on every platform, so this exact wording is expected on Windows as well.
         return std::string("Failed to create mods directory for restore: Not a directory (os error 20)");
       }},
      {"disabled path is a file",
       [](LowProfile &t) {
         // The loop below has already made the disabled folder, so it must go before a file can
         // take its path.
         stdfs::remove_all(t.disabled());
         t.put(t.disabled(), "not a folder");
       },
       [](LowProfile &) {
         return std::string("Failed to read disabled low profile mods: Not a directory (os error 20)");
       }},
  };
  for (const auto &c : cases) {
    stdfs::remove_all(instance);
    stdfs::create_directories(mods());
    stdfs::create_directories(disabled());
    c.arrange(*this);
    // Written after arrange, so the check below shows that the failed restore left it alone.
    put(low_profile_state_path(instance), "{}");
    auto s = restore_low_profile(instance);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.want(*this)) << c.name;
    EXPECT_TRUE(stdfs::exists(low_profile_state_path(instance))) << c.name;
  }
  // Nothing is lost when the player put a jar back by hand: both copies stay.
  stdfs::remove_all(instance);
  // No state file is written this time. The disabled folder by itself is enough to make restore
  // look for jars, and so to run into the conflict.
  put(disabled() / "a.jar", "disabled copy");
  put(mods() / "a.jar", "hand copy");
  ASSERT_FALSE(restore_low_profile(instance).ok());
  EXPECT_EQ(testing::read_text(disabled() / "a.jar"), "disabled copy");
  EXPECT_EQ(testing::read_text(mods() / "a.jar"), "hand copy");
}

// The second restore meets an emptied disabled folder, unlike RestoreWithoutStoreDoesNothing,
// where the folder never existed. Both must succeed.
TEST_F(LowProfile, ModeOffAfterReducedLaunchRestoresEverything) {
  put(mods() / "a.jar");
  put(mods() / "b.jar");
  ASSERT_TRUE(apply_low_profile(instance, Channel::Stable, manifest({"a.jar", "b.jar"})).ok());
  // Next launch with the mode off: restore only.
  ASSERT_TRUE(restore_low_profile(instance).ok());
  EXPECT_TRUE(stdfs::exists(mods() / "a.jar"));
  EXPECT_TRUE(stdfs::exists(mods() / "b.jar"));
  EXPECT_FALSE(stdfs::exists(low_profile_state_path(instance)));
  // And a second restore is a no-op.
  ASSERT_TRUE(restore_low_profile(instance).ok());
}

} // namespace
} // namespace molvarin::modpack
