// Text placed into the demo pages' HTML.
#pragma once

#include <string>

namespace fake {

// Makes text fit for HTML content and quoted attributes by replacing the five markup characters;
// other bytes, including UTF-8 sequences, pass through unchanged.
inline std::string html_escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace fake
