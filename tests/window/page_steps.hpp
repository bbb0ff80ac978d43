// Steps the real-window tests share: long polls, finding and clicking page elements.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "webdriver.hpp"

namespace molvarin::testing {

// Polls `expression` until truthy; the machine is shared, so waits are long.
inline json wait_long(WebDriver &d, const std::string &expression, int seconds, const json &args = json::array()) {
  json v;
  for (int i = 0; i < seconds * 4; i++) {
    v = d.execute("return (" + expression + ");", args);
    if (!v.is_null() && v != false && v != 0 && v != "") return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return v;
}

// Finds one element, waiting for pages that are still rendering it.
inline std::string find_xpath(WebDriver &d, const std::string &xpath) {
  json el;
  for (int i = 0; i < 120; i++) {
    if (d.try_command("POST", "/session/" + d.session() + "/element", &el, {{"using", "xpath"}, {"value", xpath}})
            .empty())
      return el.begin().value().get<std::string>();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  throw std::runtime_error("no element " + xpath + " in: " + d.execute("return document.body.innerText;").dump());
}

inline void click(WebDriver &d, const std::string &xpath) {
  d.command("POST", "/session/" + d.session() + "/element/" + find_xpath(d, xpath) + "/click");
}

inline std::string path_of(WebDriver &d) { return d.execute("return location.pathname;").get<std::string>(); }

// The Play button's text, or undefined while it is not there.
constexpr const char *kPlayText = "(document.querySelector('[data-testid=\"play\"]') || {}).textContent";

} // namespace molvarin::testing
