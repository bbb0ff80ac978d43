#include "endpoints.hpp"

#include "support/system/system.hpp"

namespace molvarin {
namespace {
struct Entry {
  const char *variable;
  const char *fallback;
};

// The defaults come from the build (MOLVARIN_<NAME>_DEFAULT, set by CMake from
// the same list), so a build setting can replace one.
Entry entry(Endpoint e) {
  switch (e) {
#define MOLVARIN_ENDPOINT(enumerator, name, fallback, about, page_key)                                                 \
  case Endpoint::enumerator:                                                                                           \
    return {"MOLVARIN_" #name, MOLVARIN_##name##_DEFAULT};
#include "support/endpoints/endpoint_list.hpp"
#undef MOLVARIN_ENDPOINT
  }
  return {"", ""};
}
} // namespace

std::string endpoint(Endpoint e) {
  Entry en = entry(e);
  std::string v = platform::env_utf8(en.variable).value_or("");
  if (v.empty()) v = en.fallback;
  while (v.size() > 1 && v.back() == '/')
    v.pop_back();
  return v;
}

} // namespace molvarin
