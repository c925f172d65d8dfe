// A seeded sandbox plus fresh players and qualified workers made through the service's own
// doors, and the steps of an order's life as the client sends them.
#pragma once
#include <string>

#include "frame_fixture.h"

namespace orvex::test {

struct Person {
  std::string token;
  std::string id;
  std::string name;
  std::string workspace;
  httplib::Headers headers() const { return Sandbox::bearer(token, workspace); }
};

class Market {
 public:
  explicit Market(Sandbox& sandbox) : s(sandbox) {}

  Person player(const std::string& username, const std::string& name);
  // A worker who passed real-name and paid the full deposit through a payment attempt.
  Person worker(const std::string& username, const std::string& name);
  // Credits the player's balance through a recharge attempt the provider confirms.
  void recharge(const Person& player, std::int64_t cents);

  // A one-hour single practice order (¥45.00 per unit) unless told otherwise.
  Reply create(const Person& player, int requiredWorkers = 1, int quantity = 1, const std::string& requestId = {});
  std::string createId(const Person& player, int requiredWorkers = 1);
  Reply act(const Person& who, const std::string& orderId, const std::string& action, Json body = Json::object(),
            const std::string& requestId = {});
  // Pays through a channel attempt and the provider's confirmation.
  Reply payByChannel(const Person& player, const std::string& orderId);
  Json order(const std::string& orderId);  // the back office's view
  Json ledger();                           // /api/dev/ledger/check
  void advance(std::int64_t seconds);

  Sandbox& s;
  int counter = 0;
};

// Evidence that passes the service's checks (a real PNG header).
Json evidence(int count = 1);
std::string nextRequestId();

}  // namespace orvex::test
