// Health and the area-free control endpoints: the clock, fault injection and reset.
#pragma once
#include <functional>

#include "clock/clock.h"
#include "http/faults.h"
#include "http/http.h"

namespace orvex::dev {

void registerHealth(http::Router& router, bool sandbox, Clock& clock);

struct Controls {
  Clock& clock;
  http::Faults& faults;
  std::function<void()> reset;  // wipes the database and seeds it again
  std::function<void()> clockMoved;  // runs the timed events the new time made due
};
void registerDevRoutes(http::Router& router, Controls controls);

}  // namespace orvex::dev
