#include "registry.hpp"

#include <limits>
#include <memory>
#include <thread>

namespace molvarin::app {

Args::Args(std::string command, json object) : command_(std::move(command)), object_(std::move(object)) {}

Error Args::reject(const std::string &key, const std::string &reason) const {
  return err("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

const json *Args::find(const std::string &key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

#define MOLVARIN_REQ(T, CONVERT)                                                                                       \
  const json *v = find(key);                                                                                           \
  if (!v) return reject(key, "command " + command_ + " missing required key " + key);                                  \
  auto r = CONVERT;                                                                                                    \
  if (!r.ok()) return reject(key, r.error());                                                                          \
  return static_cast<T>(r.value());

#define MOLVARIN_OPT(T, CONVERT)                                                                                       \
  const json *v = find(key);                                                                                           \
  if (!v || v->is_null()) return std::optional<T>{};                                                                   \
  auto r = CONVERT;                                                                                                    \
  if (!r.ok()) return reject(key, r.error());                                                                          \
  return std::optional<T>(static_cast<T>(r.value()));

Result<std::string> Args::req_string(const std::string &key) const {
    MOLVARIN_REQ(std::string, json_as_string(*v))} Result<bool> Args::req_bool(const std::string &key) const {
    MOLVARIN_REQ(bool, json_as_bool(*v))} Result<uint64_t> Args::req_u64(const std::string &key) const {
    MOLVARIN_REQ(uint64_t, json_as_unsigned(*v, std::numeric_limits<uint64_t>::max(),
                                            "u64"))} Result<uint32_t> Args::req_u32(const std::string &key) const {
    MOLVARIN_REQ(uint32_t, json_as_unsigned(*v, std::numeric_limits<uint32_t>::max(),
                                            "u32"))} Result<int64_t> Args::req_i64(const std::string &key) const {
    MOLVARIN_REQ(int64_t, json_as_i64(*v))} Result<int32_t> Args::req_i32(const std::string &key) const {
  const json *v = find(key);
  if (!v) return reject(key, "command " + command_ + " missing required key " + key);
  auto r = json_as_i64(*v);
  if (!r.ok()) return reject(key, std::string(r.error()).replace(r.error().rfind("i64"), 3, "i32"));
  if (r.value() < std::numeric_limits<int32_t>::min() || r.value() > std::numeric_limits<int32_t>::max())
    return reject(key, "invalid value: integer `" + std::to_string(r.value()) + "`, expected i32");
  return static_cast<int32_t>(r.value());
}
Result<std::optional<std::string>> Args::opt_string(const std::string &key) const {
    MOLVARIN_OPT(std::string,
                 json_as_string(*v))} Result<std::optional<bool>> Args::opt_bool(const std::string &key) const {
    MOLVARIN_OPT(bool, json_as_bool(*v))} Result<std::optional<uint64_t>> Args::opt_u64(const std::string &key) const {
    MOLVARIN_OPT(uint64_t,
                 json_as_unsigned(*v, std::numeric_limits<uint64_t>::max(),
                                  "u64"))} Result<std::optional<int64_t>> Args::opt_i64(const std::string &key) const {
    MOLVARIN_OPT(int64_t, json_as_i64(*v))}

#undef MOLVARIN_REQ
#undef MOLVARIN_OPT

Registry::Registry(Context ctx)
    : ctx_(std::move(ctx)) {
  // Workers are joined, not detached: one still ending while the process exits
  // would touch what exit has already torn down (its library state included).
  start_thread_ = [this](std::function<void()> body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Held while the thread starts, so wait_idle never misses a worker.
    std::lock_guard<std::mutex> lock(mu_);
    join_ended_workers(false);
    std::thread t([body = std::move(body), ended] {
      body();
      *ended = true;
    });
    workers_.push_back({std::move(t), std::move(ended)});
  };
}

Registry::~Registry() { wait_idle(); }

void Registry::add(Command c) {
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
  const Command &cmd = it->second;
  if (cmd.runs == Runs::Sync) {
    reply(run_guarded(cmd, name, std::move(args), ctx_));
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_++;
  }
  auto finished = [this] {
    std::lock_guard<std::mutex> lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  };
  // Shared so that the reply stays with us when the worker cannot be started.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // Async commands may block for minutes (downloads, dialogs): each gets its own
  // worker so a slow one never holds up the others.
  try {
    start_thread_([this, &cmd, name, args = std::move(args), shared_reply, finished]() mutable {
      Result<Value> result = run_guarded(cmd, name, std::move(args), ctx_);
      try {
        (*shared_reply)(std::move(result));
      } catch (...) {
        // The host could not deliver the answer; the worker still ends cleanly.
      }
      finished();
    });
  } catch (const std::exception &e) {
    finished();
    (*shared_reply)(err(std::string("Failed to start a worker thread: ") + e.what()));
  }
  return true;
}

Result<Value> Registry::call(const std::string &name, json args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<Value>> out;
  bool known = dispatch(name, std::move(args), [&](Result<Value> r) {
    std::lock_guard<std::mutex> lock(m);
    out.emplace(std::move(r));
    cv.notify_all();
  });
  if (!known) return err(unknown_command_text(name));
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return out.has_value(); });
  return std::move(*out);
}

void Registry::wait_idle() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
  // Every worker has answered; what is left of each is its return.
  join_ended_workers(true);
}

void Registry::join_ended_workers(bool all) {
  std::erase_if(workers_, [all](Worker &w) {
    if (!all && !*w.ended) return false;
    w.thread.join();
    return true;
  });
}

void add_all_commands(Registry &r) {
  add_store_commands(r);
  add_modpack_commands(r);
  add_game_commands(r);
  add_signin_commands(r);
  add_online_commands(r);
  add_snapshot_commands(r);
}

} // namespace molvarin::app
