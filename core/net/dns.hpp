// SRV lookups against chosen name servers (c-ares in dns_linux.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace molvarin::dns {

struct SrvRecord {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;
};

// Records in answer order. servers: comma-separated "ip", "ip:port" or
// "[ipv6]:port" entries; a fresh resolver is made for each call (5-second
// query limit, 2 attempts). The whole lookup ends after `limit` at the latest
// (a name server that never answers), failing with "SRV lookup timed out".
Result<std::vector<SrvRecord>> lookup_srv(const std::string &name, const std::string &servers,
                                          std::chrono::milliseconds limit);

} // namespace molvarin::dns
