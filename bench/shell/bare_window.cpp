// The baseline for the launch benchmark: a bare WebKitGTK window of the same size showing a URL,
// reporting its first contentful paint the way the shell's test build does.
// usage: orvex-bench-bare <url>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/gtk/first_paint.h"

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) orvex::platform::gtk::print_first_paint(view);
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
  // Website data and cache under the launch's data folder, as the shell keeps them: otherwise the
  // cache would outlive the launch in ~/.cache and later launches would read the page from it.
  const char* data_home = g_get_user_data_dir();
  gchar* base = g_build_filename(data_home, "orvex-bench-bare", "webkit", nullptr);
  gchar* cache = g_build_filename(data_home, "orvex-bench-bare", "webkit-cache", nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base, "base-cache-directory", cache, nullptr);
  g_free(base);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
