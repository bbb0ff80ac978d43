// The rule every archive entry name passes before it becomes a path inside an
// instance directory: decoded from its raw bytes, then only plain components.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace molvarin::entry_name {

// Raw name bytes as text: a UTF-8 or UTF-16 byte-order mark selects that
// encoding (the mark is dropped), anything else is read as Shift_JIS (CP932).
std::string decode(std::string_view raw);

struct Checked {
  std::string path; // components joined with '/', no trailing '/'
  bool dir = false; // the name ended in '/' (or '\\')
};

// Accepts a non-empty name whose components are all plain names: no drive or
// share prefix, no leading '/', no leading '.', no '..' anywhere. Otherwise
// "Zip entry contains invalid path: " + the decoded name.
Result<Checked> check(std::string_view raw);

} // namespace molvarin::entry_name
