// A registry holding every command, over a fresh data folder and a host that shows nothing.
#pragma once

#include "app/registry.hpp"
#include "testing/null_host.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::app {

class CommandsTest : public molvarin::testing::TempAppData {
protected:
  molvarin::testing::NullHost host;
  Registry registry{Context{host, nullptr, nullptr}};
  void SetUp() override {
    TempAppData::SetUp();
    add_all_commands(registry);
  }
};

} // namespace molvarin::app
