/*
 * Runs single requests against real local servers: send() collects the body in memory, download()
 * streams it to a file, and both return a Result that is an error only when no usable reply came,
 * whatever the status. The first tests cover statuses, redirects, headers, uploads and progress;
 * the later ones cover time limits, cancelling and connection errors. Routes are registered before
 * the server starts, and values captured by handlers are read after the call has returned.
 */
#include "net/http.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "testing/loopback_server.hpp"
#include "testing/silent_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::http {
namespace {

using molvarin::testing::LoopbackServer;

// A loopback port nobody listens on.
int closed_port() {
  // The port is read while the server still holds it. The destructor then frees it on return, so a
  // later connection finds no listener.
  molvarin::testing::SilentServer l;
  return l.port();
}

TEST(HttpStatus, LineAndReasonPhrase) {
  // A known code gets its standard phrase and an unknown one a placeholder, even inside a familiar
  // class such as 299. reason_phrase itself returns nothing for an unknown code, so only the
  // printed line carries the placeholder.
  struct Case {
    long status;
    const char *line;
  } cases[] = {
      {200, "200 OK"},
      {301, "301 Moved Permanently"},
      {404, "404 Not Found"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(status_line(c.status), c.line) << c.status;
  EXPECT_FALSE(reason_phrase(599).has_value());
  Response r;
  r.status = 418;
  EXPECT_EQ(r.status_text(), "418 I'm a teapot");
}

class HttpTest : public ::testing::Test {
protected:
  // Not started here: each test adds its routes first and then calls start().
  LoopbackServer srv;
};

TEST_F(HttpTest, GetIntoMemory) {
  srv.server.Get("/hello", [](const httplib::Request &, httplib::Response &res) {
    res.set_header("X-Extra", "yes");
    res.set_content("hello body", "text/plain");
  });
  srv.server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  srv.start();

  auto ok = send({.url = srv.url("/hello")});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(ok->success());
  EXPECT_EQ(ok->body, "hello body");
  // The server sent X-Extra, so header names are looked up without regard to case.
  EXPECT_EQ(ok->header("x-extra"), "yes");
  // Taken from the reply's header; "hello body" has 10 bytes.
  EXPECT_EQ(ok->content_length, 10u);

  auto missing = send({.url = srv.url("/missing")});
  // A 404 is a reply like any other: the Result is ok, and success() tells the difference.
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->status_text(), "404 Not Found");
  EXPECT_EQ(missing->body, "nope");
}

TEST_F(HttpTest, FollowsRedirectsOrNot) {
  srv.server.Get("/old", [](const httplib::Request &, httplib::Response &res) {
    res.status = 301;
    res.set_header("Location", "/new");
    // The redirect has a body of its own, which must not end up in front of "arrived".
    res.set_content("moved away", "text/plain");
  });
  srv.server.Get("/new",
                 [](const httplib::Request &, httplib::Response &res) { res.set_content("arrived", "text/plain"); });
  srv.start();

  auto followed = send({.url = srv.url("/old")});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  // Location was only a path, so final_url shows it resolved against the address of the request.
  EXPECT_EQ(followed->final_url, srv.url("/new"));
  EXPECT_FALSE(followed->header("Location").has_value()); // headers of the final reply only

  // With redirects off, the 301 itself is the final reply and keeps its Location header.
  auto kept = send({.url = srv.url("/old"), .follow_redirects = false});
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->status, 301);
  EXPECT_EQ(kept->header("location"), "/new");
}

TEST_F(HttpTest, RequestHeadersAndUserAgent) {
  std::string seen_agent, seen_custom;
  // Starts as true, so the check below cannot pass if the handler never ran.
  bool agent_sent = true;
  srv.server.Get("/echo", [&](const httplib::Request &req, httplib::Response &res) {
    agent_sent = req.has_header("User-Agent");
    seen_agent = req.get_header_value("User-Agent");
    seen_custom = req.get_header_value("X-Token");
    res.set_content("ok", "text/plain");
  });
  srv.start();

  ASSERT_TRUE(send({.url = srv.url("/echo")}).ok());
  EXPECT_FALSE(agent_sent); // no User-Agent unless asked for

  auto r = send({.url = srv.url("/echo"), .headers = {{"X-Token", "abc"}}, .user_agent = "MolvarinLauncher/26"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(seen_agent, "MolvarinLauncher/26");
  EXPECT_EQ(seen_custom, "abc");
}

TEST_F(HttpTest, PostJsonBody) {
  std::string body, type, method;
  srv.server.Post("/json", [&](const httplib::Request &req, httplib::Response &res) {
    body = req.body;
    type = req.get_header_value("Content-Type");
    res.status = 201;
    res.set_content("{\"ok\":true}", "application/json");
  });
  srv.start();

  Request req{.method = "POST", .url = srv.url("/json")};
  // The test sets no header itself, so the Content-Type seen by the server must come from this
  // call along with the body.
  set_json_body(req, "{\"a\":1}");
  auto r = send(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status_text(), "201 Created");
  EXPECT_EQ(r->body, "{\"ok\":true}");
  EXPECT_EQ(body, "{\"a\":1}");
  EXPECT_EQ(type, "application/json");
}

TEST_F(HttpTest, MultipartPartsInOrderWithFileStreamed) {
  struct Part {
    std::string name, filename, type, content;
  };
  std::vector<Part> parts;
  srv.server.Post("/upload", [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader &read) {
    // The reader calls the first function at the head of each part and the second for its bytes,
    // possibly many times for one part. Content therefore belongs to the part pushed last, which
    // also records the order in which parts arrive.
    read(
        [&](const httplib::MultipartFormData &f) {
          parts.push_back({f.name, f.filename, f.content_type, ""});
          return true;
        },
        [&](const char *data, size_t len) {
          parts.back().content.append(data, len);
          return true;
        });
    res.set_content("stored", "text/plain");
  });
  srv.start();

  auto dir = testing::make_temp_dir();
  auto skin = dir / "skin.png";
  // The multiplier 7 is odd, so the bytes run through all 256 values, NUL and line breaks
  // included; an upload that treated the file as text would not match.
  std::string skin_bytes(70000, '\0');
  for (size_t i = 0; i < skin_bytes.size(); ++i)
    skin_bytes[i] = static_cast<char>(i * 7);
  testing::write_text(skin, skin_bytes);

  Request req{.method = "POST", .url = srv.url("/upload")};
  req.headers = {{"Authorization", "Bearer t"}};
  // Text parts carry their data, while the file part carries a path. The filename given here
  // replaces the file's real name, skin.png, in the request.
  req.form = {
      {.name = "variant", .data = "classic"},
      {.name = "file", .file = skin, .filename = "upload.png", .content_type = "image/png"},
      {.name = "after", .data = "last"},
  };
  auto r = send(req);
  // send() has returned, so the file is no longer needed; removing it before the first ASSERT
  // cleans up on failure too.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "stored");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "variant");
  EXPECT_EQ(parts[0].content, "classic");
  EXPECT_EQ(parts[1].name, "file");
  EXPECT_EQ(parts[1].filename, "upload.png");
  EXPECT_EQ(parts[1].type, "image/png");
  EXPECT_EQ(parts[1].content, skin_bytes);
  EXPECT_EQ(parts[2].name, "after");
  EXPECT_EQ(parts[2].content, "last");
}

TEST_F(HttpTest, MultipartMissingFileIsAnError) {
  srv.start();
  Request req{.method = "POST", .url = srv.url("/upload")};
  req.form = {{.name = "file", .file = std::filesystem::path("/nonexistent/skin.png")}};
  // There is no route for /upload, so a request that did go out would come back as an ok Result
  // with status 404. The error shows that the missing file stopped it.
  auto r = send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("/nonexistent/skin.png"), std::string::npos) << r.error();
}

TEST_F(HttpTest, DownloadStreamsToFileWithProgress) {
  std::string payload(300000, 'x');
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>('a' + i % 26);
  srv.server.Get(
      "/sized", [&](const httplib::Request &, httplib::Response &res) { res.set_content(payload, "application/zip"); });
  srv.server.Get("/chunked", [&](const httplib::Request &, httplib::Response &res) {
    // The provider is called again with a growing offset until done() ends the stream. 300000
    // bytes in pieces of 16384 take 19 writes, the last one of 5088 bytes. The length is never
    // announced, so the progress calls have no total.
    res.set_chunked_content_provider("application/zip", [&](size_t offset, httplib::DataSink &sink) {
      if (offset < payload.size()) {
        size_t n = std::min<size_t>(16384, payload.size() - offset);
        sink.write(payload.data() + offset, n);
      } else {
        sink.done();
      }
      return true;
    });
  });
  srv.start();

  struct Case {
    const char *path;
    std::optional<uint64_t> total;
  } cases[] = {{"/sized", payload.size()}, {"/chunked", std::nullopt}};
  auto dir = testing::make_temp_dir();
  for (const auto &c : cases) {
    // Both rows write to the same path, so the second also shows that an existing file is replaced
    // and not extended.
    auto dest = dir / "pack.zip";
    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> calls;
    auto r = download({.url = srv.url(c.path)}, dest,
                      [&](uint64_t got, std::optional<uint64_t> total) { calls.emplace_back(got, total); });
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, 200);
    // The bytes went to the file; the reply carries no second copy.
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(testing::read_text(dest), payload) << c.path;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, payload.size());
    // Each progress call must report more than the one before, so a repeated or falling count
    // fails.
    for (size_t i = 1; i < calls.size(); ++i)
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    for (const auto &call : calls)
      EXPECT_EQ(call.second, c.total) << c.path;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(HttpTest, DownloadIntoMissingFolderFails) {
  srv.start();
  // The server has no route for /x, but the expected error is about the folder: it is the system's
  // text for a missing path.
  auto r = download({.url = srv.url("/x")}, "/nonexistent-folder/pack.zip");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(HttpTest, HeadersOnlyStopsBeforeTheBody) {
  // One gibibyte, far more than socket buffers hold, so a client that read the body would show
  // clearly in the count.
  constexpr uint64_t kBig = 1ull << 30;
  std::atomic<uint64_t> served{0};
  srv.server.Get("/big", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content_provider(kBig, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink &sink) {
                               static const std::string block(65536, 'b');
                               size_t n = std::min<size_t>(length, block.size());
                               // The write fails once the client has closed the connection;
                               // returning false ends the provider, which would otherwise go on
                               // through the whole gibibyte.
                               if (!sink.write(block.data(), n)) return false;
                               served += n;
                               return true;
                             });
  });
  srv.server.Get("/start", [](const httplib::Request &, httplib::Response &res) {
    res.status = 302;
    res.set_header("Location", "/big");
  });
  srv.start();

  // The redirect's head does not end the request: the status and length below are those of /big.
  auto r = send({.url = srv.url("/start"), .headers_only = true});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(r->content_length, kBig);
  // Stopped before the count is read, since a running handler could still add to it.
  srv.stop();
  EXPECT_LT(served.load(), kBig / 8); // only what socket buffers took
}

TEST(HttpErrors, TimeoutOnSilentServer) {
  molvarin::testing::SilentServer silent;
  auto r = send(
      {.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/", .timeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(r.ok());
  // Finding the text at position 0 makes this a prefix check; the details after the colon may
  // vary.
  EXPECT_EQ(r.error().rfind("Timeout was reached: ", 0), 0u) << r.error();
}

// The headers arrive, then nothing for 10 s before the body: with a stall
// limit of 1 s the transfer fails with the client's timeout text.
TEST(HttpErrors, StalledTransferFailsAfterTheStallLimit) {
  EXPECT_EQ(Request{}.stall_limit, std::chrono::seconds(60));
  std::atomic<bool> stop{false};
  LoopbackServer srv;
  srv.server.Get("/stall", [&](const httplib::Request &, httplib::Response &res) {
    res.set_content_provider(1000, "application/octet-stream", [&](size_t, size_t, httplib::DataSink &sink) {
      // Waits up to 100 * 100 ms = 10 s, in short steps, so that setting stop lets the handler
      // return early and not hold up the server's shutdown.
      for (int i = 0; i < 100 && !stop; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string block(1000, 'x');
      return sink.write(block.data(), block.size());
    });
  });
  srv.start();
  auto dir = molvarin::testing::make_temp_dir();
  Request req{.url = srv.url("/stall")};
  req.stall_limit = std::chrono::seconds(1);
  auto r = download(req, dir / "out.bin");
  // Set as soon as the download has returned and before the first ASSERT, so the handler is
  // released on failure too.
  stop = true;
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Timeout was reached: ", 0), 0u) << r.error();
}

// Two bytes a second never trip the stall limit; a minimum rate catches them,
// while a server that keeps up passes under the same rate.
TEST(HttpErrors, ADripBelowTheMinimumRateFails) {
  std::atomic<bool> stop{false};
  LoopbackServer srv;
  auto serve = [&](size_t step) {
    // step is captured by value because the returned handler outlives this call, and a reference
    // to the parameter would dangle.
    return [&, step](const httplib::Request &, httplib::Response &res) {
      res.set_content_provider(100000, "application/octet-stream",
                               [&, step](size_t, size_t length, httplib::DataSink &sink) {
                                 // A step of 1 sends one byte every 500 ms, 2 bytes a second. A
                                 // step of 20000 needs five writes 10 ms apart for the 100000
                                 // bytes, about 50 ms in all.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(step == 1 ? 500 : 10));
                                 if (stop) return false;
                                 // The last block must not go past the announced length.
                                 std::string block(std::min(step, length), 'x');
                                 return sink.write(block.data(), block.size());
                               });
    };
  };
  srv.server.Get("/drip", serve(1));
  srv.server.Get("/fast", serve(20000));
  srv.start();
  auto dir = molvarin::testing::make_temp_dir();
  Request req{.url = srv.url("/drip")};
  // At least 1024 bytes a second, measured over one second; the drip brings about 2 in that time.
  req.min_rate = MinRate{1024, std::chrono::milliseconds(1000)};
  auto slow = download(req, dir / "slow.bin");
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "Transfer too slow: less than 1024 bytes/s for 1 s");
  req.url = srv.url("/fast");
  auto fast = download(req, dir / "fast.bin");
  stop = true;
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(fast.ok()) << fast.error();
  EXPECT_EQ(fast->status, 200);
}

// Every transfer of a thread inside a control scope stops on its cancel flag.
TEST(HttpErrors, AControlScopeCancelsTheTransfersOfItsThread) {
  molvarin::testing::SilentServer silent;
  std::atomic<bool> cancel{false};
  // The flag is set from another thread after 300 ms, while send() is waiting for a reply that
  // does not come. The request names no timeout, so the flag is what ends it.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  // Declared outside the inner block, because the result is checked after the control scope has
  // ended.
  Result<Response> r = err("not run");
  {
    // The request itself knows nothing of the flag; send() finds it through the control set for
    // this thread. The destructor takes the control away again, which the last check confirms.
    ScopedTransferControl control({&cancel, std::nullopt, {}});
    r = send({.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/"});
  }
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the process.
  later.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_EQ(current_transfer_control(), nullptr);
}

TEST(HttpErrors, ConnectionRefusedAndBadAddress) {
  auto refused = send({.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("Couldn't connect to server: ", 0), 0u) << refused.error();

  // The address is refused for its scheme, whether or not the file exists.
  auto scheme = send({.url = "file:///etc/passwd"});
  ASSERT_FALSE(scheme.ok());
  EXPECT_EQ(scheme.error().rfind("Unsupported protocol", 0), 0u) << scheme.error();
}

} // namespace
} // namespace molvarin::http
