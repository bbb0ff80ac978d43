/*
 * Keeps the table of commands and runs them for the host. A call enters through dispatch, which
 * looks up the name, wraps the json in Args and runs the handler inline or on the pool; the result
 * or error then goes to the reply. Args decodes through one reader per type, so rejections share
 * one form. The table has no lock and running tasks refer to its entries, so commands have to be
 * added before calls are dispatched.
 */
#include "registry.hpp"

#include <limits>
#include <memory>

namespace molvarin::app {

Args::Args(std::string command, json object) : command_(std::move(command)), object_(std::move(object)) {}

Error Args::reject(const std::string &key, const std::string &reason) const {
  return err("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

// Arguments that are not an object, such as null or an array, count as empty, so commands without
// required keys still run. The pointer leads into object_ and is valid as long as this Args.
const json *Args::find(const std::string &key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

namespace {

// How an argument of each type is read; a failure's text is the reason.
template <class T> struct ArgReader;
template <> struct ArgReader<std::string> {
  static Result<std::string> read(const json &v) { return json_as_string(v); }
};
template <> struct ArgReader<bool> {
  static Result<bool> read(const json &v) { return json_as_bool(v); }
};
template <> struct ArgReader<uint64_t> {
  static Result<uint64_t> read(const json &v) {
    return json_as_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64");
  }
};
template <> struct ArgReader<uint32_t> {
  static Result<uint32_t> read(const json &v) {
    // The reader gets the u32 maximum as its limit, so the cast below loses nothing: 4294967295
    // passes, 4294967296 is refused.
    TRY_ASSIGN(uint64_t n, json_as_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32"));
    return static_cast<uint32_t>(n);
  }
};
template <> struct ArgReader<int64_t> {
  static Result<int64_t> read(const json &v) { return json_as_i64(v); }
};
template <> struct ArgReader<int32_t> {
  static Result<int32_t> read(const json &v) {
    auto r = json_as_i64(v);
    // Renames the type in the wider reader's text by replacing its last i64. Those texts must
    // contain i64: without it rfind finds nothing and replace throws.
    if (!r.ok()) return err(std::string(r.error()).replace(r.error().rfind("i64"), 3, "i32"));
    // 2147483648 is a valid i64 and gets this far, but is one above the i32 maximum and is
    // refused.
    if (*r < std::numeric_limits<int32_t>::min() || *r > std::numeric_limits<int32_t>::max())
      return err("invalid value: integer `" + std::to_string(*r) + "`, expected i32");
    return static_cast<int32_t>(*r);
  }
};

} // namespace

// Only an absent key counts as missing. An explicit null goes to the reader, unlike in optional,
// and the reader's text becomes the reason if it refuses it.
template <class T> Result<T> Args::required(const std::string &key) const {
  const json *v = find(key);
  if (!v) return reject(key, "command " + command_ + " missing required key " + key);
  auto r = ArgReader<T>::read(*v);
  if (!r.ok()) return reject(key, r.error());
  return std::move(r).value();
}

// Leniency ends at absent and null: a value of the wrong type is rejected, not taken as not given.
template <class T> Result<std::optional<T>> Args::optional(const std::string &key) const {
  const json *v = find(key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = ArgReader<T>::read(*v);
  if (!r.ok()) return reject(key, r.error());
  return std::optional<T>(std::move(r).value());
}

// The templates and readers are defined only in this file, so other files reach them through these
// plain getters. A new type needs a reader and a getter here.
Result<std::string> Args::req_string(const std::string &key) const { return required<std::string>(key); }
Result<bool> Args::req_bool(const std::string &key) const { return required<bool>(key); }
Result<uint64_t> Args::req_u64(const std::string &key) const { return required<uint64_t>(key); }
Result<uint32_t> Args::req_u32(const std::string &key) const { return required<uint32_t>(key); }
Result<int64_t> Args::req_i64(const std::string &key) const { return required<int64_t>(key); }
Result<int32_t> Args::req_i32(const std::string &key) const { return required<int32_t>(key); }
Result<std::optional<std::string>> Args::opt_string(const std::string &key) const { return optional<std::string>(key); }
Result<std::optional<bool>> Args::opt_bool(const std::string &key) const { return optional<bool>(key); }
Result<std::optional<uint64_t>> Args::opt_u64(const std::string &key) const { return optional<uint64_t>(key); }
Result<std::optional<int64_t>> Args::opt_i64(const std::string &key) const { return optional<int64_t>(key); }

// Handlers can rely on pool and game_runs after this; later may stay null. The task group comes
// last because it needs the pool.
Registry::Registry(Context ctx) : ctx_(std::move(ctx)) {
  if (!ctx_.pool) ctx_.pool = std::make_shared<ThreadPool>();
  if (!ctx_.game_runs) ctx_.game_runs = std::make_shared<game::GameRuns>();
  commands_ = std::make_unique<TaskGroup>(*ctx_.pool);
}

// Running tasks use this object, its table and its context, so they have to finish before the
// members are destroyed.
Registry::~Registry() { wait_idle(); }

void Registry::set_thread_starter(ThreadPool::ThreadStarter starter) {
  ctx_.pool->set_thread_starter(std::move(starter));
}

void Registry::add(Command c) {
  // Copied first, because c is moved into the table as a whole. A repeated name replaces the
  // earlier command.
  std::string name = c.name;
  table_.insert_or_assign(std::move(name), std::move(c));
}

bool Registry::has(const std::string &name) const { return table_.count(name) > 0; }

std::string unknown_command_text(const std::string &name) { return "command " + name + " not found"; }

namespace {

// Whatever a handler throws becomes its error answer; nothing ends the process.
Result<Value> run_guarded(const Command &cmd, const std::string &name, json args, Context &ctx) {
  try {
    return cmd.handler(Args(name, std::move(args)), ctx);
  } catch (const std::exception &e) { return err(std::string("internal error: ") + e.what()); } catch (...) {
    return err("internal error: unknown exception");
  }
}

} // namespace

bool Registry::dispatch(const std::string &name, json args, Reply reply) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  // The task below keeps this reference. A std::map does not move its entries when others are
  // added, and nothing here erases one.
  const Command &cmd = it->second;
  if (cmd.runs == Runs::Sync) {
    reply(run_guarded(cmd, name, std::move(args), ctx_));
    return true;
  }
  // Shared so that the reply stays with us when the task cannot be posted.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // Async commands may block for minutes (downloads, dialogs): the pool gives
  // a task a free worker, or a new one, so a slow one never holds up the others.
  Status posted = commands_->post([this, &cmd, name, args = std::move(args), shared_reply]() mutable {
    Result<Value> result = run_guarded(cmd, name, std::move(args), ctx_);
    try {
      (*shared_reply)(std::move(result));
    } catch (...) {
      // The host could not deliver the answer; the worker still serves the next task.
    }
  });
  // Answers in place of the task that could not be posted, so the call still gets its reply. The
  // result is true all the same, since the name was found.
  if (!posted.ok()) (*shared_reply)(err("Failed to start a worker thread: " + posted.error()));
  return true;
}

// Makes a blocking call out of dispatch. A sync command fills out before dispatch returns, so the
// wait ends at once; an async one fills it from a worker.
Result<Value> Registry::call(const std::string &name, json args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<Value>> out;
  bool known = dispatch(name, std::move(args), [&](Result<Value> r) {
    std::lock_guard<std::mutex> lock(m);
    out.emplace(std::move(r));
    // Notified with the lock held: the mutex, condition and result live on the caller's stack, and
    // the caller cannot wake, return and destroy them until the lock is released.
    cv.notify_all();
  });
  // No reply comes for an unknown name, so waiting would never end.
  if (!known) return err(unknown_command_text(name));
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return out.has_value(); });
  return std::move(*out);
}

// Covers what dispatch posted to the group, not other work on the same pool.
void Registry::wait_idle() { commands_->wait(); }

// The order matters only if two parts use one name: the later one would win.
void add_all_commands(Registry &r) {
  add_store_commands(r);
  add_modpack_commands(r);
  add_game_commands(r);
  add_signin_commands(r);
  add_online_commands(r);
  add_snapshot_commands(r);
}

} // namespace molvarin::app
