// The Secret Service through libsecret, built as molvarin-secrets.so. Each
// call runs libsecret's asynchronous form on a private main context, so a
// prompt to unlock the keyring or a service that never answers is cancelled
// after the wait instead of blocking the caller.
#include <libsecret/secret.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "support/system/secret_service_module.hpp"

namespace molvarin::secrets {

namespace {

// Shared with libsecret's callback, which may outlive an abandoned call.
struct Call {
  int refs = 2;
  bool done = false;
  GAsyncResult *result = nullptr;
};

void release(Call *c) {
  if (--c->refs > 0) return;
  if (c->result) g_object_unref(c->result);
  delete c;
}

void on_done(GObject *, GAsyncResult *result, gpointer data) {
  auto *c = static_cast<Call *>(data);
  c->result = G_ASYNC_RESULT(g_object_ref(result));
  c->done = true;
  release(c);
}

gboolean on_expired(gpointer data) {
  *static_cast<bool *>(data) = true;
  return G_SOURCE_REMOVE;
}

// A socket where the session bus would be: without one, GLib would try to
// start a bus of its own, which is not ours to do.
bool session_bus_known() {
  const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char *runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

// The session bus connection libsecret will use. A bus that goes away must
// not end this process (GLib's default for its shared connection), and once
// it has been replaced libsecret's cached service must be dropped with it.
Status prepare_bus() {
  static std::mutex mu;
  static GDBusConnection *last = nullptr; // held, so a new connection never shares its address
  GError *e = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) {
    std::string text = e && e->message ? e->message : "no session bus";
    if (e) g_error_free(e);
    return err(text);
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (g_dbus_connection_is_closed(bus)) {
    g_object_unref(bus);
    return err("the session bus connection has closed");
  }
  std::lock_guard lock(mu);
  if (bus != last) {
    if (last) {
      secret_service_disconnect();
      g_object_unref(last);
    }
    last = bus;
  } else {
    g_object_unref(bus);
  }
  return {};
}

struct Context {
  GMainContext *context = g_main_context_new();
  GCancellable *cancellable = g_cancellable_new();
  Context() { g_main_context_push_thread_default(context); }
  ~Context() {
    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
  }
};

// Runs the context until the call is done or `ms` have passed; whether it is done.
bool wait_for(Context &ctx, const Call &call, guint ms) {
  bool expired = false;
  GSource *timer = g_timeout_source_new(ms);
  g_source_set_callback(timer, on_expired, &expired, nullptr);
  g_source_attach(timer, ctx.context);
  while (!call.done && !expired)
    g_main_context_iteration(ctx.context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return call.done;
}

// Starts the call with (cancellable, callback, data) and waits for it up to
// `wait`; the finished result, or an error naming the timeout.
template <class Start> Result<GAsyncResult *> run(Context &ctx, Start start, std::chrono::milliseconds wait) {
  if (!session_bus_known()) return err("no session bus");
  TRY_STATUS(prepare_bus());
  auto *call = new Call;
  start(ctx.cancellable, on_done, call);
  if (!wait_for(ctx, *call, static_cast<guint>(wait.count()))) {
    // Cancelling also dismisses a pending unlock prompt; give it a moment to say so.
    g_cancellable_cancel(ctx.cancellable);
    (void)wait_for(ctx, *call, 1000);
    release(call);
    return err("no answer within " + std::to_string(wait.count()) + " ms (locked or not running)");
  }
  GAsyncResult *result = G_ASYNC_RESULT(g_object_ref(call->result));
  release(call);
  return result;
}

std::string error_text(GError *e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

struct Schema {
  SecretSchema *schema = nullptr;
  GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  explicit Schema(const SecretKey &key) {
    GHashTable *types = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto &[name, value] : key.attributes) {
      g_hash_table_insert(types, const_cast<char *>(name.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
      g_hash_table_insert(attributes, g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    schema = secret_schema_newv(key.schema.c_str(), SECRET_SCHEMA_NONE, types);
    g_hash_table_unref(types);
  }
  ~Schema() {
    g_hash_table_unref(attributes);
    secret_schema_unref(schema);
  }
  Schema(const Schema &) = delete;
  Schema &operator=(const Schema &) = delete;
};

// Runs one call on the item of `key`, started with the schema and its
// attributes, and reads its result with finish(result, &error).
template <class Start, class Finish>
auto call_on(const SecretKey &key, std::chrono::milliseconds wait, Start start, Finish finish) {
  using Out = decltype(finish(static_cast<GAsyncResult *>(nullptr), static_cast<GError **>(nullptr)));
  Schema s(key);
  Context ctx;
  auto done = run(
      ctx, [&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) { start(s, c, cb, data); }, wait);
  if (!done.ok()) return Out(done.take_error());
  GError *e = nullptr;
  Out out = finish(*done, &e);
  g_object_unref(*done);
  return out;
}

Status store_secret(const SecretKey &key, const std::string &label, const std::string &secret,
                    std::chrono::milliseconds wait) {
  return call_on(
      key, wait,
      [&](Schema &s, GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_storev(s.schema, s.attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, cb,
                               data);
      },
      [](GAsyncResult *r, GError **e) -> Status {
        if (!secret_password_store_finish(r, e)) return err(error_text(*e));
        return {};
      });
}

Result<std::optional<std::string>> lookup_secret(const SecretKey &key, std::chrono::milliseconds wait) {
  return call_on(
      key, wait,
      [](Schema &s, GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_lookupv(s.schema, s.attributes, c, cb, data);
      },
      [](GAsyncResult *r, GError **e) -> Result<std::optional<std::string>> {
        gchar *found = secret_password_lookup_finish(r, e);
        if (*e) return err(error_text(*e));
        if (!found) return std::optional<std::string>();
        std::string value = found;
        secret_password_free(found); // wipes the copy libsecret made
        return std::optional<std::string>(std::move(value));
      });
}

// Whether any item of the key is there, locked or not: the service's own
// SearchItems, which unlocks nothing and builds no item objects.
Result<bool> item_present(const SecretKey &key, std::chrono::milliseconds wait) {
  Context ctx;
  auto got = run(
      ctx,
      [](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_get(SECRET_SERVICE_NONE, c, cb, data);
      },
      wait);
  if (!got.ok()) return got.take_error();
  GError *e = nullptr;
  SecretService *service = secret_service_get_finish(*got, &e);
  g_object_unref(*got);
  if (!service) return err(error_text(e));
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", key.schema.c_str());
  for (const auto &[name, value] : key.attributes)
    g_variant_builder_add(&attributes, "{ss}", name.c_str(), value.c_str());
  GVariant *args = g_variant_new("(a{ss})", &attributes);
  auto searched = run(
      ctx,
      [&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_proxy_call(G_DBUS_PROXY(service), "SearchItems", args, G_DBUS_CALL_FLAGS_NONE, -1, c, cb, data);
      },
      wait);
  if (!searched.ok()) {
    g_object_unref(service);
    return searched.take_error();
  }
  GVariant *reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(service), *searched, &e);
  g_object_unref(*searched);
  g_object_unref(service);
  if (!reply) return err(error_text(e));
  GVariant *unlocked = g_variant_get_child_value(reply, 0), *locked = g_variant_get_child_value(reply, 1);
  bool any = g_variant_n_children(unlocked) + g_variant_n_children(locked) > 0;
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return any;
}

Status erase_secret(const SecretKey &key, std::chrono::milliseconds wait) {
  TRY_ASSIGN(bool deleted, call_on(
                               key, wait,
                               [](Schema &s, GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
                                 secret_password_clearv(s.schema, s.attributes, c, cb, data);
                               },
                               [](GAsyncResult *r, GError **e) -> Result<bool> {
                                 bool any = secret_password_clear_finish(r, e);
                                 if (*e) return err(error_text(*e));
                                 return any;
                               }));
  if (deleted) return {};
  // "Nothing deleted" is also what a locked keyring says of the item it keeps:
  // only a look at what is left tells the two apart.
  TRY_ASSIGN(bool left, item_present(key, wait));
  if (left) return err("the item is still there (the keyring is locked)");
  return {};
}

} // namespace
} // namespace molvarin::secrets

extern "C" __attribute__((visibility("default"))) const molvarin::secrets::SecretServiceCalls *
molvarin_secret_service_v1() {
  using namespace molvarin::secrets;
  static const SecretServiceCalls calls{store_secret, lookup_secret, erase_secret};
  return &calls;
}
