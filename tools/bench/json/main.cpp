// Times the strict JSON reader (duplicate keys refused) on inputs of growing
// size, to show the time grows linearly with the input.
//
//   bench_json [--rounds N] [MB ...]      (default sizes: 1 2 4)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/json/json.hpp"

namespace {

// [{},{},...] of about `bytes` bytes.
std::string empty_objects(size_t bytes) {
  std::string s = "[";
  while (s.size() + 4 < bytes)
    s += "{},";
  s += "{}]";
  return s;
}

// {"k0":{},"k1":{},...}: every member goes through the duplicate check.
std::string object_members(size_t bytes) {
  std::string s = "{";
  for (size_t i = 0; s.size() + 32 < bytes; i++)
    s += "\"k" + std::to_string(i) + "\":{},";
  s += "\"end\":{}}";
  return s;
}

// Records use both kinds: sorted objects (manifests) and ordered ones (settings).
template <class Parse> double best_ms(const std::string &text, int rounds, Parse parse) {
  double best = 1e300;
  for (int r = 0; r < rounds; r++) {
    auto t0 = std::chrono::steady_clock::now();
    auto parsed = parse(text);
    auto t1 = std::chrono::steady_clock::now();
    if (!parsed.ok()) {
      std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 3;
  std::vector<double> sizes;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      sizes.push_back(std::atof(argv[i]));
  }
  if (sizes.empty()) sizes = {1, 2, 4};

  struct Shape {
    const char *name;
    std::string (*make)(size_t);
  } shapes[] = {{"array of empty objects", empty_objects}, {"object of empty-object members", object_members}};
  for (const auto &shape : shapes) {
    std::printf("%s (best of %d):              sorted             ordered\n", shape.name, rounds);
    for (double mb : sizes) {
      std::string text = shape.make(static_cast<size_t>(mb * 1024 * 1024));
      double sorted = best_ms(text, rounds, [](const std::string &t) { return molvarin::parse_json(t); });
      double ordered = best_ms(text, rounds, [](const std::string &t) { return molvarin::parse_ordered_json(t); });
      std::printf("  %5.1f MB  %9.1f ms %7.1f ms/MB  %9.1f ms %7.1f ms/MB\n", mb, sorted, sorted / mb, ordered,
                  ordered / mb);
      std::fflush(stdout);
    }
  }
  return 0;
}
