// The WebKitGTK shell. This header stays free of GTK types so the application can include it.
#pragma once

#include <memory>
#include <string>

#include "platform/shell.h"

namespace orvex::platform::gtk {

// Initialises GTK; throws std::runtime_error when there is no display to open.
std::unique_ptr<Shell> make_shell(int* argc, char*** argv, std::string app_id);

}  // namespace orvex::platform::gtk
