// Writes the zip seeds of corpus/zip/ (run once by hand after changing them:
// cmake --build build --target fuzz_make_seeds && build/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus/zip).
#include <filesystem>
#include <string>

#include "testing/zip_writer.hpp"

using namespace molvarin::testing;

// Builds small archives, each around one trait a zip reader must handle: compression methods,
// folders, Unix modes, name encodings, ZIP64 records, no entries, and paths that try to leave the
// target folder.
int main(int argc, char **argv) {
  if (argc != 2) return 2;
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  std::string text = "modpack seed content\n";
  write_zip(out / "methods.zip", {zfile("stored.txt", text, 0), zfile("deflate.txt", text, 8),
                                  zfile("bzip2.txt", text, 12), zfile("zstd.txt", text, 93)});
  write_zip(out / "dirs.zip",
            {zdir("mods/"), zfile("mods/a.jar", "PK", 8), zdir("config\\"), zfile("config\\b.cfg", "b=1\n", 0)});
  ZipItem run = zfile("bin/run.sh", "#!/bin/sh\n", 8);
  // The octal mode holds the file type as well as the permissions: 0100755 is a regular file,
  // 0120777 below a symbolic link whose content is its target.
  run.mode = 0100755;
  ZipItem link = zfile("bin/link", "run.sh", 0);
  link.mode = 0120777;
  write_zip(out / "unix.zip", {run, link});
  // The character's second byte, 0x5C, is also the ASCII backslash, so turning backslashes into
  // slashes before decoding would split this name.
  ZipItem sjis = zfile("config/\x95\x5C.txt", "sjis", 0); // 表
  ZipItem flagged = zfile("\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8", 8);
  // Bit 11 of the zip flags marks the name as UTF-8.
  flagged.flags = 0x0800;
  ZipItem bom = zfile("\xEF\xBB\xBFname.txt", "bom", 0);
  // The length 8 is needed because the name contains NUL bytes.
  ZipItem utf16 = zfile(std::string("\xFF\xFE"
                                    "a\0/\0b\0",
                                    8),
                        "utf16", 0);
  write_zip(out / "names.zip", {sjis, flagged, bom, utf16});
  ZipItem big = zfile("big.bin", std::string(300, 'z'), 8);
  big.zip64 = true;
  ZipItem small = zfile("small.txt", text, 0);
  small.zip64 = true;
  write_zip(out / "zip64.zip", {big, small}, ZipOptions{true});
  write_zip(out / "empty.zip", {});
  write_zip(out / "traversal.zip", {zfile("../escape.txt", "x", 0), zfile("/abs.txt", "x", 0),
                                    zfile("C:/drive.txt", "x", 0), zfile("a/./b/../c.txt", "x", 0)});
  return 0;
}
