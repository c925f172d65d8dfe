/*
 * Starts the sandbox: it handles help, parses the options, starts the app, prints where it
 * listens, then waits for SIGINT or SIGTERM and stops the app.
 */
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/app.h"

int main(int argc, char** argv) {
  orvex::Options options;
  std::string error;
  // --help or -h anywhere wins before option parsing, so it works even when the other arguments
  // are bad.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(orvex::kUsage, stdout);
      return 0;
    }
  if (!orvex::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "orvex-sandbox: %s\n%s", error.c_str(), orvex::kUsage);
    return 2;
  }

  // Signals are taken by this thread only, so the listeners stop cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked here, before App starts any thread, so every later thread inherits the mask and only
  // sigwait below receives these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    orvex::App app(options);
    if (!app.start(error)) {
      std::fprintf(stderr, "orvex-sandbox: %s\n", error.c_str());
      return 1;
    }
    std::printf("orvex-sandbox listening on http://127.0.0.1:%d", app.port());
    if (app.tlsPort() >= 0) std::printf(" and https://127.0.0.1:%d", app.tlsPort());
    std::printf("%s\n", options.sandbox ? " (sandbox)" : "");
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    app.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvex-sandbox: %s\n", e.what());
    return 1;
  }
  return 0;
}
