// What the sidecar prints: one JSON message per line on standard output,
// written whole even when several threads speak at once.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "support/json/json.hpp"

namespace molvarin::sidecar_program {

class Output {
public:
  // Receives each finished line (with its line feed); the default writes to fd 1.
  using Writer = std::function<void(std::string_view line)>;

  Output();
  explicit Output(Writer writer);

  void send(const json &message);
  // {"type":"error","message":text}
  void error(std::string_view text);
  // A line on standard error: only for what the player must see.
  static void tell_player(std::string_view text);

private:
  std::mutex mu_;
  Writer writer_;
};

} // namespace molvarin::sidecar_program
