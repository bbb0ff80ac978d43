/*
 * Drives the download and application of a delta package against a small instance on disk, with
 * the package served by a loopback server. A test builds a zip in memory, the server hands it out,
 * and the code under test downloads it, stages its content beside the instance, checks it, and
 * then removes and copies files. The tests look at the returned status and at the files left
 * behind. A refused delta has to leave the instance as it was, which is why many checks read files
 * that should not have changed.
 */
#include <gtest/gtest.h>

#include <map>

#include "modpack/delta.hpp"
#include "support/crypto/hashing.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"
#include "testing/zip_writer.hpp"

namespace molvarin::testing {
namespace {

namespace stdfs = std::filesystem;
using modpack::DeltaRequest;

// Slash, backslash and colon in the version each become an underscore, so the version cannot add
// path components to the name. Spaces and the star stay as they are.
TEST(DeltaNames, DownloadAndExtractionNames) {
  struct Case {
    std::string from;
    std::string file;
  };
  std::vector<Case> cases = {
      {"1.0", "modpack-delta-event-from-1.0.zip"},
      {"a/b\\c:d", "modpack-delta-event-from-a_b_c_d.zip"},
      {" 1.0 beta*", "modpack-delta-event-from- 1.0 beta*.zip"},
  };
  for (const auto &c : cases) {
    auto p = modpack::delta_download_path("/t", "event", c.from);
    EXPECT_EQ(p, stdfs::path("/t") / c.file);
  }
}

class Delta : public TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // The handler reads body_ at each request, not when it is registered, so a test can change the
    // package after the server has started.
    server_.server.Get("/delta.zip", [this](const httplib::Request &, httplib::Response &res) {
      res.set_content(body_, "application/zip");
    });
    server_.start();
    stdfs::create_directories(dl());
    // The starting instance: one mod to delete, one that must survive, a folder to remove whole
    // and a config file to overwrite.
    write_text(instance() / "mods/old.jar", "old");
    write_text(instance() / "mods/keep.jar", "keep");
    write_text(instance() / "config/oldfolder/x.txt", "x");
    write_text(instance() / "config/a.toml", "old a");
  }
  stdfs::path instance() const { return tmp() / "pack"; }
  stdfs::path dl() const { return tmp() / "dl"; }
  // A request that passes every check: size and digest are left unset, and the blanks around the
  // installed version show that it is trimmed before it is compared with the manifest.
  DeltaRequest request() const {
    DeltaRequest r;
    r.package.from_version = "1.0";
    r.package.url = server_.url("/delta.zip");
    r.channel = "stable";
    r.installed_version = " 1.0 ";
    r.modpack_version = "2.0";
    r.instance_dir = instance();
    r.tmp_dir = dl();
    return r;
  }
  Status run(const std::vector<ZipItem> &items) { return run(request(), items); }
  // The body must be in place before the call, since the download happens inside it.
  Status run(const DeltaRequest &r, const std::vector<ZipItem> &items) {
    body_ = build_zip(items);
    return modpack::download_and_apply_delta(r);
  }
  stdfs::path download() const { return dl() / "modpack-delta-stable-from-1.0.zip"; }
  // The delta is staged beside the instance.
  stdfs::path extracted() const { return tmp() / ".pack.molvarin-delta"; }

  LoopbackServer server_;
  std::string body_;
};

// The smallest delta that is accepted: no manifest, no delete list, one file below files/.
std::vector<ZipItem> simple_delta() { return {zfile("files/mods/new.jar", "new")}; }

TEST_F(Delta, AppliesRemovalsAndFiles) {
  // The delete list mixes a comment, blank lines, outer spaces, CRLF endings and a backslash path;
  // "  mods/old.jar  " must still match its file, and the absent jar is no error. Only files below
  // files/ reach the instance, so the empty folder and the notes entry leave no trace.
  std::vector<ZipItem> items = {
      zfile("delta_manifest.json", R"({"from_version":"1.0","to_modpack_id":" 2.0 ","extra":1})"),
      zfile("delete_list.txt", "# comment\n\n  mods/old.jar  \r\nconfig\\oldfolder\r\nmods/absent.jar\n   \n"),
      zfile("files/mods/new.jar", "new", 93),
      zfile("files/config/a.toml", "new a", 12),
      zdir("files/emptydir/"),
      zdir("files/mods/"),
      zfile("notes/readme.txt", "ignored"),
  };
  Status st = run(items);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_FALSE(stdfs::exists(instance() / "mods/old.jar"));
  EXPECT_FALSE(stdfs::exists(instance() / "config/oldfolder"));
  EXPECT_EQ(read_text(instance() / "mods/keep.jar"), "keep");
  EXPECT_EQ(read_text(instance() / "mods/new.jar"), "new");
  EXPECT_EQ(read_text(instance() / "config/a.toml"), "new a");
  EXPECT_FALSE(stdfs::exists(instance() / "emptydir"));
  EXPECT_FALSE(stdfs::exists(instance() / "notes"));
  EXPECT_FALSE(stdfs::exists(extracted()));
  EXPECT_TRUE(stdfs::exists(download())); // the caller deletes it
}

