// Page downloads go to the user's download folder under their suggested name, never over a file.
#include <set>

#include "core/names.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// Destinations of downloads still running: a second download of the same name must not pick them.
std::set<std::string>& reserved() {
  static std::set<std::string> paths;
  return paths;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string path = unique_path(
      user_folder(G_USER_DIRECTORY_DOWNLOAD), base_name(suggested ? suggested : ""), [](const std::string& candidate) {
        return reserved().count(candidate) > 0 || g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS);
      });
  reserved().insert(path);
  g_object_set_data_full(G_OBJECT(download), "dovetome-path", g_strdup(path.c_str()), g_free);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_done(WebKitDownload* download, gpointer) {
  if (const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "dovetome-path")))
    reserved().erase(path);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  // "finished" follows and frees the name; the page learns nothing of a failed download, so log it.
  g_warning("download to %s failed: %s", webkit_download_get_destination(download),
            error ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_done), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

void route_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace dovetome::gtk
