// The page bridge of the main view: requests from our own top frame reach the
// command registry; events go back to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "app/registry.hpp"
#include "gobject_refs.hpp"
#include "main_thread.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace molvarin::gtk {

struct BridgeHooks {
  // Hands an allowed address to the system's default handler.
  std::function<Status(const std::string &url)> open_external;
  // Shows a local folder the page names by its path.
  std::function<Status(const std::string &path)> open_folder;
  // The page's first contentful paint.
  std::function<void()> painted;
};

class Bridge {
public:
  // Installs the scripts and the handler into the view's content manager.
  Bridge(WebKitWebView *view, app::Registry &registry, MainThread &main, BridgeHooks hooks);
  // Takes the handler out of the content manager: no message reaches a gone bridge.
  ~Bridge();
  Bridge(const Bridge &) = delete;
  Bridge &operator=(const Bridge &) = delete;

  // Main thread only.
  void emit(const std::string &event, const json &payload);

  // Whatever the page sends, as its reply text (exposed for tests).
  // `answer` receives the reply JSON text, possibly from a worker thread.
  void handle(const std::string &request_text, std::function<void(std::string)> answer);

private:
  static gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                             gpointer self);

  WebKitWebView *view_;
  app::Registry &registry_;
  MainThread &main_;
  BridgeHooks hooks_;
  GObjectRef<WebKitUserContentManager> ucm_;
  SignalConnection message_handler_;
};

// Every address the pages use, from the same variables as the core's:
// storage, community, webApp, the three game servers, the maps, the head
// pictures and the social and video links.
json page_endpoints();
// The members the pages fetch from (the view's CORS allow list).
json page_fetch_endpoints(const json &endpoints);

} // namespace molvarin::gtk
