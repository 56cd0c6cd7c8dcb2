// Page downloads go to the user's download folder under their suggested name, never over a file, and the
// page is told where each one went or why it could not be written.
#include <unistd.h>

#include "core/files.hpp"
#include "core/names.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// One download: written into a part file, renamed to a free name only once it is complete.
struct download_job {
  std::string url;
  std::string folder;
  std::string name;
  std::string part;
  std::string error;
  bool told = false;
};

download_job& job_of(WebKitDownload* download) {
  return *static_cast<download_job*>(g_object_get_data(G_OBJECT(download), "dovetome-job"));
}

// The page learns every outcome as a `dovetome-download` event: { url, name, path } or { url, name, error }.
void tell_page(WebKitDownload* download, json detail) {
  download_job& job = job_of(download);
  if (job.told) return;
  job.told = true;
  detail["url"] = job.url;
  detail["name"] = job.name;
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return g_warning("download %s: %s", job.name.c_str(), page_json(detail).c_str());
  send_page_event(view, "dovetome-download", detail);
}

void tell_failure(WebKitDownload* download, const std::string& reason) {
  download_job& job = job_of(download);
  tell_page(download, json{{"error", reason}, {"folder", job.folder}});
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  download_job& job = job_of(download);
  job.folder = user_folder(G_USER_DIRECTORY_DOWNLOAD);
  job.name = base_name(suggested ? suggested : "");
  const auto part = make_part_file(job.folder, job.name);
  if (!part.ok()) {
    tell_failure(download, part.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  job.part = part.value();
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, job.part.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  job_of(download).error = error ? error->message : "unknown error";
}

void on_download_done(WebKitDownload* download, gpointer) {
  download_job& job = job_of(download);
  if (job.part.empty()) return tell_failure(download, job.error);
  if (!job.error.empty()) {
    ::unlink(job.part.c_str());
    return tell_failure(download, job.error);
  }
  const auto placed = publish_part_file(job.part, job.folder, job.name);
  if (!placed.ok()) return tell_failure(download, placed.error());
  tell_page(download, json{{"path", placed.value()}});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* job = new download_job;
  job->url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  g_object_set_data_full(G_OBJECT(download), "dovetome-job", job,
                         [](gpointer data) { delete static_cast<download_job*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_done), nullptr);
}

}  // namespace

void route_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace dovetome::gtk
