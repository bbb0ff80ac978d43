/*
 * Runs transfers side by side on one curl multi handle. start gives curl an easy handle and files
 * its Slot under that handle; poll drives the sockets, and uses the handle curl reports back to
 * find the Slot and build the outcome. Transfers advance only inside poll, so it has to be called
 * repeatedly, and a finished one holds its room until poll collects it.
 */
#include "http_multi.hpp"

#include "http_easy.hpp"

namespace molvarin::http {

struct Parallel::Slot {
  uint64_t key = 0;
  Request req;
  Sink sink;
  std::unique_ptr<detail::EasyTransfer> transfer;
};

Parallel::Parallel(size_t limit, BulkOptions options) : limit_(limit == 0 ? 1 : limit), options_(options) {
  detail::global_init();
  multi_ = curl_multi_init();
  if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(limit_));
}

Parallel::~Parallel() {
  // Each easy handle leaves the multi handle before clear destroys it, and the multi handle goes
  // last.
  for (auto &[easy, slot] : running_)
    if (multi_) curl_multi_remove_handle(multi_, easy);
  running_.clear();
  if (multi_) curl_multi_cleanup(multi_);
}

Status Parallel::start(uint64_t key, Request req, Sink sink) {
  if (!multi_) return err("failed to create an HTTP client");
  if (room() == 0) return err("too many transfers at once");
  auto slot = std::make_unique<Slot>();
  slot->key = key;
  slot->req = std::move(req);
  slot->sink = std::move(sink);
  // The transfer points into slot->req, which is why the request is moved into the heap Slot
  // first: its address stays put when the slot enters the map.
  TRY_ASSIGN(slot->transfer, detail::EasyTransfer::prepare(slot->req, {nullptr, &slot->sink, nullptr}, &options_));
  CURL *easy = slot->transfer->handle();
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return err("failed to start a transfer");
  running_.emplace(easy, std::move(slot));
  return {};
}

std::vector<Parallel::Done> Parallel::poll(std::chrono::milliseconds wait) {
  std::vector<Done> out;
  if (!multi_) return out;
  int still = 0;
  curl_multi_perform(multi_, &still);
  auto collect = [&] {
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Both values are copied out because msg is no longer valid once the handle is removed.
      CURL *easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      auto node = running_.extract(easy);
      curl_multi_remove_handle(multi_, easy);
      if (node.empty()) continue;
      Slot &slot = *node.mapped();
      Done d;
      d.key = slot.key;
      d.failure = slot.transfer->failure(rc);
      d.received = slot.transfer->received();
      d.result = slot.transfer->finish(rc);
      out.push_back(std::move(d));
    }
  };
  collect();
  if (!out.empty() || running_.empty()) return out;
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  curl_multi_perform(multi_, &still);
  collect();
  return out;
}

} // namespace molvarin::http
