// The command registry: one table of named commands, argument decoding with
// the page-facing rejection texts, sync commands inline, async ones on workers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/host.hpp"
#include "game/game_exit.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"
#include "support/threading/thread_pool.hpp"

namespace molvarin::sidecar_link {
class SidecarManager;
}

namespace molvarin::app {

// What command bodies may use besides their arguments.
struct Context {
  Host &host;
  std::shared_ptr<sidecar_link::SidecarManager> sidecar;
  // The workers of async commands and of later; the registry makes one when null.
  std::shared_ptr<ThreadPool> pool = nullptr;
  // Clean-up after answers, on the pool; null runs it before the answer.
  std::shared_ptr<SerialQueue> later = nullptr;
  // The launches of this run (what a crash report needs); the registry makes one when null.
  std::shared_ptr<game::GameRuns> game_runs = nullptr;
};

// The call's argument object. Every getter fails with
// "invalid args `KEY` for command `NAME`: REASON".
class Args {
public:
  Args(std::string command, json object);

  Result<std::string> req_string(const std::string &key) const;
  Result<bool> req_bool(const std::string &key) const;
  Result<uint64_t> req_u64(const std::string &key) const;
  Result<uint32_t> req_u32(const std::string &key) const;
  Result<int64_t> req_i64(const std::string &key) const;
  Result<int32_t> req_i32(const std::string &key) const;

  // Absent and null both mean "not given".
  Result<std::optional<std::string>> opt_string(const std::string &key) const;
  Result<std::optional<bool>> opt_bool(const std::string &key) const;
  Result<std::optional<uint64_t>> opt_u64(const std::string &key) const;
  Result<std::optional<int64_t>> opt_i64(const std::string &key) const;

private:
  template <class T> Result<T> required(const std::string &key) const;
  template <class T> Result<std::optional<T>> optional(const std::string &key) const;
  Error reject(const std::string &key, const std::string &reason) const;
  const json *find(const std::string &key) const;
  std::string command_;
  json object_;
};

enum class Runs { Sync, Async };

// Command results keep the member order their records were built in; values
// built as sorted json convert on return.
using Value = ordered_json;
using Handler = std::function<Result<Value>(const Args &, Context &)>;
using Reply = std::function<void(Result<Value>)>;

struct Command {
  std::string name;
  Runs runs;
  Handler handler;
};

class Registry {
public:
  explicit Registry(Context ctx);
  ~Registry();
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;

  void add(Command c);
  bool has(const std::string &name) const;
  Context &context() { return ctx_; }

  // Answers through reply exactly once: inline for a sync command, from a
  // worker thread for an async one. False when the name is not in the table;
  // the host then gives its own answer.
  bool dispatch(const std::string &name, json args, Reply reply);
  // Runs one command to completion on behalf of the caller.
  Result<Value> call(const std::string &name, json args);
  // Blocks until no async command is running.
  void wait_idle();

  // How the pool starts a worker (ThreadPool::set_thread_starter); a start
  // that fails answers the call with an error.
  void set_thread_starter(ThreadPool::ThreadStarter starter);

private:
  Context ctx_;
  std::map<std::string, Command> table_;
  std::unique_ptr<TaskGroup> commands_; // the async commands running
};

// The longest request text a host reads (a headless line, a page message):
// longer ones are answered with an error and never parsed.
inline constexpr std::size_t kMaxRequestBytes = 4 * 1024 * 1024;

// The host's answer for a name that is not in the table.
std::string unknown_command_text(const std::string &name);

// Fills the registry with every command of the launcher.
void add_all_commands(Registry &r);

// The per-area parts of the table.
void add_store_commands(Registry &r);
void add_modpack_commands(Registry &r);
void add_game_commands(Registry &r);
void add_signin_commands(Registry &r);
void add_online_commands(Registry &r);
void add_snapshot_commands(Registry &r);

} // namespace molvarin::app
