// Serves the embedded page files to the view on the private scheme dovetome://app/.
#include <libsoup/soup.h>

#include "core/assets.hpp"
#include "core/encoding.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = percent_decode(webkit_uri_scheme_request_get_path(request));
  const embedded_file* file = resolve_request(ui_assets, path);
  if (!file) return finish_with_error(request, "the workbench page is not embedded in this build");
  auto bytes = decompress(*file);
  if (!bytes.ok()) return finish_with_error(request, bytes.error());

  const std::string type = content_type(file->path);
  auto* owned = new std::string(std::move(bytes.value()));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Without explicit headers fetch() reports no Content-Type even though the type is set.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  // Registered with no security flags on purpose: as "local" the origin loses same-origin fetch,
  // XHR, cssRules and blob fetches, which the page needs; it is a secure context as it stands.
  webkit_web_context_register_uri_scheme(context, k_scheme, serve, nullptr, nullptr);
}

}  // namespace dovetome::gtk
