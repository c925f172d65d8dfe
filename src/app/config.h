// The application configuration, compiled in from the CMake cache.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "navigation/navigation.h"

namespace orvex::app {

struct Config {
  std::string product_name;
  std::string version;
  std::string app_id;
  std::string service_origin;
  std::string update_endpoint;
  std::string update_pubkey;
  std::string extra_ca_file;
  std::vector<std::string> payment_frame_origins;
  bool test_build = false;  // allows WebDriver automation
  // Development and test builds only: pages of the development server count as the shell's own.
  bool trust_development_origin = false;
  // Test builds only: a certificate WebKit accepts for the hosts of these framed origins (the
  // sandbox's cashier runs on loopback with a certificate of the test CA).
  std::vector<std::string> test_frame_origins;
  std::string test_frame_cert_file;
};

// The origins this build trusts besides orvex://localhost: the Windows forms of the embedded origin
// in the Windows build only, the development origin where the configuration trusts it.
navigation::Trust origin_trust(const Config& config);

const Config& compiled_config();

// The content-security policy of every HTML response, before per-page hashes and nonces.
std::string content_security_policy(const Config& config);

// Test builds only: the certificate file to accept for each host of the test frame origins (an
// HTTPS origin; anything else, and every certificate of other builds, is ignored). Host, file.
std::vector<std::pair<std::string, std::string>> accepted_certificates(const Config& config);

// Empty when the configuration can run; otherwise what is wrong with it.
std::string validate(const Config& config);

}  // namespace orvex::app
