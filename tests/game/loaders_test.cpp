/*
 * Runs the NeoForge and Fabric install steps against fake Java programs and small made-up
 * installer jars in a temp folder. For NeoForge, the profile id and game version are read from
 * version.json inside the jar, compared with the wanted game version, and after the installer has
 * run compared again with the profile found under versions. The tests take these stages one by one
 * and then together. For Fabric they check the command line, the profile name and the download
 * address. Error texts are compared in full where they are fixed, and by their beginning where a
 * library supplies the rest.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "install/loaders.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::game {
using namespace ::molvarin::install;
namespace {

namespace fsys = std::filesystem;
using testing::read_text;
using testing::write_text;

// A Java that is not there: the C runtime's text on Linux; on Windows the
// system's own, in its language, then the code.
void expect_not_found(const std::string &error, const std::string &prefix) {
#ifdef _WIN32
  // Only the beginning and the error code are the same on every Windows system, so the translated
  // text between them is not compared.
  EXPECT_TRUE(error.starts_with(prefix) && error.ends_with(" (os error 2)")) << error;
#else
  EXPECT_EQ(error, prefix + "No such file or directory (os error 2)");
#endif
}

// Supplies a fake Java that reports version 21.0.2 and an empty instance folder. The fake leaves
// files in that folder, such as its working directory or its arguments, and the tests read them
// back to see how it was called.
class Loaders : public testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    java = tmp() / "jre" / "bin" / testing::kJavaExe;
    testing::write_fake_java(java, testing::openjdk_version_line("21.0.2"));
    instance = tmp() / "inst";
    fsys::create_directories(instance);
  }
  // Writes an installer whose version.json names the given profile id and, as inheritsFrom, the
  // given game version. The file name is fixed, so a second call replaces the first jar.
  fsys::path neoforge_jar(const std::string &id, const std::string &game) {
    auto jar = instance / "neoforge-installer.jar";
    write_text(jar, testing::neoforge_installer_jar(testing::neoforge_version_json(id, game)));
    return jar;
  }
  fsys::path java, instance;
};

TEST_F(Loaders, NeoForgeInstallerProfileIsChecked) {
  struct Case {
    std::string version_json;
    std::string error; // empty: accepted
  };
  // The id becomes a folder and a file name under versions, so separators, a parent reference and
  // blanks are refused, the backslash on Linux too. A blank inheritsFrom and an absent one give
  // different messages: the first is read and then rejected, the second already fails as a missing
  // field.
  const Case cases[] = {
      {R"({"id":"neoforge-21.1.77","inheritsFrom":"1.21.1"})", ""},
      {R"({"id":"a/b","inheritsFrom":"1.21.1"})", "NeoForge installer contains an invalid profile id"},
      {R"({"id":"a\\b","inheritsFrom":"1.21.1"})", "NeoForge installer contains an invalid profile id"},
      {R"({"id":"..","inheritsFrom":"1.21.1"})", "NeoForge installer contains an invalid profile id"},
      {R"({"id":"  ","inheritsFrom":"1.21.1"})", "NeoForge installer contains an invalid profile id"},
      {R"({"id":"x","inheritsFrom":" "})", "NeoForge installer contains no Minecraft version"},
      {R"({"id":"x"})", "Invalid NeoForge version.json: missing field `inheritsFrom`"},
  };
  for (const auto &c : cases) {
    auto jar = tmp() / "j.jar";
    // Every case overwrites the same jar, so nothing from the case before is left in it.
    testing::write_zip(jar, {testing::zfile("version.json", c.version_json)});
    auto r = read_neoforge_installer_profile(jar);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->id, "neoforge-21.1.77");
      EXPECT_EQ(r->inherits_from, "1.21.1");
    } else {
      ASSERT_FALSE(r.ok()) << c.version_json;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(Loaders, NeoForgeInstallerFileProblems) {
  auto r = read_neoforge_installer_profile(tmp() / "missing.jar");
  // Unlike the message for a missing Java, this text is the same on both platforms.
  EXPECT_EQ(r.error(), "Failed to open NeoForge installer: No such file or directory (os error 2)");
  // A web page saved under the name of a jar, as a download may leave it: the file opens but is
  // not an archive.
  write_text(tmp() / "page.jar", "<html>error</html>");
  r = read_neoforge_installer_profile(tmp() / "page.jar");
  EXPECT_TRUE(r.error().starts_with("Invalid NeoForge installer archive: ")) << r.error();
  // The file must lie at the root of the archive; one of the same name in a subfolder does not
  // count.
  testing::write_zip(tmp() / "nov.jar", {testing::zfile("sub/version.json", "{}")});
  r = read_neoforge_installer_profile(tmp() / "nov.jar");
  EXPECT_TRUE(r.error().starts_with("NeoForge installer has no version.json: ")) << r.error();
  // The byte 0xFF cannot occur in UTF-8, so reading the entry as text fails before any JSON is
  // parsed.
  testing::write_zip(tmp() / "bad.jar", {testing::zfile("version.json", "{\"id\":\"\xff\"}")});
  r = read_neoforge_installer_profile(tmp() / "bad.jar");
  EXPECT_TRUE(r.error().starts_with("Failed to read NeoForge version.json: ")) << r.error();
}

TEST_F(Loaders, NeoForgeRunInstallsAndVerifiesTheProfile) {
  auto jar = neoforge_jar("neoforge-20.4.1", "1.20.4");
  // The wanted version has blanks around it and still matches the 1.20.4 in the jar.
  auto r = run_neoforge_installer(java, instance, jar, " 1.20.4 ");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "neoforge-20.4.1");
  // The folder had no profile store, so the run created an empty one.
  EXPECT_EQ(read_text(instance / "launcher_profiles.json"), R"({"profiles":{}})");
  EXPECT_TRUE(fsys::exists(instance / "versions" / "neoforge-20.4.1" / "neoforge-20.4.1.json"));
  // The installer ran with the instance as its working directory. The expected path is made
  // canonical because the temp folder may be reached through a symbolic link.
  EXPECT_EQ(read_text(instance / "neoforge-installer-cwd.txt"), fsys::canonical(instance).string());
  // The check gives the same id when called alone, without running the installer again.
  EXPECT_EQ(*verify_neoforge_install(instance, jar, "1.20.4"), "neoforge-20.4.1");
}

TEST_F(Loaders, NeoForgeKeepsAnExistingProfileStore) {
  write_text(instance / "launcher_profiles.json", R"({"profiles":{"x":{}},"other":1})");
  auto jar = neoforge_jar("neoforge-20.4.1", "1.20.4");
  ASSERT_TRUE(run_neoforge_installer(java, instance, jar, "1.20.4").ok());
  // Byte for byte the old text: the empty store is written only when there is none.
  EXPECT_EQ(read_text(instance / "launcher_profiles.json"), R"({"profiles":{"x":{}},"other":1})");
}

// The versions are compared first. With 1.21.1 in the jar and 1.20.1 wanted, neither the profile
// store nor the versions folder appears.
TEST_F(Loaders, NeoForgeMismatchRunsNothing) {
  auto jar = neoforge_jar("neoforge-21.1.77", "1.21.1");
  auto r = run_neoforge_installer(java, instance, jar, "1.20.1");
  EXPECT_EQ(r.error(), "NeoForge installer targets Minecraft 1.21.1, but manifest requires 1.20.1");
  EXPECT_FALSE(fsys::exists(instance / "launcher_profiles.json"));
  EXPECT_FALSE(fsys::exists(instance / "versions"));
}

TEST_F(Loaders, NeoForgeVerifyNamesTheProfile) {
  // The installer is not run here. The profile is written by hand, from absent through wrong and
  // incomplete to matching, and each state has its own answer.
  auto jar = neoforge_jar("neoforge-21.1.77", "1.21.1");
  auto p = version_profile_path(instance, "neoforge-21.1.77");
  EXPECT_EQ(verify_neoforge_install(instance, jar, "1.21.1").error(),
            "NeoForge version profile was not installed: " + p.string());
  write_text(p, R"({"id":"neoforge-21.1.77","inheritsFrom":"1.20.1"})");
  EXPECT_EQ(verify_neoforge_install(instance, jar, "1.21.1").error(),
            "Installed NeoForge profile does not match installer or manifest: " + p.string());
  write_text(p, R"({"id":"neoforge-21.1.77"})");
  EXPECT_EQ(verify_neoforge_install(instance, jar, "1.21.1").error(),
            "Invalid installed NeoForge profile: missing field `inheritsFrom`");
  // A blank before the installed version is ignored in the comparison.
  write_text(p, R"({"id":"neoforge-21.1.77","inheritsFrom":" 1.21.1"})");
  EXPECT_EQ(*verify_neoforge_install(instance, jar, "1.21.1"), "neoforge-21.1.77");
}

TEST_F(Loaders, NeoForgeInstallerFailureCarriesItsOutput) {
  auto failing = tmp() / "failing" / testing::kJavaExe;
  testing::write_failing_java(failing, "working\n", "broken\n", 1);
  auto jar = neoforge_jar("neoforge-20.4.1", "1.20.4");
  // The blank line before Stdout comes from two line feeds: the one that ends the program's own
  // output and the one in the message.
  EXPECT_EQ(run_neoforge_installer(failing, instance, jar, "1.20.4").error(),
            "NeoForge installer failed.\nStderr: broken\n\nStdout: working\n");
  // A Java that cannot be started is reported differently from one that ran and failed.
  expect_not_found(run_neoforge_installer(tmp() / "no-java", instance, jar, "1.20.4").error(),
                   "Failed to run NeoForge installer: ");
}

TEST_F(Loaders, FabricRunPassesTheArgumentsInOrder) {
  auto jar = instance / "fabric-installer.jar";
  write_text(jar, testing::fabric_installer_jar());
  ASSERT_TRUE(run_fabric_installer(java, jar, instance, "1.20.1", "0.15.11").ok());
  // The fake writes one argument per line, with no line feed after the last.
  EXPECT_EQ(read_text(instance / "fabric-installer-args.txt"),
            "client\n-dir\n" + instance.string() + "\n-mcversion\n1.20.1\n-loader\n0.15.11\n-noprofile");
  // The id has the loader version first, while the arguments above put the game version first.
  EXPECT_EQ(fabric_profile_id("0.15.11", "1.20.1"), "fabric-loader-0.15.11-1.20.1");
  EXPECT_TRUE(fsys::exists(version_profile_path(instance, "fabric-loader-0.15.11-1.20.1")));

  // A blank loader version makes the fake fail. Its message ends with Java's line end, which
  // differs by platform, and its standard output is empty.
  auto r = run_fabric_installer(java, jar, instance, "1.20.1", " ");
  EXPECT_EQ(r.error(), "Fabric installer failed.\nStderr: Could not find loader version" +
                           std::string(testing::kJavaEol) + "\nStdout: ");
  expect_not_found(run_fabric_installer(tmp() / "no-java", jar, instance, "1.20.1", "0.15.11").error(),
                   "Failed to run fabric installer: ");
}

TEST_F(Loaders, DefaultFabricInstallerFromTheMavenEndpoint) {
  // Replaces only the front part of the address. The call builds a string, so nothing has to
  // listen there.
  testing::ScopedEnv env("MOLVARIN_FABRIC_MAVEN_URL", "http://127.0.0.1:1");
  EXPECT_EQ(default_fabric_installer_url(),
            "http://127.0.0.1:1/net/fabricmc/fabric-installer/1.0.3/fabric-installer-1.0.3.jar");
}

} // namespace
} // namespace molvarin::game
