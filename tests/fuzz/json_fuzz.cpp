// The strict JSON reader: both duplicate modes and both member orders agree,
// written text reads back to the same value, and the field reader never throws.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "support/json/json.hpp"

using namespace molvarin;

namespace {

// A template, so the same calls run on the sorted and the ordered JSON type.
template <class J> void read_fields(const J &v) {
  (void)describe_unexpected(v);
  auto r = BasicFieldReader<J>::of(v, "struct Fuzz");
  if (!r.ok()) return;
  // Each getter is tried on every key whatever its value's type, so a mismatch has to come back as
  // a result. An exception would escape the target and end the run.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string &k = it.key();
    (void)r->has(k);
    (void)r->opt_string(k);
    (void)r->opt_bool(k);
    (void)r->opt_u32(k);
    (void)r->opt_u64(k);
    (void)r->opt_i64(k);
    (void)r->req_any(k);
    (void)describe_unexpected(it.value());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto strict = parse_json(text, Duplicates::Reject);
  auto lenient = parse_json(text, Duplicates::Allow);
  auto ordered = parse_ordered_json(text, Duplicates::Reject);
  FUZZ_CHECK(strict.ok() == ordered.ok());
  // Holds one way only: text with a repeated key, such as {"a":1,"a":2}, may pass with Allow and
  // still be refused by Reject.
  if (strict.ok()) { FUZZ_CHECK(lenient.ok() && *lenient == *strict); }
  // Past this line ordered holds a value too, since both readers were just shown to agree.
  if (!strict.ok()) return 0;

  std::string compact = to_compact(*strict);
  auto back = parse_json(compact);
  FUZZ_CHECK(back.ok() && *back == *strict);
  auto pretty = parse_json(to_pretty(*strict));
  FUZZ_CHECK(pretty.ok() && *pretty == *strict);
  auto ordered_back = parse_ordered_json(to_compact(*ordered));
  FUZZ_CHECK(ordered_back.ok() && *ordered_back == *ordered);

  read_fields(*strict);
  read_fields(*ordered);
  return 0;
}
