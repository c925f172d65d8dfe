/*
 * libcurl implementation of https_get. Each call gets one easy handle, limited to HTTPS (redirects
 * included) and verifying both the peer and the host name. curl feeds the body to on_body and
 * polls on_progress; both get the same Transfer, which keeps the body, enforces the size limit and
 * makes the one-time on_started call. Afterwards every failure is mapped to an https_error text,
 * so curl's own messages never reach the caller.
 */
#include "update/https_get.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <mutex>

namespace orvex::update {
namespace {

// Lives on https_get's stack for the whole curl_easy_perform; curl hands its address back to both
// callbacks.
struct Transfer {
  const HttpsRequest* request;
  CURL* curl;
  std::vector<std::uint8_t> body;
  bool started = false;
  bool too_large = false;

  bool over_limit(std::uint64_t size) const { return request->max_bytes && size > request->max_bytes; }

  // Runs once, on the first body chunk or after a successful transfer that brought no chunk.
  // CURLINFO_CONTENT_LENGTH_DOWNLOAD_T gives -1 when the server sent no length.
  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && over_limit(static_cast<std::uint64_t>(length))) {
      too_large = true;  // announced as too big: nothing of it is taken
      return;
    }
    if (request->on_started)
      request->on_started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                      : std::nullopt);
  }
};

bool cancelled(const Transfer& t) { return t.request->cancelled && t.request->cancelled(); }

// A nonzero return makes curl abort the transfer, which https_get then reports as kCancelled; the
// callback runs only because CURLOPT_NOPROGRESS is set to 0.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return cancelled(*static_cast<Transfer*>(user)) ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (cancelled(*t)) return CURL_WRITEFUNC_ERROR;
  t->start();
  // Any return other than n fails the transfer. With max_bytes 100, 90 bytes kept and a 20-byte
  // chunk, 110 > 100, so the chunk is refused whole and the body stays at 90.
  if (t->too_large || t->over_limit(t->body.size() + n)) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.insert(t->body.end(), data, data + n);
  if (t->request->on_chunk && n > 0) t->request->on_chunk(n);
  return n;
}

#ifndef ORVEX_RELEASE_BUILD
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  BIO* bio = BIO_new_file(file->c_str(), "r");
  if (!bio) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  // Each PEM certificate in the file is added next to the default trust store. Reading stops at
  // the first block that does not parse or at end of file, and ERR_clear_error drops the error
  // that stop leaves queued.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  // When no certificate is added the handshake fails, which is_tls_failure reports as
  // kTlsCertificate.
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}
#endif

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

std::string describe(CURLcode code, long status) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return std::string(https_error::kTimedOut);
    case CURLE_COULDNT_RESOLVE_HOST: return std::string(https_error::kNameNotResolved);
    case CURLE_COULDNT_CONNECT: return std::string(https_error::kUnreachable);
    case CURLE_UNSUPPORTED_PROTOCOL: return std::string(https_error::kHttpsOnly);
    case CURLE_URL_MALFORMAT: return std::string(https_error::kMalformedAddress);
    case CURLE_TOO_MANY_REDIRECTS: return std::string(https_error::kTooManyRedirects);
    case CURLE_HTTP_RETURNED_ERROR: return https_error::http_status(status);
    case CURLE_OUT_OF_MEMORY: return std::string(https_error::kOutOfMemory);
    default: return https_error::network(static_cast<long>(code));
  }
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request) {
  static std::once_flag init;
  // curl_global_init is not thread-safe, so it runs once for the whole process.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (!curl) return std::string(https_error::kNotPrepared);
  Transfer transfer{&request, curl, {}};
  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // With FAILONERROR, an HTTP status of 400 or more ends the transfer as
  // CURLE_HTTP_RETURNED_ERROR, which describe turns into the status text.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
#ifndef ORVEX_RELEASE_BUILD
  if (!request.extra_ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &request.extra_ca_file);
  }
#endif

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) transfer.start();  // an empty body still has a start
  curl_slist_free_all(header_list);
  curl_easy_cleanup(curl);

  // Cancellation is tested before the code's own meaning, because aborting from either callback
  // surfaces as an unrelated curl error.
  if (code == CURLE_OK) return std::move(transfer.body);
  if (cancelled(transfer)) return std::string(https_error::kCancelled);
  if (transfer.too_large) return https_error::too_large(request.max_bytes);
  if (is_tls_failure(code)) return std::string(https_error::kTlsCertificate);
  return describe(code, status);
}

}  // namespace orvex::update
