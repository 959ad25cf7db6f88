// The yardstick of the window benchmark: the smallest GTK + WebKitGTK window, loading an empty
// page, reporting "ready" the way the program does when its page has loaded.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

int ready_fd = -1;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || ready_fd < 0)
    return;
  ssize_t written = write(ready_fd, "ready\n", 6);
  (void)written;
  close(ready_fd);
  ready_fd = -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv))
    return 101;
  if (const char* fd = std::getenv("TESSORAN_STUDIO_READY_FD"))
    ready_fd = std::atoi(fd);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1152, 736);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
