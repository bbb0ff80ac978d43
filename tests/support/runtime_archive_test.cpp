// The Java runtime's archive as this platform gets it: tar.gz on Linux, zip on Windows.
#include "support/archive/runtime_archive.hpp"

#include <gtest/gtest.h>

#include "support/process/process.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::archive {
namespace {

namespace fsys = std::filesystem;
using testing::read_text;
using testing::write_text;

// The naming rule handed to the extractor: it turns an entry's raw name into a target and a folder
// flag. "./jdk-17/bin/" becomes "jdk-17/bin" with the flag set, and "./" alone becomes the empty
// name, the destination itself. Absolute names are refused, and so is ".." anywhere, even inside a
// name such as "a..b".
Result<EntryTarget> plain(std::string_view raw) {
  std::string name(raw);
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  if (name.empty()) return EntryTarget{"", true};
  if (name.front() == '/' || name.find("..") != std::string::npos)
    return err("Zip entry contains invalid path: " + name);
  bool dir = name.back() == '/';
  if (dir) name.pop_back();
  return EntryTarget{name, dir};
}

class RuntimeArchive : public testing::TempAppData {
protected:
  // The archive of a runtime whose top folder holds bin/<java> and a release file.
  fsys::path pack(const std::string &java) {
    fsys::path out = tmp() / runtime_archive_name();
#ifdef _WIN32
    testing::write_zip(out, {testing::zdir("jdk-17/"), testing::zdir("jdk-17/bin/"),
                             testing::zfile("jdk-17/bin/" + java, "MZ"), testing::zfile("jdk-17/release", "17")});
#else
    write_text(tmp() / "src" / "jdk-17" / "bin" / java, "ELF");
    write_text(tmp() / "src" / "jdk-17" / "release", "17");
    // -C makes tar start inside src, so entry names begin with jdk-17 and not with the temp path.
    auto r = platform::run_captured("/usr/bin/tar", {"-czf", out.string(), "-C", (tmp() / "src").string(), "jdk-17"});
    // Throws because the gtest ASSERT macros cannot be used in a function that returns a value.
    if (!r.ok() || r->exit_code != 0) throw std::runtime_error("tar failed");
#endif
    return out;
  }
};

TEST_F(RuntimeArchive, UnpacksUnderTheRuleWithItsTopFolder) {
  auto archive = pack("java.exe");
  ASSERT_TRUE(check_runtime_archive(archive).ok());
  ASSERT_TRUE(extract_runtime_archive(archive, tmp() / "runtime-java17", plain).ok());
  EXPECT_EQ(read_text(tmp() / "runtime-java17" / "jdk-17" / "release"), "17");
  EXPECT_TRUE(fsys::is_regular_file(tmp() / "runtime-java17" / "jdk-17" / "bin" / "java.exe"));
}

TEST_F(RuntimeArchive, CutArchiveIsDamagedAndRefusalsComeBackUnchanged) {
  auto archive = pack("java.exe");
  std::string bytes = read_text(archive);
  // Half the bytes leave a gzip stream without its end, or a zip without the directory stored at
  // its end.
  write_text(archive, bytes.substr(0, bytes.size() / 2));
  auto cut = check_runtime_archive(archive);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("Damaged archive: ", 0), 0u) << cut.error();

  // The archive is made whole again, so the refusal below can come only from the rule.
  write_text(archive, bytes);
  // Refuses the first entry it is asked about and names its top folder: "jdk-17/bin/" gives
  // "refused jdk-17".
  auto refuse_all = [](std::string_view raw) -> Result<EntryTarget> {
    return err("refused " + std::string(raw.substr(0, raw.find('/'))));
  };
  auto refused = extract_runtime_archive(archive, tmp() / "out", refuse_all);
  ASSERT_FALSE(refused.ok());
  // The rule's own text must come first, not behind the "Damaged archive: " prefix, so that
  // callers can tell a refusal from a broken file.
  EXPECT_EQ(refused.error().rfind("refused ", 0), 0u) << refused.error();
}

} // namespace
} // namespace molvarin::archive
