/*
 * Tests reading the modpack manifest from JSON, writing it back, and caching it under the
 * instance's .launcher folder. Parsing needs two keys, fills in defaults for others, ignores
 * unknown keys and refuses duplicates at any depth. Values are kept as written, and the loader
 * name is normalised by a separate function. The cache tests pass a parsed manifest through the
 * writer and reader and expect an equal one, and tell a missing cache, which is no error, from a
 * broken one.
 */
#include "modpack/manifest.hpp"

#include <gtest/gtest.h>

#include "modpack/manifest_cache.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::modpack {
namespace {

// Holds just the two required keys, so whatever else a test finds in the result is a default.
constexpr const char *kMinimal = R"({"modpack_version":"1.0","modpack_url":"https://x/p.zip"})";

TEST(Manifest, MinimalGetsDefaults) {
  auto m = parse_manifest(kMinimal);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->modpack_version, "1.0");
  EXPECT_EQ(m->modpack_url, "https://x/p.zip");
  EXPECT_EQ(m->minecraft_version, "1.20.1");
  EXPECT_EQ(m->loader, "forge");
  // Optional fields without a default stay unset, so a caller can tell that the manifest said
  // nothing about them.
  EXPECT_FALSE(m->java_major_version);
  EXPECT_FALSE(m->loader_version);
  EXPECT_TRUE(m->delta_packages.empty());
  EXPECT_TRUE(m->launch_profiles.low_profile.disabled_mod_jars.empty());
}

// The keys come in an order unlike the one used for writing, with unknown ones at the top level,
// in the profiles and in a delta package. None of this may matter.
TEST(Manifest, FullManifest) {
  auto m = parse_manifest(R"({
    "unknown": {"a": [1, 2]},
    "launch_profiles": {"low_profile": {"disabled_mod_jars": ["a.jar", " b.JAR "], "extra": 1}, "other": null},
    "delta_packages": [
      {"from_version": "0.9", "url": "https://x/d1.zip", "sha256": "AB", "size_bytes": 18446744073709551615},
      {"from_version": "0.8", "url": "https://x/d2.zip", "sha256": null, "size_bytes": null, "note": "x"}
    ],
    "modpack_version": "1.0", "modpack_url": "https://x/p.zip", "minecraft_version": "1.21.1",
    "java_major_version": 21, "loader": " NeoForge ", "loader_version": "21.1.1", "forge_version": null,
    "forge_installer_url": null, "fabric_installer_url": "https://f/i.jar", "neoforge_installer_url": "https://n/i.jar"
  })");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->java_major_version, 21u);
  EXPECT_EQ(m->loader, " NeoForge "); // kept as written; normalised where used
  EXPECT_EQ(m->loader_version, "21.1.1");
  // An explicit null in an optional field reads the same as a missing key.
  EXPECT_FALSE(m->forge_version);
  EXPECT_EQ(m->fabric_installer_url, "https://f/i.jar");
  ASSERT_EQ(m->delta_packages.size(), 2u);
  // This is 2^64 - 1, the largest value the field can hold. Read through a double it would be
  // rounded to 2^64.
  EXPECT_EQ(m->delta_packages[0].size_bytes, UINT64_MAX);
  EXPECT_EQ(m->delta_packages[0].sha256, "AB");
  EXPECT_FALSE(m->delta_packages[1].sha256);
  EXPECT_FALSE(m->delta_packages[1].size_bytes);
  // Jar names keep their blanks and case here; trimming is done when the low profile is applied.
  EXPECT_EQ(m->launch_profiles.low_profile.disabled_mod_jars, (std::vector<std::string>{"a.jar", " b.JAR "}));
}

