// c-ares over Winsock, waiting in WSAPoll (Windows' own DnsQueryEx would do
// too, but Wine's is a stub, and the tests run there).
#include <winsock2.h>

#include <ares.h>

#include "dns.hpp"
#include "support/system/win32.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace molvarin::dns {

namespace {

// Filled by on_answer and read by lookup_srv's loop. done means the query has ended, well or
// badly; status tells which.
struct Outcome {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<SrvRecord> records;
  std::string parse_error;
};

// c-ares calls this on the thread that is inside ares_query, ares_process_fd or ares_cancel, so
// Outcome needs no lock. The parsed list belongs to c-ares, so the records are copied before it is
// freed.
void on_answer(void *arg, int status, int /*timeouts*/, unsigned char *abuf, int alen) {
  auto *o = static_cast<Outcome *>(arg);
  o->done = true;
  o->status = status;
  if (status != ARES_SUCCESS) return;
  ares_srv_reply *head = nullptr;
  int rc = ares_parse_srv_reply(abuf, alen, &head);
  if (rc != ARES_SUCCESS) {
    o->status = rc;
    return;
  }
  for (ares_srv_reply *r = head; r; r = r->next)
    o->records.push_back({r->priority, r->weight, r->port, r->host ? r->host : ""});
  ares_free_data(head);
}

struct ChannelFree {
  void operator()(ares_channeldata *c) const { ares_destroy(c); }
};

} // namespace

Result<std::vector<SrvRecord>> lookup_srv(const std::string &name, const std::string &servers,
                                          std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  static std::once_flag init_once;
  static int init_rc = ARES_SUCCESS;
  // Winsock has to run before c-ares opens sockets. The result stays in a static, so a failed
  // initialisation is reported again by later calls without another try.
  std::call_once(init_once, [] {
    win32::start_winsock();
    init_rc = ares_library_init(ARES_LIB_INIT_ALL);
  });
  if (init_rc != ARES_SUCCESS) return err(ares_strerror(init_rc));

  ares_options opts{};
  opts.timeout = 5000;
  opts.tries = 2;
  ares_channel raw = nullptr;
  int rc = ares_init_options(&raw, &opts, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (rc != ARES_SUCCESS) return err(ares_strerror(rc));
  std::unique_ptr<ares_channeldata, ChannelFree> channel(raw);
  rc = ares_set_servers_ports_csv(raw, servers.c_str());
  if (rc != ARES_SUCCESS) return err(std::string("invalid name servers: ") + ares_strerror(rc));

  // on_answer holds this address, and out is destroyed before channel, so no query may be pending
  // on return: the loop is left only once done is set or after ares_cancel.
  Outcome out;
  constexpr int kClassIn = 1, kTypeSrv = 33;
  ares_query(raw, name.c_str(), kClassIn, kTypeSrv, on_answer, &out);
  while (!out.done) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(raw, socks, ARES_GETSOCK_MAXNUM);
    WSAPOLLFD fds[ARES_GETSOCK_MAXNUM];
    int n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) ev |= POLLOUT;
      if (ev) fds[n++] = WSAPOLLFD{socks[i], ev, 0};
    }
    // Rounded up, so 0.4 ms left counts as 1 ms and not as an expired deadline.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) {
      ares_cancel(raw); // answers the query (ARES_ECANCELLED) before it returns
      return err("SRV lookup timed out");
    }
    timeval tv{};
    timeval *left = ares_timeout(raw, nullptr, &tv);
    // Waits until c-ares next has a timeout to handle, but not past the deadline: 5000 ms from
    // c-ares with 1200 ms remaining gives 1200.
    int wait_ms = left ? static_cast<int>(left->tv_sec * 1000 + left->tv_usec / 1000) : 1000;
    wait_ms = static_cast<int>(std::min<long long>(wait_ms, remaining));
    // WSAPoll fails when given no sockets, so Sleep does the waiting in that case.
    int ready = n ? ::WSAPoll(fds, static_cast<ULONG>(n), wait_ms) : (::Sleep(static_cast<DWORD>(wait_ms)), 0);
    if (ready <= 0) {
      // Two bad sockets mean "no I/O": c-ares then only handles expired timeouts, which starts the
      // next attempt or ends the query.
      ares_process_fd(raw, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (int i = 0; i < n; i++) {
      // Errors and hang-ups count as readable, so that c-ares reads the socket and meets the
      // failure itself.
      ares_socket_t r = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
      ares_socket_t w = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
      if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD) ares_process_fd(raw, r, w);
    }
  }
  if (out.status != ARES_SUCCESS) return err(ares_strerror(out.status));
  return out.records;
}

} // namespace molvarin::dns
