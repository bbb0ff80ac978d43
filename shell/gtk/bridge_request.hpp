// What the page sends through the bridge, read without trusting its size or
// shape: one JSON text a message, at most app::kMaxRequestBytes long.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/registry.hpp"
#include "support/json/json.hpp"

namespace molvarin::gtk {

struct InvokeRequest {
  std::string cmd;
  json args;
};
struct OpenRequest {
  std::string url;
};
struct PaintedRequest {};
struct InvalidRequest {};

struct BridgeRequest {
  json id; // echoed in the reply; null when the message has none
  std::variant<InvalidRequest, InvokeRequest, OpenRequest, PaintedRequest> op;
};

BridgeRequest read_bridge_request(std::string_view text);

// The reply's JSON text.
std::string bridge_reply_text(const json &id, const Result<app::Value> &r);

} // namespace molvarin::gtk
