// The baseline for the launch benchmark: a bare WebKitGTK window of the same size showing a URL,
// reporting its first contentful paint the way the shell's test build does.
// usage: orvex-bench-bare <url>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* first_paint_script = R"(return await new Promise((resolve) => {
  const done = (entry) => resolve([performance.timeOrigin + entry.startTime, performance.timeOrigin]);
  const seen = performance.getEntriesByName('first-contentful-paint')[0];
  if (seen) return done(seen);
  new PerformanceObserver((list) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (entry) done(entry);
  }).observe({ type: 'paint', buffered: true });
});)";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, first_paint_script, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          JSCValue* paint = jsc_value_object_get_property_at_index(value, 0);
          JSCValue* start = jsc_value_object_get_property_at_index(value, 1);
          std::printf("first-paint %.3f navigation-start %.3f\n", jsc_value_to_double(paint), jsc_value_to_double(start));
          g_object_unref(paint);
          g_object_unref(start);
          std::fflush(stdout);
          g_object_unref(value);
        }
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: orvex-bench-bare <url> (needs a display)\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
