#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/engine/WebRequest.h"
#include "support/HttpTestServer.h"

using namespace std::chrono_literals;

namespace {

// A self-signed certificate for 127.0.0.1, made in memory.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SelfSigned() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// The peer is verified: a server whose certificate no trusted authority signed is refused, and
// nothing of its answer reaches the request.
TEST(WebRequestHttps, RefusesAnUntrustedPeer) {
  SelfSigned identity;
  ASSERT_NE(identity.key, nullptr);
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  int hits = 0;
  server.Get("/secret", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  auto request =
      engine::WebRequest::Get("https://127.0.0.1:" + std::to_string(port) + "/secret");
  request->SendWebRequest();
  ASSERT_TRUE(request->Wait(20s));
  EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
  EXPECT_EQ(request->data(), "");

  engine::WebRequest::CloseIdleConnections();
  server.stop();
  thread.join();
  EXPECT_EQ(hits, 0);
}

}  // namespace
