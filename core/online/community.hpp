// Notices and the chat log from the community web site.
#pragma once

#include <optional>
#include <string>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::online {

// The query part after the base address.
std::string notices_path(const std::optional<std::string> &keyword);
std::string chat_path(const std::string &source);
// "main", "test" or "event" from the argument (trimmed, lower-cased), or the
// settings' channel when absent.
Result<std::string> chat_source(const std::optional<std::string> &source);

// Arrays of records in the order id, title, bodyHtml, date / username, message, timestamp.
Result<ordered_json> get_notices_from_db(const std::optional<std::string> &keyword);
Result<ordered_json> get_chat_history(const std::optional<std::string> &source);

} // namespace molvarin::online
