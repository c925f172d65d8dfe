// Test builds and the launch benchmark's bare window: print the start page's first contentful paint
// and the milestones before it, so that a late paint can be placed. One line on stdout:
// "first-paint <epoch ms> navigation-start <epoch ms> response-end <ms> dom-interactive <ms>
//  dom-loaded <ms> load <ms>" (the last four after navigation start; -1 when unknown).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>

namespace orvex::platform::gtk {

inline void print_first_paint(WebKitWebView* view) {
  static constexpr const char* script = R"(return await new Promise((resolve) => {
    const done = (entry) => {
      const nav = performance.getEntriesByType('navigation')[0];
      const at = (name) => (nav && nav[name] > 0 ? nav[name] : -1);
      resolve([performance.timeOrigin + entry.startTime, performance.timeOrigin, at('responseEnd'),
               at('domInteractive'), at('domContentLoadedEventEnd'), at('loadEventStart')]);
    };
    const seen = performance.getEntriesByName('first-contentful-paint')[0];
    if (seen) return done(seen);
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName('first-contentful-paint')[0];
      if (entry) done(entry);
    }).observe({ type: 'paint', buffered: true });
  });)";
  webkit_web_view_call_async_javascript_function(
      view, script, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        double figures[6];
        for (unsigned i = 0; i < 6; ++i) {
          JSCValue* item = jsc_value_object_get_property_at_index(value, i);
          figures[i] = jsc_value_to_double(item);
          g_object_unref(item);
        }
        g_object_unref(value);
        std::printf("first-paint %.3f navigation-start %.3f response-end %.1f dom-interactive %.1f dom-loaded %.1f load %.1f\n",
                    figures[0], figures[1], figures[2], figures[3], figures[4], figures[5]);
        std::fflush(stdout);
      },
      nullptr);
}

}  // namespace orvex::platform::gtk
