// The callbacks the platform's window calls, built from the application context.
#pragma once

#include <string>

#include "app/startup.h"
#include "platform/shell.h"

namespace orvex::app {

// Each callback keeps its exceptions to itself, since GLib cannot unwind: a request that fails
// while being served gets an error response (nullopt), a navigation that cannot be decided is
// refused, and a bridge message that fails is answered with an error. `context` outlives the hooks.
platform::ShellHooks make_shell_hooks(Context& context, std::string bridge_script);

}  // namespace orvex::app
