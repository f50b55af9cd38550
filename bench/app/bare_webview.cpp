// The peer of the program's start, memory and idle figures: the least a
// WebKitGTK program does to show a page. One window of the program's size
// with one web view showing a static page, and nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvel Backup</title><style>
html, body { margin: 0; height: 100%; background: #0f1114; color: #e8e4da; font-family: sans-serif; }
nav { position: fixed; top: 0; bottom: 0; width: 210px; background: #171a1f; padding: 20px; }
main { margin-left: 250px; padding: 28px; }
.card { background: #1b1e24; border: 1px solid #2a2e36; border-radius: 10px; padding: 20px; margin-bottom: 14px; }
</style></head><body>
<nav><h3>Orvel Backup</h3><p>Home</p><p>History</p><p>Profiles</p><p>Marketplace</p></nav>
<main><div class="card"><h2>All saved</h2><p>Profile: demo · Checked now</p></div>
<div class="card"><h3>Orvel</h3><p>First backup of this computer saved.</p></div>
<div class="card"><h3>In the cloud</h3><p>Options and hotkeys · 1 file</p><p>Minimap · 0 files</p></div>
</main></body></html>)html";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Orvel Backup");
  gtk_window_set_default_size(GTK_WINDOW(window), 940, 680);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
