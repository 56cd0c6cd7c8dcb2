// Closing the window: the page is asked first, and the window closes when the page agrees or cannot answer.
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// A page that has not taken the question by then is hung or gone. Its libraries are stored as the user types,
// so closing anyway loses nothing and the user can always quit.
constexpr guint k_answer_ms = 3000;
// Runs in the page's own world; true means the page heard the question and will answer with close_window.
constexpr const char* k_ask = "App.requestClose() === true";

struct closing {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GCancellable* asking = nullptr;
  guint silence_timer = 0;
};

closing& state() {
  static closing s;
  return s;
}

void stop_waiting() {
  auto& s = state();
  if (s.silence_timer) g_source_remove(s.silence_timer);
  s.silence_timer = 0;
}

void close_now() {
  stop_waiting();
  if (state().window) gtk_widget_destroy(GTK_WIDGET(state().window));
}

gboolean on_silence(gpointer) {
  state().silence_timer = 0;
  g_warning("the page did not answer before the window closed; closing anyway");
  close_now();
  return G_SOURCE_REMOVE;
}

void on_asked(GObject* view, GAsyncResult* outcome, gpointer) {
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error);
  // Cancelled: the window is gone already.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
  const bool heard = answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
  if (!heard) g_warning("the page cannot take the close request (%s); closing", error ? error->message : "no answer");
  g_clear_error(&error);
  g_clear_object(&answer);
  if (heard) return stop_waiting();
  close_now();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  auto& s = state();
  if (!s.silence_timer) s.silence_timer = g_timeout_add(k_answer_ms, on_silence, nullptr);
  webkit_web_view_evaluate_javascript(s.view, k_ask, -1, nullptr, nullptr, s.asking, on_asked, nullptr);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer) {
  auto& s = state();
  stop_waiting();
  g_cancellable_cancel(s.asking);
  g_clear_object(&s.asking);
  s.window = nullptr;
  s.view = nullptr;
}

}  // namespace

void ask_page_before_closing(GtkWindow* window, WebKitWebView* view) {
  auto& s = state();
  s.window = window;
  s.view = view;
  s.asking = g_cancellable_new();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

void close_main_window() {
  // Later, so that the page's call is answered before its view goes.
  g_idle_add(
      [](gpointer) {
        close_now();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace dovetome::gtk
