/* The floor of the first-screen benchmark: a bare GTK 3 window with a
 * WebKitGTK 4.1 view set up as the app's (software rendering, 1280x800), that
 * shows a static page of text rows and nothing else. Its time to the first
 * screen is what any web-view window costs on this machine before any page
 * script, host command or Git runs. Given a URI it shows that page instead (the
 * benchmark's stack floor: a page drawn by React). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><body style='margin:0;background:#f6f8fa;color:#1f2328;font:13px sans-serif'>"
    "<div id='rows'></div><script>"
    "let h='';for(let i=0;i<40;i++)h+='<div style=\"height:20px;padding-left:270px\">'+"
    "(1000000+i*7919).toString(16)+' Commit subject number '+i+' by Dev</div>';"
    "document.getElementById('rows').innerHTML=h;</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (argc > 1)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
