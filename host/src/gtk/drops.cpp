// The drop bridge's native half: keeps the local paths of a file drag over the view for take_drop.
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// GTK emits drag-leave right before drag-drop, so a leave only ends the drag if no drop follows soon.
constexpr guint k_leave_grace_ms = 200;

struct drop_state {
  WebKitWebView* view = nullptr;
  std::vector<std::string> paths;
  guint leave_timer = 0;
};

drop_state& state() {
  static drop_state s;
  return s;
}

void run_script(const char* script) {
  webkit_web_view_evaluate_javascript(state().view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void cancel_leave_timer() {
  if (state().leave_timer) g_source_remove(state().leave_timer);
  state().leave_timer = 0;
}

// Emission hooks run before WebKit's own handlers, which stay in place for text and link drags.
gboolean on_data_received(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 5 || g_value_get_object(&values[0]) != state().view) return TRUE;
  auto* selection = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
  gchar** uris = selection ? gtk_selection_data_get_uris(selection) : nullptr;
  std::vector<std::string> paths;
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Links and images dragged inside the page have no local path and never start the bridge.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (paths.empty()) return TRUE;
  cancel_leave_timer();
  state().paths = std::move(paths);
  run_script("window.__HOST_DND__ && window.__HOST_DND__.begin()");
  return TRUE;
}

gboolean on_leave(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  if (g_value_get_object(&values[0]) != state().view || state().paths.empty()) return TRUE;
  cancel_leave_timer();
  state().leave_timer = g_timeout_add(
      k_leave_grace_ms,
      [](gpointer) -> gboolean {
        state().leave_timer = 0;
        state().paths.clear();
        run_script("window.__HOST_DND__ && window.__HOST_DND__.end()");
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return TRUE;
}

gboolean on_drop(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  if (g_value_get_object(&values[0]) == state().view) cancel_leave_timer();
  return TRUE;
}

void hook(const char* signal, GSignalEmissionHook callback) {
  g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, callback, nullptr, nullptr);
}

}  // namespace

void install_drop_bridge(WebKitWebView* view) {
  state().view = view;
  hook("drag-data-received", on_data_received);
  hook("drag-leave", on_leave);
  hook("drag-drop", on_drop);
}

std::vector<std::string> take_dropped_paths() {
  cancel_leave_timer();
  return std::exchange(state().paths, {});
}

}  // namespace dovetome::gtk
