// line-recorder: a stand-in sidecar for tests that only look at what the
// launcher sends it. Every line it reads on standard input is appended, with
// its line end, to the file MOLVARIN_TEST_LINES_TO names, until the input
// ends; it answers nothing.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/files/fs.hpp"

int main() {
  const char *to = std::getenv("MOLVARIN_TEST_LINES_TO");
  if (!to || !*to) {
    std::fputs("line-recorder: MOLVARIN_TEST_LINES_TO is not set\n", stderr);
    return 2;
  }
  auto file = molvarin::fs::path_from_utf8(to);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto s = molvarin::fs::append_file(file, line + "\n"); !s.ok()) {
      std::fputs(("line-recorder: " + s.error() + "\n").c_str(), stderr);
      return 1;
    }
  }
  return 0;
}
