// HTTPS GET through WinHTTP: Windows checks the certificate against the system store and the host
// name. Test builds may name one more CA (the sandbox's): WinHTTP is then told to accept an unknown
// root, and the chain is checked here to end at that CA, or at a root the system trusts.
#include "update/https_get.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/windows/text_windows.h"

namespace orvex::update {
namespace {

using platform::windows::widen;

// Owns one WinHTTP handle and closes it on scope exit; release hands the handle over without
// closing it.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  // Closing the request handle is how another thread aborts a blocking call on it.
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HINTERNET h_;
};

bool is_tls_failure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return true;
    default:
      return false;
  }
}

// Certificate and handshake errors are folded into one text first; a refused redirect is reported
// like a non-HTTPS address.
std::string describe(DWORD error) {
  if (is_tls_failure(error)) return std::string(https_error::kTlsCertificate);
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return std::string(https_error::kTimedOut);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return std::string(https_error::kNameNotResolved);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR: return std::string(https_error::kUnreachable);
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_REDIRECT_FAILED: return std::string(https_error::kHttpsOnly);
    case ERROR_WINHTTP_INVALID_URL: return std::string(https_error::kMalformedAddress);
    case ERROR_NOT_ENOUGH_MEMORY: return std::string(https_error::kOutOfMemory);
    default: return https_error::network(static_cast<long>(error));
  }
}

// Watches the transfer from beside it: a cancellation or the deadline closes the request handle,
// which ends whatever blocking WinHTTP call the transfer is in.
class Watchdog {
 public:
  // No deadline is set when timeout_ms is 0 or less, so only cancellation can then close the
  // handle. The thread starts last, after the deadline is known.
  Watchdog(const HttpsRequest& request, HINTERNET handle) : request_(request), handle_(handle) {
    if (request.timeout_ms > 0)
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeout_ms);
    thread_ = std::thread([this] { watch(); });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Stops watching; the handle is closed here unless the watch closed it.
  ~Watchdog() {
    {
      // done_ is set under the mutex so the watcher cannot test it and then sleep through the
      // notification.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    // Joining before the close means only one side closes the handle: once the watcher has closed
    // it, handle_ is null here.
    thread_.join();
    if (handle_) ::WinHttpCloseHandle(handle_);
  }
  bool cancelled() const { return cancelled_; }
  bool timed_out() const { return timed_out_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      // Wakes at least every 100 ms to poll cancellation and the deadline, or at once when the
      // destructor notifies.
      wake_.wait_for(lock, std::chrono::milliseconds(100));
      if (done_) break;
      if (request_.cancelled && request_.cancelled()) {
        cancelled_ = true;
      } else if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        timed_out_ = true;
      } else {
        continue;
      }
      ::WinHttpCloseHandle(handle_);
      // Nulling handle_ under the lock tells the destructor the handle is already closed; the
      // watcher then stops, having nothing left to abort.
      handle_ = nullptr;
      return;
    }
  }

  const HttpsRequest& request_;
  HINTERNET handle_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Atomic because the transfer thread reads cancelled_ and timed_out_ without the mutex.
  std::atomic<bool> done_{false}, cancelled_{false}, timed_out_{false};
  std::thread thread_;
};

#ifndef ORVEX_RELEASE_BUILD
// The PEM certificates of `file`, as a memory store; null when none could be read.
HCERTSTORE load_extra_ca(const std::string& file) {
  // A missing or unreadable file yields an empty text, no blocks and so a null store.
  std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  int added = 0;
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  // Each BEGIN..END block is decoded on its own. A block that fails to decode or be added is
  // skipped, and a BEGIN with no END stops the scan.
  for (auto at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
    auto stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    std::string block = pem.substr(at, stop + end.size() - at);
    // The first call only measures the DER size; the second decodes into a buffer of that size.
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                               &size, nullptr, nullptr) &&
        ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                           nullptr)) {
      ++added;
    }
  }
  if (added == 0) {
    ::CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// The server's chain ends at a root the system trusts or at one of `extra`'s certificates.
bool chain_accepted(HINTERNET request, HCERTSTORE extra) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // extra is passed as an additional store, so the chain can be built up to one of its
  // certificates even when the system does not know it.
  bool ok = ::CertGetCertificateChain(nullptr, server, nullptr, extra, &para, 0, nullptr, &chain) && chain &&
            chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
  if (ok) {
    DWORD status = chain->TrustStatus.dwErrorStatus;
    // Only the untrusted-root status on its own is rescued, and only when the root (the last
    // element of the first simple chain) is one of extra's certificates. Any other error bit,
    // alone or combined with it, makes the status differ and refuses the chain.
    if (status == CERT_TRUST_IS_UNTRUSTED_ROOT) {
      const auto* simple = chain->rgpChain[0];
      PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      PCCERT_CONTEXT match = ::CertFindCertificateInStore(extra, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
      ok = match != nullptr;
      if (match) ::CertFreeCertificateContext(match);
    } else {
      ok = status == CERT_TRUST_NO_ERROR;
    }
  }
  if (chain) ::CertFreeCertificateChain(chain);
  ::CertFreeCertificateContext(server);
  return ok;
}
#endif

std::optional<std::uint64_t> content_length(HINTERNET request) {
  std::array<wchar_t, 32> text{};
  // The size is in bytes and leaves one wchar_t of the zeroed array for the terminator the loop
  // stops at.
  DWORD size = sizeof text - sizeof(wchar_t);
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (const wchar_t* p = text.data(); *p; ++p, ++digits) {
    // Only plain digits count, at most 19 of them, which keeps the value below 10^19 and so inside
    // uint64_t. For example, "1048576" gives 1048576, while "12a" or an empty value gives nullopt.
    if (*p < L'0' || *p > L'9' || digits >= 19) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*p - L'0');
  }
  return digits ? std::optional(value) : std::nullopt;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request) {
  auto url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 ask WinHttpCrackUrl for pointers into url rather than copies; the host, path and
  // query are copied out below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (url.empty() || !::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return std::string(https_error::kMalformedAddress);
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return std::string(https_error::kHttpsOnly);
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query string is appended so it is sent with the path; an address with neither becomes "/".
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Internet session(::WinHttpOpen(L"orvex-client", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) return std::string(https_error::kNotPrepared);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  // When the system refuses TLS 1.3 in the set, TLS 1.2 alone is asked for.
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3 in WinHTTP
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection.get()) return describe(::GetLastError());
  Internet owned(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!owned.get()) return describe(::GetLastError());
  HINTERNET handle = owned.get();

  // More than 5 automatic redirects fails the request; in test mode with an extra CA, redirects
  // are disabled altogether.
  DWORD redirects = 5;
  ::WinHttpSetOption(handle, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
#ifndef ORVEX_RELEASE_BUILD
  struct StoreCloser {
    void operator()(void* store) const { ::CertCloseStore(store, 0); }
  };
  std::unique_ptr<void, StoreCloser> extra;
  if (!request.extra_ca_file.empty()) {
    extra.reset(load_extra_ca(request.extra_ca_file));
    // A CA file with no readable certificate is reported as a certificate failure rather than
    // falling back to the system store alone.
    if (!extra) return std::string(https_error::kTlsCertificate);
    // The chain is checked below, after the handshake; names and dates WinHTTP still checks.
    // Redirects would be followed before that check, so there are none in this mode, and a
    // connection opened with the relaxed check is never kept for another request.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    if (!::WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) ||
        !::WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects))
      return std::string(https_error::kNotPrepared);
  }
