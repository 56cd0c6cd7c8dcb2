// What every print operation of the host is given: the document's paper, zero margins, "Print to File" as PDF.
#include "gtk/front.hpp"

namespace dovetome::gtk {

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

}  // namespace dovetome::gtk
