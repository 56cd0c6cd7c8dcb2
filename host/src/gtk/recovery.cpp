// A web process that dies takes the page with it: the host loads the workbench again and tells the page why.
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// A page that dies again this soon after a reload would only die again: the user is asked to restart instead.
constexpr gint64 k_crash_loop_us = 5 * G_USEC_PER_SEC;

void tell_crash_loop(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* message = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
      GTK_BUTTONS_OK, "%s", "工作台页面刚重新载入就又意外退出了，已停止自动重新载入。\n请关闭 Dovetome 后重新打开。");
  gtk_window_set_title(GTK_WINDOW(message), "Dovetome");
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // The page itself asked for this (a closing view); nothing was lost.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static gint64 last_crash_us = 0;
  const gint64 now = g_get_monotonic_time();
  const bool looping = last_crash_us != 0 && now - last_crash_us < k_crash_loop_us;
  last_crash_us = now;
  g_warning("the web process ended (%s)", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash");
  if (looping) return tell_crash_loop(view);
  const std::string uri = std::string(k_start_uri) +
                          "?recovered=" + (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash");
  webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace

void recover_from_crashes(WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
}

}  // namespace dovetome::gtk
