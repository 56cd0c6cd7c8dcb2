// The vector PDF: the print document is loaded in an off-screen view and printed with no dialog into a part
// file, which gets its outline and document information and only then takes the chosen name. The system print
// loads it the same way and shows the print dialog for it.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/files.hpp"
#include "core/names.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// Wide enough for the widest paper the page offers; the printed width comes from the paper, not the view.
constexpr int k_view_width = 1200;
constexpr int k_view_height = 1600;

struct pdf_export {
  pdf_job job;
  GtkWindow* asking = nullptr;  // the print dialog's parent, for the system print
  progress_fn progress;
  reply_fn reply;
  WebKitWebView* view = nullptr;
  std::string printed;  // the part file the print system writes, for the vector PDF
  std::string error;
  bool started = false;
  bool cancelled = false;
  bool made_file = false;  // the system print's file did not exist before
};

// The jobs under way; a cancel marks them all, since the page runs one at a time.
std::vector<pdf_export*>& running() {
  static std::vector<pdf_export*> jobs;
  return jobs;
}

// The view goes only after the signal that ended the job has returned.
void finish(pdf_export* state, result<json> outcome) {
  auto& jobs = running();
  jobs.erase(std::find(jobs.begin(), jobs.end(), state), jobs.end());
  if (!state->printed.empty()) ::unlink(state->printed.c_str());
  state->reply(std::move(outcome));
  close_offscreen(state->view);
  delete state;
}

// The printed file gets the outline and information in a second part file, which replaces the chosen file.
result<json> complete(const pdf_export& state) {
  const std::string folder = folder_of(state.job.path);
  const auto part = make_part_file(folder, name_of(state.job.path));
  if (!part.ok()) return failure{part.error()};
  const auto detailed = write_pdf_details(state.printed, part.value(), state.job.details);
  if (!detailed.ok()) {
    ::unlink(part.value().c_str());
    return failure{detailed.error()};
  }
  const auto placed = replace_with_part_file(part.value(), state.job.path);
  if (!placed.ok()) return failure{placed.error()};
  return json(state.job.path);
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<pdf_export*>(data)->error = error ? error->message : "printing failed";
}

// The file the system print wrote, when the dialog sent it to one.
std::string printed_file(WebKitPrintOperation* operation) {
  GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
  const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
  if (g_strcmp0(gtk_print_settings_get_printer(settings), "Print to File") != 0 || !uri) return {};
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  std::string file = path ? path : "";
  g_free(path);
  return file;
}

// Where the system print went: { path } of the file, or { printer }.
json destination(WebKitPrintOperation* operation) {
  const std::string file = printed_file(operation);
  if (!file.empty()) return json{{"path", file}};
  const char* printer = gtk_print_settings_get_printer(webkit_print_operation_get_print_settings(operation));
  return json{{"printer", printer ? printer : ""}};
}

// "finished" follows "failed" too; the file is complete once it is emitted.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* state = static_cast<pdf_export*>(data);
  const json went = state->asking ? destination(operation) : json();
  g_object_unref(operation);
  // A print under way cannot be stopped; a cancelled one is thrown away once it is done, unless a printer has it by
  // then, which the answer then says.
  if (state->cancelled && !went.contains("printer")) {
    if (state->made_file) ::unlink(went["path"].get_ref<const std::string&>().c_str());
    return finish(state, json(nullptr));
  }
  if (!state->error.empty()) return finish(state, failure{state->error});
  state->progress("printed");
  finish(state, state->asking ? result<json>(went) : complete(*state));
}

WebKitPrintOperation* print_operation(pdf_export* state, const std::string& file) {
  WebKitPrintOperation* operation = webkit_print_operation_new(state->view);
  GtkPrintSettings* settings = pdf_file_settings(file);
  GtkPageSetup* setup = paper_setup(state->job.width_mm, state->job.height_mm);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), state);
  return operation;
}

// Runs from the main loop, not inside the load's signal, since the dialog waits for the user in a loop of its own.
gboolean ask_and_print(gpointer data) {
  auto* state = static_cast<pdf_export*>(data);
  const std::string file = unique_path(user_folder(G_USER_DIRECTORY_DOCUMENTS), pdf_name(state->job.details.title),
                                       [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); });
  WebKitPrintOperation* operation = print_operation(state, file);
  if (webkit_print_operation_run_dialog(operation, state->asking) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_signal_handlers_disconnect_by_data(operation, state);
    g_object_unref(operation);
    finish(state, json(nullptr));
    return G_SOURCE_REMOVE;
  }
  const std::string chosen = printed_file(operation);
  state->made_file = !chosen.empty() && (chosen == file || !g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS));
  state->progress("printing");
  return G_SOURCE_REMOVE;
}

void print_loaded(pdf_export* state) {
  if (state->asking) {
    g_idle_add(ask_and_print, state);
    return;
  }
  webkit_print_operation_print(print_operation(state, state->printed));
  state->progress("printing");
}

void load_and_print(WebKitWebContext* context, pdf_export* state) {
  // The printed document runs no script and reaches no bridge: a view of its own, scripts off.
  WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript", FALSE, nullptr);
  running().push_back(state);
  state->view = load_offscreen(context, settings, k_view_width, k_view_height, state->job.html, true,
                               [state](const std::string& error) {
                                 state->started = true;
                                 if (!error.empty()) return finish(state, failure{error});
                                 print_loaded(state);
                               });
  g_object_unref(settings);
}

}  // namespace

void export_pdf(WebKitWebContext* context, const pdf_job& job, progress_fn progress, reply_fn reply) {
  const auto part = make_part_file(folder_of(job.path), name_of(job.path));
  if (!part.ok()) return reply(failure{part.error()});
  auto* state = new pdf_export;
  state->job = job;
  state->progress = std::move(progress);
  state->reply = std::move(reply);
  state->printed = part.value();
  load_and_print(context, state);
}

void system_print(WebKitWebContext* context, GtkWindow* parent, const print_request& request, progress_fn progress,
                  reply_fn reply) {
  auto* state = new pdf_export;
  state->job = {{}, request.html, request.width_mm, request.height_mm, {request.title, {}, {}}};
  state->asking = parent;
  state->progress = std::move(progress);
  state->reply = std::move(reply);
  load_and_print(context, state);
}

void cancel_pdf_export() {
  // Copied, since finishing a job takes it off the list.
  const std::vector<pdf_export*> jobs = running();
  for (auto* state : jobs) {
    state->cancelled = true;
    if (state->started) continue;  // a print under way ends in on_finished
    stop_offscreen(state->view);
    finish(state, json(nullptr));
  }
}

}  // namespace dovetome::gtk
