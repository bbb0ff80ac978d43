// Prints the shapes of the sidecar's messages as JSON, for the pages' contract
// test: their message union must name the same messages and members.
#include <iostream>

#include "support/protocol/sidecar_protocol.hpp"

namespace {

using namespace molvarin;
using namespace molvarin::sidecar_protocol;

ordered_json members_json(const std::vector<MemberShape> &members) {
  ordered_json out = ordered_json::array();
  for (const auto &m : members)
    out.push_back({{"name", m.name},
                   {"kind", member_kind_name(m.kind)},
                   {"optional", m.optional},
                   {"members", members_json(m.members)}});
  return out;
}

} // namespace

int main() {
  ordered_json messages = ordered_json::array();
  for (const auto &s : message_shapes())
    messages.push_back({{"type", s.type},
                        {"cmd", s.cmd ? ordered_json(s.cmd) : ordered_json(nullptr)},
                        {"members", members_json(s.members)}});
  std::cout << to_pretty(ordered_json{{"sidecarMessages", messages}}) << "\n";
  return 0;
}
