/*
 * Turns httplib requests into the sandbox's Request, runs them through Pipeline and writes the
 * Response back. Pipeline::handle refuses foreign origins, answers CORS preflights, turns handler
 * exceptions into 500 and stamps no-store on every answer. dispatch routes, checks the JSON body,
 * runs the router's guards and applies at most one injected fault around the handler. Server owns
 * a plain listener and an optional TLS one, each configured with the same handler and run on its
 * own thread. A private header carries a dropped-connection fault from dispatch to the transport.
 */
#include "http/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace orvex::http {
namespace {

// Browser origins that may call the service; the Pipeline constructor appends any extra ones.
const char* const kOwnOrigins[] = {
    "orvex://localhost",       // the shell's embedded origin
    "http://orvex.localhost",  // the same origin as the Windows web view shows it
    "https://orvex.localhost",
    "http://127.0.0.1:8743",  // the development origin
};

// Up to 64 nested arrays or objects are accepted; the 65th opening bracket is refused.
constexpr int kMaxJsonDepth = 64;
// No answer of this service may be kept by a cache: every one is someone's current state.
constexpr const char* kCacheControl = "Cache-Control";
constexpr const char* kNoStore = "no-store";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Deeply nested JSON would exhaust the stack in the printers; refuse it before parsing.
bool nestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    // Brackets inside strings do not count, and an escaped quote keeps the string open, so "a\"["
    // adds no depth.
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Unbalanced text is not judged here; Json::parse rejects it afterwards.
      --depth;
    }
  }
  return true;
}

// Only authorization, content-type and names starting with x-orvex- may be requested in a
// preflight, compared without case.
bool headerAllowed(std::string_view name) {
  std::string n = lower(trimSpaces(name));
  return n == "authorization" || n == "content-type" || n.rfind("x-orvex-", 0) == 0;
}

// Every refusal keeps the {detail: text} shape; any other 5xx gets the retry-later text.
Response defaultError(int status) {
  switch (status) {
    case 400: return fail(400, "请求格式不正确");
    case 404: return fail(404, "接口不存在");
    case 405: return fail(405, "不支持该请求方法");
    case 413: return fail(413, "请求内容过大");
    case 414: return fail(414, "请求地址过长");
    case 415: return fail(415, "请求内容须为 JSON");
    default: return fail(status, status >= 500 ? "服务暂不可用，请稍后重试" : "请求无法处理");
  }
}

// The library listens with a backlog of 5, so bursts of new connections overflow it and wait
// a second for the SYN to be retried. Listening again on the bound socket widens the queue.
template <class Base>
class Listener : public Base {
 public:
  using Base::Base;
  // Server::start calls this right after a successful bind and before listen_after_bind runs on
  // its thread.
  void widenBacklog() { ::listen(this->svr_sock_.load(), 1024); }
};

}  // namespace

// The built-in origins come first, then the extra ones moved in; after construction the list is
// only searched.
Pipeline::Pipeline(const Router& router, Faults& faults, std::vector<std::string> extraOrigins)
    : router_(router), faults_(faults) {
  for (const char* o : kOwnOrigins) origins_.emplace_back(o);
  for (auto& o : extraOrigins) origins_.push_back(std::move(o));
}

bool Pipeline::originAllowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

// Echoes the exact origin rather than "*", and adds Vary so a cache cannot give one origin's
// answer to another.
void Pipeline::addCors(const Request& req, Response& res) const {
  std::string origin = req.header("origin");
  if (origin.empty() || !originAllowed(origin)) return;
  res.headers.emplace_back("Access-Control-Allow-Origin", origin);
  res.headers.emplace_back("Vary", "Origin");
}

