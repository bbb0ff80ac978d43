// The page bridge's message reader: any message the page sends is read or
// refused, and its reply text can be written and read back.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "shell/gtk/bridge_request.hpp"

using namespace molvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  gtk::BridgeRequest req = gtk::read_bridge_request(text);
  Result<app::Value> result = err("invalid bridge request");
  if (auto *invoke = std::get_if<gtk::InvokeRequest>(&req.op)) result = to_ordered(invoke->args);
  if (auto *open = std::get_if<gtk::OpenRequest>(&req.op)) result = app::Value(open->url);
  auto back = parse_json(gtk::bridge_reply_text(req.id, result));
  FUZZ_CHECK(back.ok() && back->is_object());
  FUZZ_CHECK(to_compact((*back)["id"]) == to_compact(req.id));
  return 0;
}
