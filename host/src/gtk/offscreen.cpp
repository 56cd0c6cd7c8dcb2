// Documents the host writes out are loaded in a view of their own that is never shown on the screen.
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

constexpr const char* k_load_key = "dovetome-offscreen-load";
// Laying out a long document for the screen first costs as much again as its printed layout.
constexpr const char* k_screen_hidden = "@media screen { html { display: none !important; } }";

struct offscreen_load {
  std::function<void(const std::string&)> loaded;
  std::string error;
  bool done = false;
};

offscreen_load& load_of(WebKitWebView* view) {
  return *static_cast<offscreen_load*>(g_object_get_data(G_OBJECT(view), k_load_key));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  auto& load = load_of(view);
  if (event != WEBKIT_LOAD_FINISHED || load.done) return;
  load.done = true;
  // A failed load is finished too, after load-failed has noted why.
  load.loaded(load.error);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  load_of(view).error = error ? error->message : "the document did not load";
  return TRUE;
}

}  // namespace

WebKitWebView* load_offscreen(WebKitWebContext* context, WebKitSettings* settings, int width, int height,
                              const std::string& html, bool only_printed,
                              std::function<void(const std::string&)> loaded) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (only_printed) {
    // A user sheet, so no rule of the document outranks it; printing switches to print media and lays out all.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(k_screen_hidden, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_set_data_full(G_OBJECT(view), k_load_key, new offscreen_load{std::move(loaded), {}, false},
                         [](gpointer load) { delete static_cast<offscreen_load*>(load); });
  gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  // Shown in an off-screen window, so that it lays out and draws, but never mapped on the screen.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  webkit_web_view_load_html(view, html.c_str(), "dovetome://app/");
  return view;
}

void stop_offscreen(WebKitWebView* view) {
  // A stopped load_html may never finish, so the load is simply no longer waited for.
  load_of(view).done = true;
  webkit_web_view_stop_loading(view);
}

void close_offscreen(WebKitWebView* view) {
  g_idle_add(
      [](gpointer window) {
        gtk_widget_destroy(GTK_WIDGET(window));
        return G_SOURCE_REMOVE;
      },
      gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

}  // namespace dovetome::gtk