Response Pipeline::preflight(const Request& req) const {
  std::string origin = req.header("origin");
  std::string method = req.header("access-control-request-method");
  // Without Origin or a requested method this is a plain OPTIONS, answered with Allow only.
  if (origin.empty() || method.empty()) {
    Response r;
    r.status = 204;
    r.contentType.clear();
    r.headers.emplace_back("Allow", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    return r;
  }
  static const std::vector<std::string> methods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
  if (std::find(methods.begin(), methods.end(), method) == methods.end())
    return fail(403, "不允许的请求方法");
  std::string requested = req.header("access-control-request-headers");
  size_t start = 0;
  // Walks the comma-separated names: "Content-Type, X-Orvex-Workspace" passes, while
  // "Content-Type, X-Other" gets a 403 naming X-Other; empty items from stray commas are skipped.
  while (start <= requested.size() && !requested.empty()) {
    size_t comma = requested.find(',', start);
    std::string name = trimSpaces(std::string_view(requested).substr(start, comma - start));
    if (!name.empty() && !headerAllowed(name)) return fail(403, "不允许的请求头：" + name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Response r;
  r.status = 204;
  r.contentType.clear();
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
  // Echoes the requested list once it has passed the check, so the browser sees exactly the names
  // it asked for.
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         requested.empty() ? "Authorization, Content-Type, X-Orvex-Workspace, X-Orvex-Windows-Version"
                                           : requested);
  // Browsers may reuse this preflight for 600 seconds.
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  return r;
}

Response Pipeline::handle(Request& req) {
  Response res;
  std::string origin = req.header("origin");
  // Browsers elsewhere must not drive this service; everything else has no Origin header.
  // Pages this listener serves itself (the simulated providers' forms) post back to it.
  bool sameOrigin = !origin.empty() && req.localPort > 0 &&
                    origin == std::string(req.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(req.localPort);
  if (!origin.empty() && !sameOrigin && !originAllowed(origin)) {
    res = fail(403, "请求来源不被允许");
  } else {
    try {
      // Exceptions are logged and become a generic 500, so their text never reaches the client.
      res = req.method == "OPTIONS" ? preflight(req) : dispatch(req);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvex-sandbox: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      res = defaultError(500);
    }
    // CORS headers go on refusals too, so the browser lets the page read them.
    addCors(req, res);
  }
  // Added on every path, including the 403 for a foreign origin.
  res.headers.emplace_back(kCacheControl, kNoStore);
  return res;
}

Response Pipeline::dispatch(Request& req) {
  auto match = router_.match(req.method, req.path);
  // 405 when the path exists under another method, otherwise 404.
  if (!match.route) return defaultError(match.pathKnown ? 405 : 404);
  req.params = std::move(match.params);

  if (match.route->body == BodyKind::Json) {
    // An empty or whitespace body on a JSON route reads as {}, so missing fields are reported by
    // Fields rather than as a parse error.
    if (trimSpaces(req.body).empty()) {
      req.json = Json::object();
    } else {
      std::string type = lower(req.header("content-type"));
      // Checked by prefix, so "application/json; charset=utf-8" passes.
      if (type.rfind("application/json", 0) != 0) return defaultError(415);
      if (!nestingWithin(req.body, kMaxJsonDepth)) return fail(400, "请求内容嵌套过深");
      // Non-throwing parse; a failure leaves a discarded value, checked next.
      req.json = Json::parse(req.body, nullptr, false);
      if (req.json.is_discarded()) return fail(400, "请求内容不是有效的 JSON");
      if (!req.json.is_object()) return invalid({{"body", "请求内容须为 JSON 对象", "type"}});
    }
  } else {
    req.json = Json::object();
  }

  // Guards run after the body is parsed, so they see req.json, and before any fault is taken, so a
  // refused request uses up no rule.
  for (const auto& guard : router_.guards())
    if (auto refusal = guard(req)) return *refusal;

  std::optional<FaultRule> fault;
  // Requests under /api/dev/ are never failed and do not count against any rule.
  if (req.path.rfind("/api/dev/", 0) != 0) fault = faults_.take(req.method, req.path);
  if (fault) {
    // The delay applies to whichever fault kind carries delayMs, before the handler runs.
    if (fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault->kind == FaultKind::ErrorBefore) return fail(fault->status, "服务暂不可用，请稍后重试（模拟故障）");
  }

  Response res = match.route->handler(req);

  // The handler has already run; its answer is thrown away and replaced by the error.
  if (fault && fault->kind == FaultKind::ErrorAfter) return fail(fault->status, "服务暂不可用，请稍后重试（模拟故障）");
  // A marker that Server::configure strips from the headers and turns into a dropped connection.
  if (fault && fault->kind == FaultKind::DropAfter) res.headers.emplace_back(kDropHeader, "1");
  if (fault && fault->kind == FaultKind::Throttle) res.bytesPerSecond = fault->bytesPerSecond;
  return res;
}

// ---- listeners -------------------------------------------------------------

namespace {

// Writes the body in slices of a twentieth of a second each, sleeping between them.
void sendPaced(httplib::Response& out, Response res) {
  // Uses the shared text when present, otherwise moves the body into a shared_ptr the provider can
  // own after this returns.
  auto body = res.shared ? res.shared : std::make_shared<const std::string>(std::move(res.body));
  const size_t rate = static_cast<size_t>(res.bytesPerSecond);
  // Each slice is a twentieth of the rate and at least one byte: 2000 bytes per second gives
  // 100-byte slices and a 50 ms sleep after each.
  const size_t slice = std::max<size_t>(1, rate / 20);
  out.set_content_provider(body->size(), res.contentType, [body, rate, slice](size_t offset, size_t length, httplib::DataSink& sink) {
    size_t n = std::min(slice, length);
    // Returning false when the write fails tells the library to stop asking for more.
    if (!sink.write(body->data() + offset, n)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / rate));
    return true;
  });
}

}  // namespace

Server::Server(Pipeline& pipeline, ServerOptions options) : pipeline_(pipeline), options_(std::move(options)) {}

Server::~Server() { stop(); }

void Server::configure(httplib::Server& server, bool tls, int threads) {
  // The same handler serves both listeners; tls is captured so the same-origin check knows the
  // scheme.
  auto handler = [this, tls](const httplib::Request& in, httplib::Response& out) {
    Request req;
    req.method = in.method;
    req.path = in.path;
    // httplib keeps query parameters in a multimap, so repeated names keep all their values.
    for (const auto& [k, v] : in.params) req.query.emplace_back(k, v);
    for (const auto& [k, v] : in.headers) req.headers.emplace_back(k, v);
    req.body = in.body;
    req.remoteAddr = in.remote_addr;
    req.remotePort = in.remote_port;
    req.localPort = in.local_port;
    req.tls = tls;

    Response res = pipeline_.handle(req);
    bool drop = false;
    for (const auto& [k, v] : res.headers) {
      // The drop marker is never sent to the client.
      if (k == Pipeline::kDropHeader) {
        drop = true;
        continue;
      }
      out.set_header(k, v);
    }
    out.status = res.status;
    if (drop) {
      // Cut before the answer is written, so the handler's work is done while the client receives
      // no answer.
      dropConnection(req);
      out.set_header("Connection", "close");
    }
    // An empty content type marks a bodiless answer such as the 204 preflight, so no body is set.
    if (res.contentType.empty()) return;
    if (res.bytesPerSecond > 0 && (!res.body.empty() || res.shared)) {
      sendPaced(out, std::move(res));
    } else if (res.shared) {
      // Written from the kept text: no copy of it per request.
      auto body = std::move(res.shared);
      out.set_content_provider(body->size(), res.contentType, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      });
    } else {
      // Moved, not copied: a worker's order list runs to megabytes.
      out.set_content("", 0, res.contentType);
      out.body = std::move(res.body);
    }
  };
  // Every verb and path goes to the one handler; routing happens in Pipeline.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  // Refusals made by the library itself (oversize body, bad request line) get the same shape.
  server.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& in, httplib::Response& out) {
    // A body already set means the error was answered elsewhere, so the library keeps it.
    if (!out.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Response res = defaultError(out.status);
    // Only the headers are copied, which is enough for addCors to read Origin.
    Request req;
    for (const auto& [k, v] : in.headers) req.headers.emplace_back(k, v);
    pipeline_.addCors(req, res);
    for (const auto& [k, v] : res.headers) out.set_header(k, v);
    out.set_header(kCacheControl, kNoStore);
    out.set_content(res.body, res.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Answers 500 in the shared shape, with no-store but without CORS headers.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
    Response res = defaultError(500);
    out.status = 500;
    out.set_header(kCacheControl, kNoStore);
    out.set_content(res.body, res.contentType.c_str());
  });
  server.set_payload_max_length(options_.maxBodyBytes);
  // A connection serves up to 100 requests and closes after 3 idle seconds; reads and writes time
  // out after 10 seconds.
  server.set_keep_alive_max_count(100);
  server.set_keep_alive_timeout(3);
  server.set_read_timeout(10);
  server.set_write_timeout(10);
  // Each listener gets its own pool: options_.threads for the plain one, 8 for TLS.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
}

// On failure this fills error and returns false before any listener thread starts.
bool Server::start(std::string& error) {
  auto plain = std::make_unique<Listener<httplib::Server>>();
  auto* plainListener = plain.get();
  plain_ = std::move(plain);
  configure(*plain_, false, options_.threads);
  // Port 0 binds any free port, and port_ records which one.
  if (options_.port == 0) {
    port_ = plain_->bind_to_any_port(options_.host);
  } else {
    port_ = plain_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ < 0) {
    error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    return false;
  }
  plainListener->widenBacklog();
  // A tlsPort below 0 means there is no TLS listener.
  if (options_.tlsPort >= 0) {
    auto secure = std::make_unique<Listener<httplib::SSLServer>>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    if (!secure->is_valid()) {
      error = "cannot load the TLS certificate or key (" + options_.tlsCert + ", " + options_.tlsKey + ")";
      return false;
    }
    configure(*secure, true, 8);
    if (options_.tlsPort == 0) {
      tlsPort_ = secure->bind_to_any_port(options_.host);
    } else {
      tlsPort_ = secure->bind_to_port(options_.host, options_.tlsPort) ? options_.tlsPort : -1;
    }
    if (tlsPort_ < 0) {
      error = "cannot listen on " + options_.host + ":" + std::to_string(options_.tlsPort);
      return false;
    }
    secure->widenBacklog();
    // secure_ is set only after a successful bind, so the thread start and the wait below see it
    // only when it can run.
    secure_ = std::move(secure);
  }
  threads_.emplace_back([this] { plain_->listen_after_bind(); });
  if (secure_) threads_.emplace_back([this] { secure_->listen_after_bind(); });
  // stop() only takes effect on a running listener, so do not return before it runs.
  for (int i = 0; i < 2000 && !(plain_->is_running() && (!secure_ || secure_->is_running())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void Server::stop() {
  // The exchange makes stop run once: the destructor's call after an explicit stop does nothing.
  if (stopped_.exchange(true)) return;
  if (plain_) plain_->stop();
  if (secure_) secure_->stop();
  // Joins the listener threads, which return once listen_after_bind ends.
  wait();
}

void Server::wait() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace orvex::http
