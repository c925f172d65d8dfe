// The listeners (plain HTTP and optional TLS on 127.0.0.1) and the request pipeline shared
// by both: origin check and CORS, routing, JSON bodies, guards, fault injection.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/faults.h"
#include "http/http.h"

namespace httplib {
class Server;
}

namespace orvex::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8780;  // 0: any free port
  int tlsPort = -1;  // -1: no TLS listener; 0: any free port
  std::string tlsCert;
  std::string tlsKey;
  size_t maxBodyBytes = 16 * 1024 * 1024;  // a 10 MiB proof file as a Base64 data URL
  int threads = 48;
  std::vector<std::string> extraOrigins;
};

// The transport-free pipeline: turns a request into an answer.
class Pipeline {
 public:
  Pipeline(const Router& router, Faults& faults, std::vector<std::string> extraOrigins);
  Response handle(Request& req);
  bool originAllowed(std::string_view origin) const;
  void addCors(const Request& req, Response& res) const;
  // Set on an answer when the connection must be cut after the handler ran.
  static constexpr const char* kDropHeader = "X-Orvex-Internal-Drop";

 private:
  Response dispatch(Request& req);
  Response preflight(const Request& req) const;
  const Router& router_;
  Faults& faults_;
  std::vector<std::string> origins_;
};

class Server {
 public:
  Server(Pipeline& pipeline, ServerOptions options);
  ~Server();
  // Binds the listeners; false with a message when a port or the certificate fails.
  bool start(std::string& error);
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  void stop();
  void wait();

 private:
  void configure(httplib::Server& server, bool tls, int threads);
  Pipeline& pipeline_;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> plain_;
  std::unique_ptr<httplib::Server> secure_;
  std::vector<std::thread> threads_;
  int port_ = -1;
  int tlsPort_ = -1;
  std::atomic<bool> stopped_{false};
};

}  // namespace orvex::http
