// The page's command table: name -> argument check -> handler, each call answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/dialog_options.hpp"
#include "core/page_json.hpp"
#include "core/pdf_outline.hpp"
#include "core/result.hpp"

namespace dovetome {

using reply_fn = std::function<void(result<json>)>;

// A print document for the system print dialog.
struct print_request {
  std::string html;
  double width_mm;
  double height_mm;
  std::string title;
};

// A print document to write as a PDF at `path`, with its outline and document information.
struct pdf_job {
  std::string path;
  std::string html;
  double width_mm;
  double height_mm;
  pdf_details details;
};

// A print document to write as an image PDF named `name` into the download folder: each of its pages one
// picture on the paper.
struct image_pdf_job {
  std::string name;
  std::string html;
  double width_mm;
  double height_mm;
  double scale;  // device pixels per CSS pixel of the pictures
  std::string title;
  std::string creator;
  bool lossless;
  int jpeg_quality;  // 1..100, for pictures that are not lossless
};

// What the commands need from the desktop; the GTK front implements it, tests stand in for it.
class desktop {
 public:
  virtual ~desktop() = default;
  // Answers the chosen path, or null when cancelled.
  virtual void save_dialog(const dialog_options& options, reply_fn reply) = 0;
  // Answers a list of chosen paths, or null when cancelled.
  virtual void open_dialog(const dialog_options& options, reply_fn reply) = 0;
  // Called only with an allowed URL.
  virtual result<none> open_url(const std::string& url) = 0;
  // Shows the print dialog for the request's document, preset to its paper and to a new PDF file in the documents
  // folder, and prints it; answers { path } or { printer } once printed, null when the dialog or the job is
  // cancelled, or a failure.
  virtual void system_print(const print_request& request, reply_fn reply) = 0;
  // Prints the job's document off-screen into a PDF; answers the written path, or null when cancelled, or a
  // failure; nothing is left but the finished file.
  virtual void export_pdf(const pdf_job& job, reply_fn reply) = 0;
  // Writes each page of the job's document as a picture into a PDF beside the downloads, never over a file;
  // answers the written path, or null when cancelled, or a failure; nothing is left but the finished file.
  virtual void export_image_pdf(const image_pdf_job& job, reply_fn reply) = 0;
  // Stops the PDF being written, if any: it answers null and leaves no file.
  virtual void cancel_pdf_export() = 0;
  // Local paths of the drop in progress (empty when there is none).
  virtual std::vector<std::string> dropped_paths() = 0;
  // Absolute paths of the files named on the command line, handed over once (empty afterwards).
  virtual std::vector<std::string> start_files() = 0;
  // The page agreed to close: the window goes once the call is answered.
  virtual void close_window() = 0;
};

// Runs `command` with `args`; `reply` is called exactly once, also for unknown commands, bad
// arguments and handlers that throw. Nothing is touched before the arguments are checked.
void dispatch(desktop& host, const std::string& command, const json& args, const reply_fn& reply);

}  // namespace dovetome