// Leaving out a key that has a default is fine, but writing null for it is an error, as for loader
// or delta_packages. Duplicate keys are refused even inside objects that are otherwise ignored, so
// a manifest can not have two readings.
TEST(Manifest, InvalidManifests) {
  struct Case {
    const char *name;
    std::string text;
    // Only a part of the message is compared, which leaves the parser free to add details such as
    // a position.
    std::string error_part;
  } cases[] = {
      {"no modpack_url", R"({"modpack_version":"1"})", "missing field `modpack_url`"},
      {"no modpack_version", R"({"modpack_url":"u"})", "missing field `modpack_version`"},
      {"null version", R"({"modpack_version":null,"modpack_url":"u"})", "invalid type: null"},
      {"java -1", R"({"modpack_version":"1","modpack_url":"u","java_major_version":-1})", "integer `-1`"},
      {"java 17.5", R"({"modpack_version":"1","modpack_url":"u","java_major_version":17.5})", "floating point"},
      {"java too big", R"({"modpack_version":"1","modpack_url":"u","java_major_version":4294967296})",
       "integer `4294967296`"},
      {"java text", R"({"modpack_version":"1","modpack_url":"u","java_major_version":"17"})", "string \"17\""},
      {"null minecraft_version", R"({"modpack_version":"1","modpack_url":"u","minecraft_version":null})",
       "invalid type: null"},
      {"null loader", R"({"modpack_version":"1","modpack_url":"u","loader":null})", "invalid type: null"},
      {"null delta_packages", R"({"modpack_version":"1","modpack_url":"u","delta_packages":null})", "null"},
      {"null launch_profiles", R"({"modpack_version":"1","modpack_url":"u","launch_profiles":null})", "null"},
      {"null low_profile", R"({"modpack_version":"1","modpack_url":"u","launch_profiles":{"low_profile":null}})",
       "null"},
      {"null jar list",
       R"({"modpack_version":"1","modpack_url":"u","launch_profiles":{"low_profile":{"disabled_mod_jars":null}}})",
       "null"},
      {"null jar name",
       R"({"modpack_version":"1","modpack_url":"u","launch_profiles":{"low_profile":{"disabled_mod_jars":[null]}}})",
       "null"},
      {"delta without url", R"({"modpack_version":"1","modpack_url":"u","delta_packages":[{"from_version":"0"}]})",
       "missing field `url`"},
      {"delta negative size",
       R"({"modpack_version":"1","modpack_url":"u","delta_packages":[{"from_version":"0","url":"d","size_bytes":-5}]})",
       "integer `-5`"},
      {"duplicate top key", R"({"modpack_version":"1","modpack_url":"u","modpack_version":"2"})",
       "duplicate field `modpack_version`"},
      {"duplicate unknown key", R"({"modpack_version":"1","modpack_url":"u","x":1,"x":2})", "duplicate field `x`"},
      {"duplicate nested key",
       R"({"modpack_version":"1","modpack_url":"u","delta_packages":[{"from_version":"0","url":"d","url":"e"}]})",
       "duplicate field `url`"},
      {"duplicate in ignored object", R"({"modpack_version":"1","modpack_url":"u","extra":{"a":{"b":1,"b":1}}})",
       "duplicate field `b`"},
      {"not an object", R"(["modpack_version"])", "expected struct ModpackManifest"},
      {"not json", "<html>404</html>", "syntax error"},
  };
  for (const auto &c : cases) {
    auto m = parse_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_NE(m.error().find(c.error_part), std::string::npos) << c.name << ": " << m.error();
  }
}

// The value is an unsigned 32-bit number: 4294967295 is accepted here, while 4294967296 is refused
// in InvalidManifests. Zero is a value of its own and not the same as null.
TEST(Manifest, JavaMajorVersionNullAndBounds) {
  struct Case {
    const char *value;
    std::optional<uint32_t> want;
  } cases[] = {{"null", std::nullopt}, {"0", 0u}, {"17", 17u}, {"4294967295", 4294967295u}};
  for (const auto &c : cases) {
    // The value is pasted in without quotes, so null arrives as a JSON null and the digits as a
    // number.
    auto m = parse_manifest(std::string(R"({"modpack_version":"1","modpack_url":"u","java_major_version":)") + c.value +
                            "}");
    ASSERT_TRUE(m.ok()) << c.value << ": " << m.error();
    EXPECT_EQ(m->java_major_version, c.want) << c.value;
  }
}

// Outer white space is trimmed and the case lowered before the name is compared. The error shows
// the normalised form, so " Quilt " is reported as quilt. A blank inside the name is kept, which
// is why neo forge does not match.
TEST(Manifest, LoaderNormalisation) {
  struct Case {
    const char *in;
    // Holds the normalised name when ok is true and the error message otherwise, so a single
    // comparison serves both outcomes.
    const char *out;
    bool ok;
  } cases[] = {
      {" Fabric ", "fabric", true},
      {"FORGE", "forge", true},
      {"\tNeoForge\n", "neoforge", true},
      {"quilt", "Unsupported mod loader: quilt", false},
      {" Quilt ", "Unsupported mod loader: quilt", false},
      {"", "Unsupported mod loader: ", false},
      {"neo forge", "Unsupported mod loader: neo forge", false},
  };
  for (const auto &c : cases) {
    auto r = normalize_loader(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.out);
  }
}

