// The image PDF: the print document, which draws its pages at the job's scale from the top left, is shown in an
// off-screen view one page of pictures high and wide; each page is scrolled into view and taken with WebKit's own
// snapshot, so the pictures are what the workbench's stage shows. One writer thread encodes each picture while the
// next page is taken, and after the last one writes the PDF to a part file in the download folder; the file takes
// the job's name (or the first free name beside it) at the end.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/page_pictures.hpp"
#include "core/picture_pdf.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

constexpr double k_points_per_mm = 72 / 25.4;
// Where each page of the print document starts, in CSS pixels from its top.
constexpr const char* k_page_tops =
    "JSON.stringify(Array.from(document.querySelectorAll('.pdf-page'),"
    "function (p) { return p.getBoundingClientRect().top + window.scrollY; }))";
// Snapshots handed to the writer and not yet written; each is some 14 MB, so the next page waits while they are many.
constexpr unsigned k_pages_in_writing = 2;

struct image_pdf {
  image_pdf_job job;
  reply_fn reply;
  WebKitWebView* page = nullptr;  // the workbench, told which page is under way
  WebKitWebView* view = nullptr;
  GCancellable* cancellable = nullptr;
  std::string folder;
  std::string part;
  // Only the writer touches the pictures while pages are in writing.
  std::unique_ptr<picture_pdf> pdf;
  GThreadPool* writer = nullptr;
  std::vector<double> tops;
  std::size_t next = 0;
  unsigned in_writing = 0;
  bool loaded = false;
  bool taking = false;               // a scroll or snapshot is under way
  std::atomic<bool> stopped{false};  // read by the writer
  std::optional<result<json>> outcome;
};

// A snapshot on its way through the writer, and what went wrong with it; after the last page the writer writes the
// file.
struct page_write {
  image_pdf* state;
  cairo_surface_t* snapshot;
  bool last;
  std::string error;
};

std::vector<image_pdf*>& running() {
  static std::vector<image_pdf*> jobs;
  return jobs;
}

void finish(image_pdf* state) {
  auto& jobs = running();
  jobs.erase(std::find(jobs.begin(), jobs.end(), state), jobs.end());
  // Idle by now; waits only for the thread to return from its last page.
  if (state->writer) g_thread_pool_free(state->writer, FALSE, TRUE);
  if (!state->part.empty()) ::unlink(state->part.c_str());
  state->reply(std::move(*state->outcome));
  close_offscreen(state->view);
  g_object_unref(state->page);
  g_object_unref(state->cancellable);
  delete state;
}

// Once nothing of an ended job is under way, it is answered and freed.
void settle(image_pdf* state) {
  if (!state->taking && state->in_writing == 0) finish(state);
}

// The first outcome stands; a step under way answers as cancelled and the writer skips the pages left.
void end(image_pdf* state, result<json> outcome) {
  if (!state->outcome) state->outcome = std::move(outcome);
  state->stopped = true;
  g_cancellable_cancel(state->cancellable);
  settle(state);
}

// A cancelled step ends the job with null, any other error with the error's text.
void fail(image_pdf* state, GError* error) {
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  result<json> outcome = cancelled ? result<json>(json(nullptr)) : result<json>(failure{error->message});
  g_error_free(error);
  end(state, std::move(outcome));
}

// Tells the workbench which page is being drawn, as its own drawing of the pages does.
void report_page(image_pdf* state) {
  send_page_event(state->page, "dovetome-image-pdf-page",
                  json{{"page", state->next + 1}, {"pages", state->tops.size()}});
}

// The written part file takes the job's name, never over an existing file.
result<json> publish(image_pdf* state) {
  const auto placed = publish_part_file(state->part, state->folder, state->job.name);
  state->part.clear();
  if (!placed.ok()) return failure{placed.error()};
  return json(placed.value());
}

// Lossy pictures are JPEG files encoded straight from the snapshot, which shows the page at its top left.
result<std::string> jpeg_of(cairo_surface_t* snapshot, int width, int height, int quality) {
  GdkPixbuf* pixels = gdk_pixbuf_get_from_surface(snapshot, 0, 0, width, height);
  if (!pixels) return failure{"the page picture could not be read"};
  gchar* bytes = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const std::string percent = std::to_string(quality);
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixels, &bytes, &size, "jpeg", &error, "quality", percent.c_str(), nullptr);
  g_object_unref(pixels);
  if (!saved) {
    failure out{error ? error->message : "the page picture could not be encoded"};
    g_clear_error(&error);
    return out;
  }
  std::string jpeg(bytes, size);
  g_free(bytes);
  return jpeg;
}

// Runs on the writer thread. The snapshot holds the whole view; the picture is exactly the page.
result<none> place_page(image_pdf& state, cairo_surface_t* snapshot) {
  const int width = picture_pixels(state.job.width_mm, state.job.scale);
  const int height = picture_pixels(state.job.height_mm, state.job.scale);
  if (!state.job.lossless) {
    const auto jpeg = jpeg_of(snapshot, width, height, state.job.jpeg_quality);
    if (!jpeg.ok()) return failure{jpeg.error()};
    return state.pdf->add_jpeg(width, height, jpeg.value());
  }
  const cairo_format_t format = cairo_image_surface_get_format(snapshot);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    return failure{"the page picture could not be read"};
  cairo_surface_flush(snapshot);
  return state.pdf->add_lossless(width, height,
                                 {cairo_image_surface_get_data(snapshot), cairo_image_surface_get_width(snapshot),
                                  cairo_image_surface_get_height(snapshot), cairo_image_surface_get_stride(snapshot),
                                  format == CAIRO_FORMAT_RGB24});
}

