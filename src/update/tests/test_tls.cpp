#include "test_tls.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace orvex::update::testing {
namespace {

EVP_PKEY* new_key() {
  // EVP_EC_gen returns a new key owned by the caller, which must free it.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // Linking issuer and subject in the context lets "hash" and "keyid:always" compute key
  // identifiers.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: the issuer name, the extension context and
// the signing key all fall back to the certificate's own.
X509* make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, bool ca, long serial,
                LeafSignature how = LeafSignature::sound) {
  X509* cert = X509_new();
  // The value 2 is zero-based and means an X.509 v3 certificate, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // notBefore is an hour in the past to tolerate clock differences; notAfter is 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* issuer_cert = issuer ? issuer : cert;
  if (ca) {
    add_ext(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, issuer_cert, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    // keyid:always needs the issuer's subject key identifier, which the CA branch adds with
    // "hash".
    add_ext(cert, issuer_cert, NID_authority_key_identifier, "keyid:always");
  }
  // SHA-1 is used only when the caller asks for it; everything else is signed with SHA-256.
  const EVP_MD* digest = how == LeafSignature::sha1 ? EVP_sha1() : EVP_sha256();
  if (X509_sign(cert, issuer_key ? issuer_key : key, digest) == 0) throw std::runtime_error("sign failed");
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  // A certificate and a key may share one file; this code writes each file with only one of them.
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

// All OpenSSL objects are created and freed here, so the caller receives only paths. File names
// start with ca_name, so several PKIs can share one directory.
TlsFiles make_test_pki(const std::filesystem::path& dir, const std::string& ca_name, LeafSignature leaf) {
  std::filesystem::create_directories(dir);
  EVP_PKEY* ca_key = new_key();
  X509* ca = make_cert(ca_key, ca_name, nullptr, nullptr, true, 1);
  EVP_PKEY* leaf_key = new_key();
  X509* server = make_cert(leaf_key, "127.0.0.1", ca, ca_key, false, 2, leaf);
  TlsFiles files{dir / (ca_name + "-ca.pem"), dir / (ca_name + "-server.pem"), dir / (ca_name + "-server.key")};
  write_pem(files.ca_cert, ca, nullptr);
  write_pem(files.server_cert, server, nullptr);
  write_pem(files.server_key, nullptr, leaf_key);
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
  return files;
}

struct TestHttpsServer::Impl {
  httplib::SSLServer server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::map<std::string, Route> routes;
  // The server itself accepts any certificate it is given (security level 0): refusing a weak one
  // is the client's part, and what the tests watch.
  explicit Impl(const TlsFiles& tls)
      : server([&tls](SSL_CTX& ctx) {
          // Security level 0 lets the server load even a SHA-1-signed certificate.
          SSL_CTX_set_security_level(&ctx, 0);
          return SSL_CTX_use_certificate_chain_file(&ctx, tls.server_cert.c_str()) == 1 &&
                 SSL_CTX_use_PrivateKey_file(&ctx, tls.server_key.c_str(), SSL_FILETYPE_PEM) == 1;
        }) {}
};

// The handler captures this and reaches the routes through impl_, which is built first.
TestHttpsServer::TestHttpsServer(const TlsFiles& tls) : impl_(std::make_unique<Impl>(tls)) {
  if (!impl_->server.is_valid()) throw std::runtime_error("test TLS server could not load its certificate");
  impl_->server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // The route is copied under the lock and served after it is released, so a delayed route does
    // not block set() or other requests.
    Route route;
    {
      std::lock_guard guard(impl_->mutex);
      auto it = impl_->routes.find(req.path);
      if (it == impl_->routes.end()) {
        res.status = 404;
        return;
      }
      route = it->second;
    }
    // The delay comes before any response, which lets tests provoke client timeouts and
    // cancellation.
    if (route.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(route.delay_ms));
    res.status = route.status;
    if (route.chunked) {
      // The shared_ptr keeps the body alive for the provider, which runs after the handler
      // returns. The body goes out in 4096-byte pieces: 10000 bytes become 4096, 4096 and 1808,
      // then done().
      auto body = std::make_shared<std::string>(route.body);
      res.set_chunked_content_provider(route.content_type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          size_t n = std::min<size_t>(4096, body->size() - offset);
          sink.write(body->data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    } else {
      // set_content gives a known Content-Length, unlike the chunked branch.
      res.set_content(route.body, route.content_type.c_str());
    }
  });
  // Binds an OS-chosen free port; the value is kept for url().
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test TLS server could not bind");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

TestHttpsServer::~TestHttpsServer() {
  // stop() only takes effect once the accept loop runs.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->server.stop();
  // The join returns once listen_after_bind exits after stop().
  if (impl_->thread.joinable()) impl_->thread.join();
}

// A replaced route applies to requests that look it up afterwards.
void TestHttpsServer::set(const std::string& path, Route route) {
  std::lock_guard guard(impl_->mutex);
  impl_->routes[path] = std::move(route);
}

std::string TestHttpsServer::url(const std::string& path) const {
  // The IP literal matches the certificate's IP subject alternative name.
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace orvex::update::testing