#endif

  std::wstring headers;
  // Each header ends with CRLF; the -1 length passed with them below means the text is read up to
  // its terminating null.
  for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";

  std::vector<std::uint8_t> body;
  bool too_large = false;
  DWORD failure = ERROR_SUCCESS;
  std::string refused;
  {
    // The watchdog now owns the request handle and closes it when this block ends, before the
    // connection and session, which are destroyed later. handle stays usable as a raw copy until
    // then.
    Watchdog watchdog(request, owned.release());
    // Reads the thread's last error straight after the failed WinHTTP call, before anything else
    // can overwrite it.
    auto fail = [&] { failure = ::GetLastError(); };
    if (!::WinHttpSendRequest(handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(handle, nullptr)) {
      fail();
    }
#ifndef ORVEX_RELEASE_BUILD
    // The chain check runs after the response headers arrive and before any body is read.
    if (failure == ERROR_SUCCESS && extra && !chain_accepted(handle, extra.get())) refused = https_error::kTlsCertificate;
#endif
    DWORD status = 0, size = sizeof status;
    if (failure == ERROR_SUCCESS && refused.empty() &&
        !::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      fail();
    }
    // Any status outside 200..299 is refused with the status text, so no body is read for it.
    if (failure == ERROR_SUCCESS && refused.empty() && (status < 200 || status >= 300))
      refused = https_error::http_status(status);
    if (failure == ERROR_SUCCESS && refused.empty()) {
      auto length = content_length(handle);
      // A Content-Length above max_bytes refuses the body before any of it is read, and on_started
      // is not called.
      if (length && request.max_bytes && *length > request.max_bytes) {
        too_large = true;  // announced as too big: nothing of it is taken
      } else {
        if (request.on_started) request.on_started(length);
        std::vector<std::uint8_t> chunk(64 * 1024);
        // Reads 64 KiB at a time until WinHTTP reports 0 bytes. With max_bytes 100000, 65536 bytes
        // kept and another 65536 read, 131072 > 100000, so the second chunk is dropped whole.
        for (;;) {
          DWORD got = 0;
          if (!::WinHttpReadData(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
            fail();
            break;
          }
          if (got == 0) break;
          if (request.max_bytes && body.size() + got > request.max_bytes) {
            too_large = true;
            break;
          }
          body.insert(body.end(), chunk.data(), chunk.data() + got);
          if (request.on_chunk) request.on_chunk(got);
          // Cancellation is also checked between reads, so it need not wait for the watchdog's
          // next 100 ms poll.
          if (request.cancelled && request.cancelled()) break;
        }
      }
    }
    // The watchdog's verdict comes first: its closing the handle is what failed the call.
    if (watchdog.cancelled() || (request.cancelled && request.cancelled()))
      return std::string(https_error::kCancelled);
    // A deadline the watchdog reached also reports kTimedOut when the last call still succeeded,
    // since the flag is read regardless of failure.
    if (watchdog.timed_out()) return std::string(https_error::kTimedOut);
  }
  // After the block, an over-limit body wins over an HTTP or certificate refusal, which wins over
  // a WinHTTP error; only with none of them is the body returned.
  if (too_large) return https_error::too_large(request.max_bytes);
  if (!refused.empty()) return refused;
  if (failure != ERROR_SUCCESS) return describe(failure);
  return body;
}

}  // namespace orvex::update
