// The vector PDF: the print document is loaded in an off-screen view and printed with no dialog into a part
// file, which gets its outline and document information and only then takes the chosen name.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/files.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// Wide enough for the widest paper the page offers; the printed width comes from the paper, not the view.
constexpr int k_view_width = 1200;
constexpr int k_view_height = 1600;

struct pdf_export {
  pdf_job job;
  progress_fn progress;
  reply_fn reply;
  WebKitWebView* view = nullptr;
  std::string printed;  // the part file the print system writes
  std::string error;
  bool started = false;
  bool cancelled = false;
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

// "finished" follows "failed" too; the file is complete once it is emitted.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
  auto* state = static_cast<pdf_export*>(data);
  g_object_unref(operation);
  // A print under way cannot be stopped; a cancelled one is thrown away once it is done.
  if (state->cancelled) return finish(state, json(nullptr));
  if (!state->error.empty()) return finish(state, failure{state->error});
  state->progress("printed");
  finish(state, complete(*state));
}

void print_loaded(pdf_export* state) {
  WebKitPrintOperation* operation = webkit_print_operation_new(state->view);
  GtkPrintSettings* settings = pdf_file_settings(state->printed);
  GtkPageSetup* setup = paper_setup(state->job.width_mm, state->job.height_mm);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), state);
  webkit_print_operation_print(operation);
  state->progress("printing");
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
  // The printed document runs no script and reaches no bridge: a view of its own, scripts off.
  WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript", FALSE, nullptr);
  running().push_back(state);
  state->view =
      load_offscreen(context, settings, k_view_width, k_view_height, job.html, true, [state](const std::string& error) {
        state->started = true;
        if (!error.empty()) return finish(state, failure{error});
        print_loaded(state);
      });
  g_object_unref(settings);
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
