// Presets the print operation the page starts: its paper, zero margins, "Print to File" as PDF.
#include <optional>

#include "core/names.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

std::optional<print_request>& next_print() {
  static std::optional<print_request> request;
  return request;
}

GtkPrintSettings* settings_for(const print_request& request) {
  return pdf_file_settings(
      unique_path(user_folder(G_USER_DIRECTORY_DOCUMENTS), pdf_name(request.title),
                  [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); }));
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  if (auto& request = next_print()) {
    GtkPrintSettings* settings = settings_for(*request);
    GtkPageSetup* setup = paper_setup(request->width_mm, request->height_mm);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    request.reset();
  }
  // Only the default handler prints the frame that called print(); handling it here would print the main page.
  return FALSE;
}

}  // namespace

// The page's @page size and margins are ignored by this webview, so the host sets them.
GtkPageSetup* paper_setup(double width_mm, double height_mm) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new_custom("dovetome-paper", "Dovetome", width_mm, height_mm, GTK_UNIT_MM);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  // Setting the paper resets the margins to the paper's defaults, so zero them afterwards.
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  gtk_paper_size_free(paper);
  return setup;
}

GtkPrintSettings* pdf_file_settings(const std::string& path) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  // A full output URI is required: a folder plus base name leaves the dialog's file field empty.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  return settings;
}

void route_printing(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr); }

void preset_next_print(const print_request& request) { next_print() = request; }

}  // namespace dovetome::gtk
