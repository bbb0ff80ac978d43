// line-recorder: a stand-in sidecar for tests that look at what the launcher
// sends it. Every line it reads on standard input is appended, with its line
// end, to the file MOLVARIN_TEST_LINES_TO names, until the input ends. It
// answers nothing, unless MOLVARIN_TEST_ANSWER_FROM names a file: then after
// each line it writes that file's content to standard output.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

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
  std::string answer;
  if (const char *from = std::getenv("MOLVARIN_TEST_ANSWER_FROM"); from && *from) {
    auto read = molvarin::fs::read_file(molvarin::fs::path_from_utf8(from));
    if (!read.ok()) {
      std::fputs(("line-recorder: " + read.error() + "\n").c_str(), stderr);
      return 2;
    }
    answer = std::move(*read);
  }
#ifdef _WIN32
  // The answer's bytes as they are: no "\r" before each "\n".
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto s = molvarin::fs::append_file(file, line + "\n"); !s.ok()) {
      std::fputs(("line-recorder: " + s.error() + "\n").c_str(), stderr);
      return 1;
    }
    if (!answer.empty()) {
      std::fwrite(answer.data(), 1, answer.size(), stdout);
      std::fflush(stdout);
    }
  }
  return 0;
}
