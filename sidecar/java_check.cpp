/*
 * Finds the major version of a Java runtime, first from a text file in its home directory and,
 * when that gives no usable number, by running the program. Both routes cut the quoted version out
 * of a longer text with quoted_after and pass it to java_major_from_text.
 */
#include "java_check.hpp"

#include <algorithm>
#include <string>

#include "cancel.hpp"
#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/strings/text.hpp"

namespace molvarin::sidecar_program {

int java_major_from_text(std::string_view v) {
  // The leading run of digits at i as a number; -1 when there is none (or it is absurdly long).
  auto number = [&v](size_t &i) {
    // The search gives npos when the digits reach the end, as in "21"; min turns that into the
    // length.
    size_t end = std::min(v.find_first_not_of("0123456789", i), v.size());
    auto n = text::parse_decimal(v.substr(i, end - i), 99999);
    i = end;
    return n ? static_cast<int>(*n) : -1;
  };
  size_t i = 0;
  int first = number(i);
  if (first < 0) return 0;
  // Old numbering puts the major second: "1.8.0_392" reads 1, steps over the dot and reads 8.
  // "17.0.15" is done at 17.
  if (first == 1 && i < v.size() && v[i] == '.') {
    i++;
    int second = number(i);
    return second < 0 ? 0 : second;
  }
  return first;
}

namespace {

// The text between the quotes after key, e.g. JAVA_VERSION="17.0.15".
std::string quoted_after(const std::string &text, const std::string &key) {
  auto at = text.find(key);
  if (at == std::string::npos) return "";
  auto open = text.find('"', at + key.size());
  if (open == std::string::npos) return "";
  auto close = text.find('"', open + 1);
  if (close == std::string::npos) return "";
  return text.substr(open + 1, close - open - 1);
}

} // namespace

Result<int> java_major(const std::filesystem::path &java, const std::atomic<bool> *cancelled) {
  std::error_code ec;
  // Links are resolved first: /usr/bin/java pointing to /opt/jdk/bin/java must lead to
  // /opt/jdk/release, not /usr/release.
  std::filesystem::path real = std::filesystem::canonical(java, ec);
  if (ec) return err("Java was not found at " + fs::path_text(java));
  // <home>/bin/java, and <home>/release names the version.
  if (auto release = fs::read_file(real.parent_path().parent_path() / "release"); release.ok()) {
    int major = java_major_from_text(quoted_after(*release, "JAVA_VERSION="));
    if (major > 0) return major;
  }
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(30);
  options.cancelled = cancelled;
  auto run = platform::run_captured(java, {"-version"}, options);
  if (!run.ok()) return err("Java at " + fs::path_text(java) + " cannot be started: " + run.error());
  if (run->cancelled) return err(kLaunchCancelled);
  // Java prints its version to stderr, in a line such as openjdk version "17.0.15", so that text
  // is searched first.
  int major = java_major_from_text(quoted_after(run->err + run->out, "version "));
  if (major <= 0) return err("Java at " + fs::path_text(java) + " did not report its version");
  return major;
}

} // namespace molvarin::sidecar_program