TEST_F(Delta, SizeAndDigestChecks) {
  // run builds the zip again from the same items, so this relies on build_zip giving equal bytes
  // for equal input.
  std::string bytes = build_zip(simple_delta());
  std::string hex = hashing::bytes_hex(bytes);
  std::string upper = hex;
  for (auto &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<uint64_t> size;
    std::optional<std::string> sha;
    std::string error; // empty: applied
  };
  // The digest is trimmed and compared without regard to letter case, and a blank one counts as
  // not given. The size is checked exactly: one byte more than the real length is refused, and the
  // message gives both numbers.
  std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ""},
      {bytes.size(), hex, ""},
      {std::nullopt, upper, ""},
      {std::nullopt, "  " + hex + "\t", ""},
      {std::nullopt, "   ", ""},
      {bytes.size() + 1, std::nullopt,
       "Delta package size mismatch. expected=" + std::to_string(bytes.size() + 1) +
           ", actual=" + std::to_string(bytes.size())},
      {std::nullopt, " abc ", "Delta package hash mismatch. expected=abc, actual=" + hex},
      {std::nullopt, hex.substr(0, 63) + "0",
       "Delta package hash mismatch. expected=" + hex.substr(0, 63) + "0, actual=" + hex},
  };
  for (const auto &c : cases) {
    // Removed before each case, so that the jar's presence afterwards tells about this case and
    // not an earlier one.
    stdfs::remove(instance() / "mods/new.jar");
    auto r = request();
    r.package.size_bytes = c.size;
    r.package.sha256 = c.sha;
    Status st = run(r, simple_delta());
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error();
      EXPECT_TRUE(stdfs::exists(instance() / "mods/new.jar"));
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), c.error);
      EXPECT_FALSE(stdfs::exists(instance() / "mods/new.jar"));
    }
  }
}

TEST_F(Delta, RefusedContent) {
  struct Case {
    const char *what;
    std::vector<ZipItem> items;
    std::string error;
  };
  // Each case breaks one rule. Versions are trimmed before comparison, so " 3.0 " is reported as
  // 3.0, but "2.0A" does not match 2.0. A repeated key is an error even when both values agree.
  std::vector<Case> cases = {
      {"no files folder",
       {zfile("delete_list.txt", "mods/old.jar\n")},
       "Delta package does not contain files/ directory"},
      {"climbing delete line",
       {zfile("delete_list.txt", "mods/keep.jar\nmods/../../x\n"), zfile("files/a", "a")},
       "Parent directory traversal is not allowed in delta package"},
      {"absolute delete line",
       {zfile("delete_list.txt", "/etc/passwd\n"), zfile("files/a", "a")},
       "Absolute path is not allowed in delta package"},
      {"drive delete line",
       {zfile("delete_list.txt", "C:\\Windows\n"), zfile("files/a", "a")},
       "Absolute path is not allowed in delta package"},
      {"climbing entry", {zfile("files/../../evil", "e")}, "Zip entry contains invalid path"},
      {"absolute entry", {zfile("/files/evil", "e")}, "Zip entry contains invalid path"},
      {"from mismatch",
       {zfile("delta_manifest.json", R"({"from_version":"0.9"})"), zfile("files/a", "a")},
       "Delta from_version mismatch. expected=1.0, actual=0.9"},
      {"to mismatch",
       {zfile("delta_manifest.json", R"({"to_modpack_id":" 3.0 "})"), zfile("files/a", "a")},
       "Delta to_modpack_id mismatch. expected=2.0, actual=3.0"},
      {"case differs",
       {zfile("delta_manifest.json", R"({"to_modpack_id":"2.0A"})"), zfile("files/a", "a")},
       "Delta to_modpack_id mismatch. expected=2.0, actual=2.0A"},
      {"duplicate key",
       {zfile("delta_manifest.json", R"({"from_version":"1.0","from_version":"1.0"})"), zfile("files/a", "a")},
       "Invalid delta_manifest.json: "},
      {"wrong type",
       {zfile("delta_manifest.json", R"({"from_version":1})"), zfile("files/a", "a")},
       "Invalid delta_manifest.json: "},
  };
  for (const auto &c : cases) {
    write_text(instance() / "mods/old.jar", "old");
    Status st = run(c.items);
    ASSERT_FALSE(st.ok()) << c.what;
    // Only the start is compared, because the JSON cases end in the parser's own text.
    EXPECT_EQ(st.error().substr(0, c.error.size()), c.error) << c.what << ": " << st.error();
    EXPECT_FALSE(stdfs::exists(instance() / "a")) << c.what;
    EXPECT_FALSE(stdfs::exists(tmp() / "evil"));
  }
  // A refused delta removes nothing, not even what its list names before the fault.
  EXPECT_FALSE(run({zfile("delete_list.txt", "mods/old.jar\n")}).ok());
  // The list named this file and was valid, but the package had no files/ folder. That the file is
  // still there shows that the whole package is checked before the first removal.
  EXPECT_EQ(read_text(instance() / "mods/old.jar"), "old");
  // The climbing case named this file on the line before the bad one. It is written only in SetUp,
  // so no case can have removed it.
  EXPECT_EQ(read_text(instance() / "mods/keep.jar"), "keep");
  EXPECT_FALSE(stdfs::exists(extracted()));
}

