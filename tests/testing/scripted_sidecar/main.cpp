// A sidecar for the bridge's tests that does what its steps say, on every
// system alike. The launcher starts its sidecar without arguments, so the
// steps are the file "sidecar.steps" in this program's folder, one a line
// (bytes and paths in hex, so any byte can be written):
//   out <hex>                 writes the bytes to standard output
//   err <hex>                 the same on standard error
//   read                      reads one line of standard input (or its end)
//   read-all                  reads standard input to its end
//   record <hex path> <hex>   until the end of input: appends each line read
//                             (and a newline) to the file, then writes the bytes
//   pid                       writes its process id and a newline
//   hold-output <seconds>     starts this program again, keeping standard output
//                             open for that long; writes that one's id and a newline
//   sleep <seconds>
//   exit <code>
//   kill-self                 ends by a forced kill, as a crash would
// Started with "--sleep <seconds>" it only sleeps (the program of
// hold-output). Without steps, or at their end, it ends with code 0.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/files/fs.hpp"
#include "support/process/process.hpp"
#include "support/system/system.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace molvarin;

std::string unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

void write(std::FILE *to, const std::string &bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

void sleep_s(const std::string &seconds) { std::this_thread::sleep_for(std::chrono::seconds(std::stoi(seconds))); }

} // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
  // Bytes as they are: no "\r\n" for "\n" either way.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
#endif
  if (argc == 3 && std::string(argv[1]) == "--sleep") {
    sleep_s(argv[2]);
    return 0;
  }
  auto dir = platform::executable_dir();
  if (!dir) return 70;
  std::ifstream steps(*dir / "sidecar.steps", std::ios::binary);
  for (std::string line; std::getline(steps, line);) {
    std::istringstream words(line);
    std::string step, a, b;
    words >> step >> a >> b;
    if (step == "out") {
      write(stdout, unhex(a));
    } else if (step == "err") {
      write(stderr, unhex(a));
    } else if (step == "read") {
      std::string ignored;
      std::getline(std::cin, ignored);
    } else if (step == "read-all") {
      for (std::string ignored; std::getline(std::cin, ignored);) {}
    } else if (step == "record") {
      for (std::string got; std::getline(std::cin, got);) {
        if (!fs::append_file(fs::path_from_utf8(unhex(a)), got + "\n").ok()) return 71;
        write(stdout, unhex(b));
      }
    } else if (step == "pid") {
      write(stdout, std::to_string(platform::current_process_id()) + "\n");
    } else if (step == "hold-output") {
      platform::LaunchOptions options;
      options.out = platform::StdStream::Inherit;
      options.reap_in_background = true;
      // argv[0]: the path it was started by, whatever the copy is called.
      auto held = platform::launch_process(fs::path_from_utf8(argv[0]), {"--sleep", a}, options);
      if (!held.ok()) {
        write(stderr, held.error() + "\n");
        return 72;
      }
      write(stdout, std::to_string(held->pid) + "\n");
    } else if (step == "sleep") {
      sleep_s(a);
    } else if (step == "exit") {
      return std::stoi(a);
    } else if (step == "kill-self") {
      platform::kill_process_forced(platform::current_process_id());
    } else if (!step.empty()) {
      write(stderr, "scripted-sidecar: unknown step " + step + "\n");
      return 73;
    }
  }
  return 0;
}
