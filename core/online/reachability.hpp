// check_web_url_reachable: does a web address answer with a 2xx in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace molvarin::online {

// An absolute address whose authority names a host.
bool is_absolute_url_with_host(std::string_view url);
// ≤1000 → 1000, >15000 → 15000, absent → 6000 (milliseconds).
std::chrono::milliseconds reach_time_limit(std::optional<uint64_t> timeout_ms);

bool check_web_url_reachable(const std::string &url, std::optional<uint64_t> timeout_ms);

} // namespace molvarin::online
