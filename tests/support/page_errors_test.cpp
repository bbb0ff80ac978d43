#include "support/errors/page_errors.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "net/http.hpp"
#include "support/files/fs.hpp"

namespace molvarin::page_errors {
namespace {

// The whole texts the pages' error table is held to: each is one the core
// writes, so what the system and libcurl really say is checked here.
TEST(PageErrors, TheWrittenTextsAreTheOnesTheCoreWrites) {
  std::set<std::string> written;
  written.insert(std::string(kUpdateHttpError) + "client error (" + http::status_line(404) + ") for url (https://x/y)");
  written.insert(kManifestHttpError + http::status_line(503));
  for (int e : {ENOSPC, EACCES, ENOENT, ECONNREFUSED, ENETUNREACH, ECONNRESET})
    written.insert(fs::os_error_text(e));
  for (CURLcode c : {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT,
                     CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION})
    written.insert(curl_easy_strerror(c));
  EXPECT_EQ(std::set<std::string>(std::begin(kWrittenTexts), std::end(kWrittenTexts)), written);
}

TEST(PageErrors, ARefusedConnectionReadsAsTheTextListed) {
  // Port 9 (discard) on loopback: nothing listens there in the test machines.
  http::Request req;
  req.url = "http://127.0.0.1:9/";
  req.timeout = std::chrono::seconds(10);
  auto r = http::send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Couldn't connect to server"), std::string::npos) << r.error();
}

} // namespace
} // namespace molvarin::page_errors
