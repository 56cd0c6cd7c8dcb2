// One instance per profile: the first start listens on a socket named after its data folder; a later start
// hands its files to it and ends, and the first window comes forward and opens them.
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <utility>

#include "core/page_json.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

// An abstract socket: no file to go stale after a crash, no limit from the length of the profile's path.
// The name carries the user and the profile folder, so each profile has its own instance.
GSocketAddress* instance_address() {
  gchar* profile = g_build_filename(g_get_user_data_dir(), DOVETOME_APP_ID, nullptr);
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, profile, -1);
  gchar* name = g_strdup_printf("dovetome-%u-%s", unsigned(getuid()), digest);
  GSocketAddress* address = g_unix_socket_address_new_with_type(name, -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
  g_free(name);
  g_free(digest);
  g_free(profile);
  return address;
}

struct listener {
  GtkWindow* window;
  WebKitWebView* view;
};

// A later start sends one line: the JSON list of its files.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* self = static_cast<listener*>(data);
  GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
  if (peer) g_object_unref(peer);
  if (!same_user) return TRUE;
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  gchar* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
  g_object_unref(in);
  const json files = json::parse(line ? line : "[]", nullptr, false);
  g_free(line);
  std::vector<std::string> paths;
  if (files.is_array())
    for (const auto& f : files)
      if (f.is_string()) paths.push_back(f.get<std::string>());
  gtk_window_present(self->window);
  if (paths.empty()) return TRUE;
  open_at_start(std::move(paths));
  webkit_web_view_evaluate_javascript(self->view, "window.App && App.openStartFiles()", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return TRUE;
}

}  // namespace

bool hand_to_running_instance(const std::vector<std::string>& files) {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = instance_address();
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection) return false;
  json list = json::array();
  for (const auto& file : files) list.push_back(file);
  const std::string line = list.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), line.data(), line.size(), nullptr,
                            nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return true;
}

result<none> listen_as_instance(GtkWindow* window, WebKitWebView* view) {
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = instance_address();
  GError* error = nullptr;
  const gboolean bound = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!bound) {
    failure out{error ? error->message : "the instance socket could not be opened"};
    g_clear_error(&error);
    g_object_unref(service);
    return out;
  }
  // Lives as long as the process.
  auto* self = new listener{window, view};
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), self);
  g_socket_service_start(service);
  return none{};
}

}  // namespace dovetome::gtk
