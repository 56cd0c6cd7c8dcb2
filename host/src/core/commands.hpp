// The page's command table: name -> argument check -> handler, each call answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/dialog_options.hpp"
#include "core/page_json.hpp"
#include "core/result.hpp"

namespace dovetome {

using reply_fn = std::function<void(result<json>)>;

struct print_request {
  double width_mm;
  double height_mm;
  std::string title;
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
  virtual void prepare_print(const print_request& request) = 0;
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