void scroll_to_next(image_pdf* state);

// The next page is taken while the writer has room for it; the file, which the writer wrote with the last page, is
// published once every page is through.
void carry_on(image_pdf* state) {
  if (state->taking) return;
  if (state->outcome) return settle(state);
  if (g_cancellable_is_cancelled(state->cancellable)) return end(state, json(nullptr));
  if (state->next < state->tops.size()) {
    if (state->in_writing < k_pages_in_writing) scroll_to_next(state);
    return;
  }
  if (state->in_writing == 0) end(state, publish(state));
}

// Back on the main thread, where WebKit made the snapshot and where it is let go.
gboolean on_written(gpointer data) {
  auto* written = static_cast<page_write*>(data);
  image_pdf* state = written->state;
  cairo_surface_destroy(written->snapshot);
  const std::string error = std::move(written->error);
  delete written;
  --state->in_writing;
  if (error.empty()) {
    carry_on(state);
  } else {
    end(state, failure{error});
  }
  return G_SOURCE_REMOVE;
}

// The writer thread's one task; pages come in the order they were taken.
void write_page(gpointer data, gpointer) {
  auto* written = static_cast<page_write*>(data);
  if (!written->state->stopped) {
    image_pdf& state = *written->state;
    auto placed = place_page(state, written->snapshot);
    if (placed.ok() && written->last) placed = state.pdf->write(state.part, state.job.title, state.job.creator);
    if (!placed.ok()) written->error = placed.error();
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, on_written, written, nullptr);
}

void on_snapshot(GObject* view, GAsyncResult* outcome, gpointer data) {
  auto* state = static_cast<image_pdf*>(data);
  state->taking = false;
  GError* error = nullptr;
  cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), outcome, &error);
  if (!snapshot) return fail(state, error);
  ++state->next;
  const bool last = state->next == state->tops.size();
  g_thread_pool_push(state->writer, new page_write{state, snapshot, last, {}}, nullptr);
  ++state->in_writing;
  carry_on(state);
}

void on_scrolled(GObject* view, GAsyncResult* outcome, gpointer data) {
  auto* state = static_cast<image_pdf*>(data);
  GError* error = nullptr;
  JSCValue* done = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error);
  if (!done) {
    state->taking = false;
    return fail(state, error);
  }
  g_object_unref(done);
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               state->cancellable, on_snapshot, state);
}

void scroll_to_next(image_pdf* state) {
  state->taking = true;
  report_page(state);
  const std::string script = "window.scrollTo(0," + std::to_string(state->tops[state->next]) + ")";
  webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, state->cancellable,
                                      on_scrolled, state);
}

void on_tops(GObject* view, GAsyncResult* outcome, gpointer data) {
  auto* state = static_cast<image_pdf*>(data);
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error);
  if (!answer) return fail(state, error);
  gchar* text = jsc_value_to_string(answer);
  g_object_unref(answer);
  for (const auto& top : json::parse(text)) state->tops.push_back(top.get<double>());
  g_free(text);
  if (state->tops.empty()) return end(state, failure{"the print document holds no page"});
  const double width = state->job.width_mm * k_points_per_mm, height = state->job.height_mm * k_points_per_mm;
  state->pdf = std::make_unique<picture_pdf>(width, height);
  // One thread of its own, so that the pages reach the file in the order they were taken and a page handed over
  // never waits for a thread to be made.
  state->writer = g_thread_pool_new(write_page, nullptr, 1, TRUE, &error);
  if (!state->writer) return fail(state, error);
  scroll_to_next(state);
}

}  // namespace

void export_image_pdf(WebKitWebView* page, const image_pdf_job& job, reply_fn reply) {
  const std::string folder = user_folder(G_USER_DIRECTORY_DOWNLOAD);
  const auto part = make_part_file(folder, job.name);
  if (!part.ok()) return reply(failure{part.error()});
  auto* state = new image_pdf;
  state->job = job;
  state->folder = folder;
  state->reply = std::move(reply);
  state->page = WEBKIT_WEB_VIEW(g_object_ref(page));
  state->cancellable = g_cancellable_new();
  state->part = part.value();
  // The document's own scripts stay off; the host's calls still run to find and scroll to its pages.
  WebKitSettings* settings = webkit_settings_new_with_settings("enable-javascript-markup", FALSE, nullptr);
  running().push_back(state);
  // One page of pictures fills the view.
  state->view =
      load_offscreen(webkit_web_view_get_context(page), settings, picture_pixels(job.width_mm, job.scale),
                     picture_pixels(job.height_mm, job.scale), job.html, false, [state](const std::string& error) {
                       state->loaded = true;
                       if (!error.empty()) return end(state, failure{error});
                       webkit_web_view_evaluate_javascript(state->view, k_page_tops, -1, nullptr, nullptr,
                                                           state->cancellable, on_tops, state);
                     });
  g_object_unref(settings);
}

void cancel_image_pdf() {
  // Copied, since ending a job takes it off the list.
  const std::vector<image_pdf*> jobs = running();
  for (auto* state : jobs) {
    // A step under way answers as cancelled, a job waiting for its writer ends at its next written page; a load is
    // stopped here, since a stopped load may never finish.
    g_cancellable_cancel(state->cancellable);
    if (state->loaded) continue;
    stop_offscreen(state->view);
    end(state, json(nullptr));
  }
}

}  // namespace dovetome::gtk