TEST_F(Delta, VersionChecksSkippedWhenAbsentOrEmpty) {
  struct Case {
    std::optional<std::string> installed;
    std::string manifest;
  };
  // A check needs a value on both sides. With the installed version unset or blank, even "0.1" is
  // accepted; with it set, a manifest value that is null, empty, blank or missing is passed over.
  std::vector<Case> cases = {
      {std::nullopt, R"({"from_version":"0.1"})"},
      {"  ", R"({"from_version":"0.1"})"},
      {"1.0", R"({"from_version":null,"to_modpack_id":""})"},
      {"1.0", R"({"from_version":"  ","to_modpack_id":"  "})"},
      {"1.0", R"({})"},
  };
  for (const auto &c : cases) {
    auto r = request();
    r.installed_version = c.installed;
    Status st = run(r, {zfile("delta_manifest.json", c.manifest), zfile("files/b", "b")});
    EXPECT_TRUE(st.ok()) << c.manifest << ": " << st.error();
  }
}

TEST_F(Delta, DamagedOrUnreachablePackage) {
  auto r = request();
  body_ = "<html>not found</html>";
  Status st = modpack::download_and_apply_delta(r);
  EXPECT_EQ(st.error(), "Invalid zip archive: Not a zip archive: end of central directory not found");

  std::string crc = build_zip({zfile("files/a", "content")});
  // Finds the central directory header by its signature; the CRC-32 field starts 16 bytes in.
  // Flipping one bit there leaves the data intact but makes the stored checksum disagree with it.
  crc[crc.find("PK\x01\x02") + 16] ^= 1;
  body_ = crc;
  st = modpack::download_and_apply_delta(r);
  EXPECT_EQ(st.error(), "Failed to extract zip entry: CRC-32 mismatch in zip entry files/a");

  r.package.url = "http://127.0.0.1:1/delta.zip";
  st = modpack::download_and_apply_delta(r);
  // Only the prefix is fixed, as the reason for the failed connection follows it.
  EXPECT_EQ(st.error().rfind("Failed to download delta package for 2.0 from 1.0: ", 0), 0u) << st.error();
}

TEST_F(Delta, EarlierExtractionFolderIsReplaced) {
  // Left over from an earlier run, in the place where the new package is unpacked. If the folder
  // were reused, this file would be copied into the instance as stale.txt.
  write_text(extracted() / "package/files/stale.txt", "stale");
  ASSERT_TRUE(run(simple_delta()).ok());
  EXPECT_FALSE(stdfs::exists(instance() / "stale.txt"));
  EXPECT_EQ(read_text(instance() / "mods/new.jar"), "new");
}

TEST_F(Delta, ControlCharactersInRemovalLinesTouchNothing) {
  // Lies in the parent of the instance, the place a removal of ".." would reach.
  write_text(tmp() / "sibling" / "saves" / "w" / "level.dat", "sibling world");
  // The lengths are given because a string built from a literal alone ends at the first NUL. A
  // system call would also stop there and see "..\0" as "..", and "config\0text" as "config", so
  // such lines are refused, not cut short.
  std::vector<std::string> lines = {std::string("..\0", 3), std::string("\0", 1), std::string("config\0text", 11),
                                    "config\x01", "mods/old.jar\x7f"};
  for (const auto &line : lines) {
    Status st = run({zfile("delete_list.txt", line + "\n"), zfile("files/a", "a")});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Control character is not allowed in delta package");
    EXPECT_EQ(read_text(tmp() / "sibling" / "saves" / "w" / "level.dat"), "sibling world");
    EXPECT_EQ(read_text(instance() / "config" / "a.toml"), "old a");
    EXPECT_EQ(read_text(instance() / "mods" / "old.jar"), "old");
  }
  auto r = request();
  // The version becomes part of the download file name, so the same rule covers it. The length of
  // 4 keeps the trailing NUL.
  r.package.from_version = std::string("1.0\0", 4);
  EXPECT_EQ(run(r, simple_delta()).error(), "Control character is not allowed in delta package");
}

TEST_F(Delta, ApplyNeverWipesTheInstanceItself) {
  write_text(instance() / "saves/w/level.dat", "world");
  // Both lines name the instance root. They are accepted but remove nothing, so the update
  // succeeds and the world stays.
  ASSERT_TRUE(run({zfile("delete_list.txt", ".\n./\n"), zfile("files/a", "a")}).ok());
  EXPECT_EQ(read_text(instance() / "saves/w/level.dat"), "world");
}

} // namespace
} // namespace molvarin::testing
