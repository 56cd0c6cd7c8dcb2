// The main window: web context and profile, the view with its guards, the window's size and icon.
#include "core/assets.hpp"
#include "core/urls.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// The window opens at 1220 by 800 and the geometry hints below keep it from shrinking under 960 by
// 640.
constexpr int k_width = 1220, k_height = 800, k_min_width = 960, k_min_height = 640;

// The window never leaves the workbench (see judge_navigation). A link the user follows to an address the
// desktop may open goes there; loads without a click are dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Only navigation and new-window requests are judged; every other decision type returns FALSE
  // and gets WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a link click counts as followed, so a script-driven or reloaded address can load the
  // workbench but never reaches the desktop's opener.
  const bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // A request without an address is refused.
  const navigation verdict = uri ? judge_navigation(uri, followed) : navigation::refuse;
  // Only an in-window navigation may load, so a new-window request is ignored even for the
  // workbench or a blob: or data: address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && verdict == navigation::load) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict == navigation::open_outside)
    dispatch(desktop_services(), "open_url", json{{"url", uri}}, [uri = std::string(uri)](result<json> outcome) {
      if (!outcome.ok()) g_warning("opening %s failed: %s", uri.c_str(), outcome.error().c_str());
    });
  // TRUE tells WebKit the decision was taken here, after the ignore call above.
  return TRUE;
}

void set_icon(GtkWindow* window) {
  const embedded_file* file = find_file(host_resources, "/data/icons/dovetome-256.png");
  // A missing or undecodable icon leaves the window with the desktop's default icon; nothing is
  // reported.
  if (!file) return;
  const auto png = decompress(*file);
  if (!png.ok()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The pixbuf is used only when both write and close succeed, since close finishes decoding;
  // unreffing the loader afterwards is fine because the window keeps its own reference to the
  // icon.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.value().data()), png.value().size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr))
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Dovetome");
  webkit_application_info_set_version(info, 1, 8, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Every automation session drives the existing main view instead of creating a new one.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) { return static_cast<WebKitWebView*>(v); }),
                   view);
}

WebKitWebContext* make_context() {
  // Profile data and cache go under the user's data and cache directories in a folder named by the
  // app id; the construct properties copy the strings, so they are freed right away.
  gchar* data = g_build_filename(g_get_user_data_dir(), DOVETOME_APP_ID, nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), DOVETOME_APP_ID, nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps the manager, so only this function's reference is dropped.
  g_object_unref(manager);
  register_page_scheme(context);
  route_downloads(context);
  return context;
}

}  // namespace

result<GtkWindow*> open_main_window(const start_options& options) {
  // The window is not built at all when the page it would show is absent.
  if (!find_file(ui_assets, "/index.html")) return failure{"the workbench page is not embedded in this build"};
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* bridge = make_bridge(desktop_services());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            bridge, "is-controlled-by-automation", options.automation, nullptr));
  // The view took its own references to the bridge and the context, so both local references can
  // be dropped.
  g_object_unref(bridge);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  g_object_unref(context);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, "Dovetome");
  gtk_window_set_default_size(window, k_width, k_height);
  GdkGeometry geometry{};
  geometry.min_width = k_min_width;
  geometry.min_height = k_min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_icon(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  bind_window(window);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // WebDriver's DELETE /session closes the view; the process ends with its window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Destroying the window, whether by its close button or by the view's close signal, ends the
  // main loop.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  route_script_dialogs(view);
  install_drop_bridge(view);
  recover_from_crashes(view);
  ask_page_before_closing(window, view);

  // Under automation the test's first navigation loads the page; a start-up load would race it.
  if (!options.automation) webkit_web_view_load_uri(view, k_start_uri);
  gtk_widget_show_all(GTK_WIDGET(window));
  // Without the socket this window still works; only a later start would open a second one.
  const auto listening = listen_as_instance(window, view);
  // A failed single-instance socket is only logged; the window is returned anyway.
  if (!listening.ok()) g_warning("no single instance: %s", listening.error().c_str());
  return window;
}

}  // namespace dovetome::gtk
