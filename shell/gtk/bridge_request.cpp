#include "bridge_request.hpp"

namespace molvarin::gtk {

BridgeRequest read_bridge_request(std::string_view text) {
  BridgeRequest out;
  if (text.size() > app::kMaxRequestBytes) return out;
  auto parsed = parse_json(text, Duplicates::Allow);
  if (!parsed.ok() || !parsed->is_object()) return out;
  const json &req = *parsed;
  out.id = req.value("id", json(nullptr));
  auto text_member = [&](const char *key) -> const std::string * {
    auto it = req.find(key);
    return it != req.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
  };
  const std::string *op = text_member("op");
  if (!op) return out;
  if (*op == "invoke") {
    if (const std::string *cmd = text_member("cmd")) out.op = InvokeRequest{*cmd, req.value("args", json::object())};
  } else if (*op == "open") {
    if (const std::string *url = text_member("url")) out.op = OpenRequest{*url};
  } else if (*op == "painted") {
    out.op = PaintedRequest{};
  }
  return out;
}

std::string bridge_reply_text(const json &id, const Result<app::Value> &r) {
  ordered_json out = {{"id", to_ordered(id)}, {"ok", r.ok()}};
  if (r.ok())
    out["value"] = *r;
  else
    out["error"] = r.error();
  return to_compact(out);
}

} // namespace molvarin::gtk