// The input gives its keys in another order and leaves most out. The output has a fixed order,
// writes null for unset fields instead of dropping them, and keeps Fabric with its capital letter.
TEST(Manifest, SerialisedWithTwelveKeysInOrder) {
  auto m = parse_manifest(
      R"({"modpack_url":"u","modpack_version":"1","delta_packages":[{"url":"d","from_version":"0"}],"loader":"Fabric"})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(to_pretty(manifest_to_json(*m)), R"({
  "modpack_version": "1",
  "modpack_url": "u",
  "minecraft_version": "1.20.1",
  "java_major_version": null,
  "loader": "Fabric",
  "loader_version": null,
  "forge_version": null,
  "forge_installer_url": null,
  "fabric_installer_url": null,
  "neoforge_installer_url": null,
  "delta_packages": [
    {
      "from_version": "0",
      "url": "d",
      "sha256": null,
      "size_bytes": null
    }
  ],
  "launch_profiles": {
    "low_profile": {
      "disabled_mod_jars": []
    }
  }
})");
}

// Adds nothing to the base class; it gives the cache tests a temporary folder and a suite name of
// their own.
class ManifestCache : public testing::TempAppData {};

TEST_F(ManifestCache, RoundTrip) {
  std::vector<ModpackManifest> manifests;
  manifests.push_back(*parse_manifest(kMinimal));
  manifests.push_back(*parse_manifest(R"({"modpack_version":"2 ","modpack_url":"u","java_major_version":0,
    "loader":" fabric","loader_version":"","forge_version":"47.2.0","forge_installer_url":"f",
    "fabric_installer_url":"fa","neoforge_installer_url":"n",
    "delta_packages":[{"from_version":"1","url":"d","sha256":"ab","size_bytes":0}],
    "launch_profiles":{"low_profile":{"disabled_mod_jars":["x.jar","\u30e2\u30c3\u30c9.jar"]}}})"));
  auto instance = tmp() / "instance";
  // Both manifests go to the same instance, so the second write also has to replace an existing
  // cache file.
  for (const auto &m : manifests) {
    ASSERT_TRUE(write_manifest_cache(instance, m).ok());
    auto back = read_manifest_cache(instance);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->has_value());
    // The first star opens the result and the second the optional inside it.
    EXPECT_EQ(**back, m);
  }
  std::string text = testing::read_text(instance / ".launcher" / "modpack_manifest.json");
  // The first 24 characters reach up to the quote that opens the version, which shows that the
  // cache uses the indented form with modpack_version first.
  EXPECT_EQ(text.substr(0, 24), "{\n  \"modpack_version\": \"");
}

// Three outcomes are kept apart: no file gives success with an empty optional, while bad content
// and a failed read give errors with different prefixes.
TEST_F(ManifestCache, MissingInvalidAndUnreadable) {
  auto instance = tmp() / "instance";
  auto none = read_manifest_cache(instance);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());

  // This is well-formed JSON, so the error comes from the manifest's own rules and passes through
  // behind the cache prefix.
  testing::write_text(instance / ".launcher" / "modpack_manifest.json", R"({"modpack_version":"1"})");
  auto bad = read_manifest_cache(instance);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid manifest cache: missing field `modpack_url`");

  std::filesystem::remove(instance / ".launcher" / "modpack_manifest.json");
  // A folder in the file's place makes the read fail without touching permissions, which would not
  // stop a test run as root.
  std::filesystem::create_directories(instance / ".launcher" / "modpack_manifest.json");
  auto unreadable = read_manifest_cache(instance);
  ASSERT_FALSE(unreadable.ok());
  // Windows refuses to open a folder as a file; Linux opens it and refuses the read.
#ifdef _WIN32
  EXPECT_EQ(unreadable.error(), "Failed to read manifest cache: Permission denied (os error 13)");
#else
  EXPECT_EQ(unreadable.error(), "Failed to read manifest cache: Is a directory (os error 21)");
#endif
}

TEST_F(ManifestCache, WriteFailures) {
  auto m = *parse_manifest(kMinimal);
  auto blocked = tmp() / "blocked";
  // The file takes the name of the folder, so the folder can not be created and the write stops at
  // its first step.
  testing::write_text(blocked / ".launcher", "a file where the folder belongs");
  auto s = write_manifest_cache(blocked, m);
  ASSERT_FALSE(s.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // system's own wording after the prefix is left open, as it differs by platform.
  EXPECT_EQ(s.error().rfind("Failed to create manifest cache directory: ", 0), 0u) << s.error();

  auto taken = tmp() / "taken";
  // Here the .launcher folder exists, so creating it succeeds and the failure comes from the file
  // itself. The child x keeps the folder in its place from being empty, so it can not simply be
  // replaced.
  std::filesystem::create_directories(taken / ".launcher" / "modpack_manifest.json" / "x");
  auto w = write_manifest_cache(taken, m);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().rfind("Failed to write manifest cache: ", 0), 0u) << w.error();
}

} // namespace
} // namespace molvarin::modpack
