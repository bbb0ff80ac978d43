// Our HTTP client refuses an https server whose certificate no trusted CA
// signed, before a request is sent. The certificate is made here, for
// 127.0.0.1, so the name matches and trust is the one thing missing; a client
// that is told to trust it reaches the same server, so the refusal is about
// trust alone. (Linux only: the Windows test build has no TLS server.)
//
// Debian's compiled cpp-httplib is built with these: its TLS classes need them.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

#include "net/http.hpp"

namespace molvarin::http {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509 *c) const { X509_free(c); }
};

void add_extension(X509 *cert, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) throw std::runtime_error("cannot add a certificate extension");
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
struct SelfSigned {
  std::unique_ptr<EVP_PKEY, KeyFree> key{EVP_EC_gen("P-256")};
  std::unique_ptr<X509, CertFree> cert{X509_new()};

  SelfSigned() {
    if (!key || !cert) throw std::runtime_error("cannot make a key");
    X509 *c = cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(c, name);
    add_extension(c, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(c, NID_basic_constraints, "critical,CA:TRUE");
    if (X509_sign(c, key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");
  }
};

class UntrustedHttps : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = std::make_unique<httplib::SSLServer>(tls_.cert.get(), tls_.key.get());
    ASSERT_TRUE(server_->is_valid());
    auto answer = [this](const httplib::Request &, httplib::Response &res) {
      requests_++;
      res.set_content("secret", "text/plain");
    };
    server_->Get("/", answer);
    server_->Post("/", answer);
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // Bound and listening already: connections wait in the backlog until accepted.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  void TearDown() override {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  SelfSigned tls_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

TEST_F(UntrustedHttps, IsRefusedWithTheReasonBeforeARequestIsSent) {
  Request get{.url = url()};
  Request head_only{.url = url(), .headers_only = true};
  Request post{.method = "POST", .url = url(), .body = R"({"token":"CANARY"})"};
  for (const Request &req : {get, head_only, post}) {
    auto r = send(req);
    ASSERT_FALSE(r.ok()) << "an unknown CA was accepted";
    EXPECT_EQ(r.error(), "SSL peer certificate or SSH remote key was not OK: "
                         "SSL certificate problem: self-signed certificate")
        << r.error();
  }
  EXPECT_EQ(requests_.load(), 0);

  // The same server, trusted by a client told of its certificate, answers.
  httplib::SSLClient trusting("127.0.0.1", port_);
  X509_STORE *store = X509_STORE_new();
  ASSERT_EQ(X509_STORE_add_cert(store, tls_.cert.get()), 1);
  trusting.set_ca_cert_store(store); // the client owns it now
  trusting.enable_server_certificate_verification(true);
  auto res = trusting.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "secret");
  EXPECT_EQ(requests_.load(), 1);
}

} // namespace
} // namespace molvarin::http
