// The desktop seam: everything that touches GTK or WebKit is declared here and nowhere else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "core/commands.hpp"

namespace dovetome::gtk {

constexpr const char* k_scheme = "dovetome";
constexpr const char* k_start_uri = "dovetome://app/index.html";

struct start_options {
  bool automation = false;  // allow WebDriver to drive the view (end-to-end tests)
};

// app_window.cpp: builds the context, view and window; fails as a value before anything is shown.
result<GtkWindow*> open_main_window(const start_options& options);

// scheme.cpp: serves the embedded page files on dovetome://app/.
void register_page_scheme(WebKitWebContext* context);

// bridge.cpp: the message handler and the scripts injected into every page.
WebKitUserContentManager* make_bridge(desktop& host);
// Tells the page in `view` something the host learnt unasked, as an event `name` on its window with `detail`.
void send_page_event(WebKitWebView* view, const char* name, const json& detail);

// desktop_services.cpp: the `desktop` the commands use, bound to the main window once it exists.
desktop& desktop_services();
void bind_window(GtkWindow* window);
// Files named on the command line, which the page takes once it has started.
void open_at_start(std::vector<std::string> files);
// A folder of the user (downloads, documents), or the home folder when none is configured.
std::string user_folder(GUserDirectory which);

// dialogs.cpp: native open/save dialogs, modal to `parent`, answered from their response signal.
void show_file_dialog(GtkWindow* parent, const dialog_options& options, bool save, reply_fn reply);
// Non-blocking stand-ins for the page's alert and confirm.
void route_script_dialogs(WebKitWebView* view);

// downloads.cpp: page downloads land in the download folder and never replace a file.
void route_downloads(WebKitWebContext* context);

// printing.cpp: presets of the print operations.
// Paper of the given size with zero margins (the webview ignores the document's @page rule).
GtkPageSetup* paper_setup(double width_mm, double height_mm);
// "Print to File" as PDF at `path`.
GtkPrintSettings* pdf_file_settings(const std::string& path);

// offscreen.cpp: `html` loaded in a view of `context` with `settings`, `width` x `height` pixels, in a window never
// shown on the screen; `loaded` is called once the load ends, with why it failed or an empty text. A document
// `only_printed` lays out nothing on the screen, so printing lays it out once.
WebKitWebView* load_offscreen(WebKitWebContext* context, WebKitSettings* settings, int width, int height,
                              const std::string& html, bool only_printed,
                              std::function<void(const std::string&)> loaded);
// Stops the load, if under way; `loaded` is not called any more.
void stop_offscreen(WebKitWebView* view);
// The view and its window go once the signal or callback under way has returned.
void close_offscreen(WebKitWebView* view);

// pdf_export.cpp: prints a document in an off-screen view of `context` straight into a PDF file; `progress`
// hears each step it reaches ("printing", then "printed" once every page is in the file).
using progress_fn = std::function<void(const char* step)>;
void export_pdf(WebKitWebContext* context, const pdf_job& job, progress_fn progress, reply_fn reply);
// The same document shown first in the print dialog, modal to `parent`, preset to a new PDF file in the documents
// folder; answers where the print went.
void system_print(WebKitWebContext* context, GtkWindow* parent, const print_request& request, progress_fn progress,
                  reply_fn reply);
void cancel_pdf_export();

// image_pdf.cpp: writes each page of a document as a picture WebKit takes of it into a PDF file; `page` (the
// workbench) hears which page is under way.
void export_image_pdf(WebKitWebView* page, const image_pdf_job& job, reply_fn reply);
void cancel_image_pdf();

// instance.cpp: one instance per profile. A later start hands its files to the first and ends (true when
// one answered); the first listens for them once its window exists.
bool hand_to_running_instance(const std::vector<std::string>& files);
result<none> listen_as_instance(GtkWindow* window, WebKitWebView* view);

// closing.cpp: closing the window asks the page first; it closes on the page's close_window, or when the page
// does not answer within a few seconds.
void ask_page_before_closing(GtkWindow* window, WebKitWebView* view);
void close_main_window();

// recovery.cpp: a web process that ends unasked is replaced by a fresh load of the workbench.
void recover_from_crashes(WebKitWebView* view);

// drops.cpp: reads native file drops and lets the injected script replay them with real files.
void install_drop_bridge(WebKitWebView* view);
std::vector<std::string> take_dropped_paths();

}  // namespace dovetome::gtk
