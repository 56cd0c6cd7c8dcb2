// The desktop the commands reach: dialogs, the URL opener, printing, the PDF exports and the drop in progress.
#include <utility>

#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// The single desktop the commands use, built on first use; until bind_window runs, m_window is
// null, so nothing that reaches the view may run before then.
class gtk_desktop final : public desktop {
 public:
  void bind(GtkWindow* window) { m_window = window; }

  void save_dialog(const dialog_options& options, reply_fn reply) override {
    show_file_dialog(m_window, options, true, std::move(reply));
  }

  void open_dialog(const dialog_options& options, reply_fn reply) override {
    show_file_dialog(m_window, options, false, std::move(reply));
  }

  result<none> open_url(const std::string& url) override {
    // With no window bound yet, the URL still opens, on the default display.
    GdkDisplay* display = m_window ? gtk_widget_get_display(GTK_WIDGET(m_window)) : gdk_display_get_default();
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
    // The launch context is released whether or not the launch worked.
    g_object_unref(context);
    if (launched) return none{};
    // The GLib message is passed on when there is one, otherwise a fixed text.
    failure out{error ? error->message : "the URL could not be opened"};
    g_clear_error(&error);
    return out;
  }

  void system_print(const print_request& request, reply_fn reply) override {
    // Printing and both PDF exports all run in the web context of the main view, and progress
    // events go back to that same view.
    gtk::system_print(webkit_web_view_get_context(view()), m_window, request, progress(), std::move(reply));
  }

  void export_pdf(const pdf_job& job, reply_fn reply) override {
    gtk::export_pdf(webkit_web_view_get_context(view()), job, progress(), std::move(reply));
  }

  void export_image_pdf(const image_pdf_job& job, reply_fn reply) override {
    gtk::export_image_pdf(view(), job, std::move(reply));
  }

  // One cancel command stops both kinds of PDF export, whichever is running.
  void cancel_pdf_export() override {
    gtk::cancel_pdf_export();
    gtk::cancel_image_pdf();
  }

  void close_window() override { close_main_window(); }

  std::vector<std::string> dropped_paths() override { return take_dropped_paths(); }

  // std::exchange hands the start files out once; any later call gets an empty list.
  std::vector<std::string> start_files() override { return std::exchange(m_start_files, {}); }
  void set_start_files(std::vector<std::string> files) { m_start_files = std::move(files); }

 private:
  // The window's only child is taken to be the main web view.
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(m_window))); }
  // The page shows how far its PDF has come from `dovetome-pdf-progress` events: { step }.
  progress_fn progress() const {
    // The view is captured when progress() is called, so the callback keeps that page even if
    // asked later.
    return [page = view()](const char* step) { send_page_event(page, "dovetome-pdf-progress", json{{"step", step}}); };
  }

  GtkWindow* m_window = nullptr;
  std::vector<std::string> m_start_files;
};

gtk_desktop& instance() {
  static gtk_desktop host;
  return host;
}

}  // namespace

desktop& desktop_services() { return instance(); }

void bind_window(GtkWindow* window) { instance().bind(window); }

void open_at_start(std::vector<std::string> files) { instance().set_start_files(std::move(files)); }

std::string user_folder(GUserDirectory which) {
  const char* folder = g_get_user_special_dir(which);
  return folder && *folder ? folder : g_get_home_dir();
}

}  // namespace dovetome::gtk
