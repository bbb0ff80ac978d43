#include "bridge.hpp"

#include <memory>

#include "bridge_request.hpp"
#include "bridge_scripts.hpp"
#include "page_rules.hpp"
#include "support/endpoints/endpoints.hpp"

namespace molvarin::gtk {
namespace {

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply *r) const { webkit_script_message_reply_unref(r); }
};

// A page request waiting for its answer.
struct PendingReply {
  // Takes its own reference on both objects, because the answer may come after the signal handler
  // has returned. The unique_ptr makes this type move-only, so on_message shares it through a
  // shared_ptr to fit in a copyable std::function.
  PendingReply(WebKitScriptMessageReply *r, JSCContext *c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  GObjectRef<JSCContext> context;
};

// A null world means the page's own script world. Injection at document start puts the script in
// place before the page's own scripts run, and the null-terminated allow list limits it to the
// app's pages.
void add_script(WebKitUserContentManager *ucm, const std::string &source, const char *world) {
  static const char *const allow[] = {"molvarin://app/*", nullptr};
  g_autoptr(WebKitUserScript) script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
}

} // namespace

json page_endpoints() {
  // The rows of the endpoint list that name a page key.
  json out = json::object();
#define MOLVARIN_ENDPOINT(enumerator, name, fallback, about, page_key)                                                 \
  if (*page_key) out[page_key] = endpoint(Endpoint::enumerator);
#include "support/endpoints/endpoint_list.hpp"
#undef MOLVARIN_ENDPOINT
  return out;
}

json page_fetch_endpoints(const json &endpoints) {
  // Only the community's own services are fetched by the pages; maps, heads
  // and links are shown in frames, images or the browser.
  json out = json::object();
  // The contains check matters because operator[] on a const json object must not be given a
  // missing key.
  for (const char *name : {"storage", "community", "webApp"})
    if (endpoints.contains(name)) out[name] = endpoints[name];
  return out;
}

Bridge::Bridge(WebKitWebView *view, app::Registry &registry, MainThread &main, BridgeHooks hooks)
    : view_(view), registry_(registry), main_(main), hooks_(std::move(hooks)),
      ucm_(hold(webkit_web_view_get_user_content_manager(view))) {
  WebKitUserContentManager *ucm = ucm_.get();
  // The handler lives in a world of its own: page scripts and frames cannot see it.
  message_handler_ = SignalConnection(
      ucm, g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                            G_CALLBACK(on_message), this));
  // Registered after the signal is connected, so no message can arrive unheard. The name must
  // equal the signal's detail above.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler, kBridgeWorld);
  add_script(ucm, relay_script(), kBridgeWorld);
  add_script(ucm, page_world_script(page_endpoints()), nullptr);
}

// The signal goes first since its handler receives this object. The removal clears every script on
// the content manager, including any added by other code.
Bridge::~Bridge() {
  message_handler_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler_in_world(ucm_.get(), kBridgeHandler, kBridgeWorld);
  webkit_user_content_manager_remove_all_scripts(ucm_.get());
}

gboolean Bridge::on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                            gpointer self) {
  auto *bridge = static_cast<Bridge *>(self);
  // Only our own page in this view's top frame talks to the core.
  const char *uri = webkit_web_view_get_uri(bridge->view_);
  // The address is null until something is loaded. A refusal here rejects the page's promise,
  // whereas failures inside handle come back as ordinary replies with ok false.
  if (!uri || !is_own_page(uri) || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused");
    return TRUE;
  }
  g_autofree char *text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  // The reply and its context stay referenced until the answer is given, or
  // until the queued answer is dropped at shutdown.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // The callback captures the MainThread itself and not the bridge, so a late answer doesn't
  // depend on this object. Posting keeps the WebKit calls on the main thread whichever thread
  // answers.
  MainThread &main = bridge->main_;
  bridge->handle(request, [pending, &main](std::string answer) {
    main.post([pending, answer = std::move(answer)] {
      g_autoptr(JSCValue) result = jsc_value_new_string(pending->context.get(), answer.c_str());
      webkit_script_message_reply_return_value(pending->reply.get(), result);
    });
  });
  return TRUE;
}

void Bridge::handle(const std::string &request_text, std::function<void(std::string)> answer) {
  BridgeRequest req = read_bridge_request(request_text);
  const json id = req.id;
  if (auto *invoke = std::get_if<InvokeRequest>(&req.op)) {
    bool known = registry_.dispatch(invoke->cmd, std::move(invoke->args),
                                    [id, answer](Result<app::Value> r) { answer(bridge_reply_text(id, r)); });
    if (!known) answer(bridge_reply_text(id, err(app::unknown_command_text(invoke->cmd))));
    return;
  }
  if (auto *open = std::get_if<OpenRequest>(&req.op)) {
    const std::string &url = open->url;
    // An address, or a folder named by a plain path (no scheme); nothing else.
    Status s = err("not an http, https, mailto or tel address or a folder: " + url);
    if (is_external_address(url))
      s = hooks_.open_external ? hooks_.open_external(url) : Status(err("no default handler"));
    else if (is_local_path(url) && hooks_.open_folder)
      s = hooks_.open_folder(url);
    answer(
        bridge_reply_text(id, s.ok() ? Result<app::Value>(app::Value(nullptr)) : Result<app::Value>(err(s.error()))));
    return;
  }
  if (std::holds_alternative<PaintedRequest>(req.op)) {
    if (hooks_.painted) hooks_.painted();
    answer(bridge_reply_text(id, app::Value(nullptr)));
    return;
  }
  answer(bridge_reply_text(id, err("invalid bridge request")));
}

// Calls the view directly without posting, so it belongs on the main thread. The event goes in as
// a function argument, not spliced into the script source, so its text needs no escaping.
void Bridge::emit(const std::string &event, const json &payload) {
  std::string text = to_compact(json{{"event", event}, {"payload", payload}});
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "text", "s", text.c_str());
  // The -1 marks the body as null-terminated. With no completion callback, a failed delivery goes
  // unreported.
  webkit_web_view_call_async_javascript_function(view_, event_dispatch_body(), -1, g_variant_dict_end(&dict),
                                                 kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

} // namespace molvarin::gtk
