#include "online/community.hpp"

#include <functional>
#include <vector>

#include "net/http.hpp"
#include "store/settings.hpp"
#include "support/endpoints/endpoints.hpp"
#include "support/strings/text.hpp"

namespace molvarin::online {

namespace {

using ItemReader = std::function<Result<ordered_json>(const json &item)>;

// { "items": [...], "count": n } with both members required.
Result<ordered_json> decode_list(const std::string &body, const char *record, const ItemReader &read_item) {
  TRY_ASSIGN(json doc, parse_json(body));
  TRY_ASSIGN(auto r, FieldReader::of(doc, record));
  TRY_ASSIGN(json items, r.req_any("items"));
  // The count must be present and of the right type, but its value is dropped and not compared
  // with the number of items.
  TRY_STATUS(r.req_u64("count"));
  if (!items.is_array()) return err("invalid type: " + describe_unexpected(items) + ", expected a sequence");
  ordered_json out = ordered_json::array();
  for (const json &item : items) {
    TRY_ASSIGN(ordered_json v, read_item(item));
    out.push_back(std::move(v));
  }
  return out;
}

Result<ordered_json> fetch_list(const std::string &path, const char *record, const ItemReader &read_item) {
  http::Request req;
  req.url = endpoint(Endpoint::CommunityUrl) + path;
  req.timeout = http::kPageWaitLimit;
  auto resp = http::send(req);
  if (!resp.ok()) return err("Failed to send request: " + resp.error());
  if (!resp->success()) return err("API Error: " + resp->status_text());
  auto list = decode_list(resp->body, record, read_item);
  if (!list.ok()) return err("Failed to parse JSON: " + list.error());
  return list;
}

Result<ordered_json> read_strings(const json &item, const char *record, std::initializer_list<const char *> keys) {
  TRY_ASSIGN(auto r, FieldReader::of(item, record));
  ordered_json out = ordered_json::object();
  // Members are written in the order of keys, and members of the item not listed there are left
  // out.
  for (const char *k : keys) {
    TRY_ASSIGN(std::string v, r.req_string(k));
    out[k] = std::move(v);
  }
  return out;
}

} // namespace

std::string notices_path(const std::optional<std::string> &keyword) {
  std::string p = "/fetch/news-data?limit=10&order=DESC";
  // Encoding keeps a keyword such as a&b whole; unencoded, its & would start another parameter. An
  // empty keyword still adds an empty q, and only an absent one leaves it out.
  if (keyword) p += "&q=" + text::percent_encode(*keyword);
  return p;
}

std::string chat_path(const std::string &source) {
  return "/fetch/chat-log?order=DESC&source=" + text::percent_encode(source);
}

Result<std::string> chat_source(const std::optional<std::string> &source) {
  if (source) {
    std::string s = text::unicode_lower(text::trim(*source));
    if (s == "main" || s == "test" || s == "event") return s;
    return err("Invalid chat source. Allowed: main, test, event");
  }
  TRY_ASSIGN(store::LauncherConfig cfg, store::load_settings());
  // Settings hold channel names, not source names: beta becomes test here, while beta given as the
  // argument is an error. An unset or other channel falls back to main.
  std::string channel = cfg.modpack_channel.value_or("");
  if (channel == "event") return std::string("event");
  if (channel == "beta") return std::string("test");
  return std::string("main");
}

Result<ordered_json> get_notices_from_db(const std::optional<std::string> &keyword) {
  return fetch_list(notices_path(keyword), "struct NoticeResponse", [](const json &item) {
    return read_strings(item, "struct Notice", {"id", "title", "bodyHtml", "date"});
  });
}

Result<ordered_json> get_chat_history(const std::optional<std::string> &source) {
  TRY_ASSIGN(std::string s, chat_source(source));
  return fetch_list(chat_path(s), "struct ChatResponse", [](const json &item) {
    return read_strings(item, "struct ChatMessage", {"username", "message", "timestamp"});
  });
}

} // namespace molvarin::online
