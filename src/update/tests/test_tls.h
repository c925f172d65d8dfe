#pragma once
// A throw-away certificate authority and a loopback HTTPS server for update tests.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvex::update::testing {

struct TlsFiles {
  std::filesystem::path ca_cert;      // PEM of the test CA
  std::filesystem::path server_cert;  // leaf for 127.0.0.1 and localhost, signed by the CA
  std::filesystem::path server_key;
};

// How the CA signs the server certificate: soundly, or with SHA-1, which OpenSSL refuses as
// "CA signature digest algorithm too weak".
enum class LeafSignature { sound, sha1 };

// Writes a fresh CA and server certificate into `dir`.
TlsFiles make_test_pki(const std::filesystem::path& dir, const std::string& ca_name,
                       LeafSignature leaf = LeafSignature::sound);

struct Route {
  std::string body;
  std::string content_type = "application/octet-stream";
  bool chunked = false;  // no Content-Length
  int status = 200;
  int delay_ms = 0;
};

class TestHttpsServer {
public:
  explicit TestHttpsServer(const TlsFiles& tls);
  ~TestHttpsServer();
  void set(const std::string& path, Route route);
  std::string url(const std::string& path) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvex::update::testing
