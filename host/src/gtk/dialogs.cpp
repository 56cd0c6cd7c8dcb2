// Native open/save dialogs answered asynchronously, and non-blocking alert/confirm for the page.
#include <memory>

#include "core/names.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// Carries the reply across the asynchronous dialog; show_file_dialog allocates it and on_response
// takes ownership and frees it.
struct pending_dialog {
  reply_fn reply;
  bool save;
  bool multiple;
};

// Answers a JSON array of paths; with multiple off it stops after the first file, so the array has
// at most one entry.
json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  json paths = json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.push_back(hand_out_path(static_cast<char*>(item->data)));
    if (!multiple) break;
  }
  g_slist_free_full(files, g_free);
  return paths;
}

// Any response but accept, such as cancel or a closed dialog, answers null. A save answers one
// path, an open answers the array, and a thrown exception becomes a failure. The dialog is
// released only after the reply.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owning the pending reply here frees it on every path out, including the catch.
  std::unique_ptr<pending_dialog> pending(static_cast<pending_dialog*>(data));
  try {
    if (response != GTK_RESPONSE_ACCEPT) {
      pending->reply(json(nullptr));
    } else {
      json paths = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
      // An accepted dialog with no file still answers null rather than an empty array.
      if (paths.empty())
        pending->reply(json(nullptr));
      else
        pending->reply(pending->save ? paths[0] : paths);
    }
  } catch (const std::exception& e) {
    pending->reply(failure{std::string("dialog answer could not be read: ") + e.what()});
  }
  g_object_unref(dialog);
}

// Each file_filter becomes one named GTK filter holding all its glob patterns.
void add_filters(GtkFileChooser* chooser, const std::vector<file_filter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An absolute default path opens its folder; its last part (or a plain name) becomes the proposed name.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (path.empty()) return;
  if (!g_path_is_absolute(path.c_str())) {
    if (save) gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  // An existing folder only opens there and proposes no name.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // For example, "/home/u/book.pdf" opens "/home/u" and, for a save, proposes "book.pdf".
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  gtk_file_chooser_set_current_folder(chooser, folder);
  if (save) gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompts and other script dialogs return FALSE, so WebKit handles them itself.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  // Shown without waiting: the page goes on at once, and an unanswered confirm counts as "no".
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* message =
      gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(message), "Dovetome");
  // Any button or close of the message destroys it.
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  return TRUE;
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const dialog_options& options, bool save, reply_fn reply) {
  // Save wins over the directory option, which only turns an open into a folder picker.
  const auto action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title falls back to a built-in save or open title.
  const char* title = options.title.empty() ? (save ? "保存文件" : "打开文件") : options.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Several files can only be picked when opening.
  gtk_file_chooser_set_select_multiple(chooser, !save && options.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, save);
  // multiple is stored exactly as set on the chooser, so chosen_paths matches what the user could
  // pick.
  auto* pending = new pending_dialog{std::move(reply), save, !save && options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  // Returns at once; the reply comes later from on_response.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void route_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace dovetome::gtk
