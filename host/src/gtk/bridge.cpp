// The page bridge: one script message handler with replies, and the scripts injected into every page.
#include <memory>

#include "core/assets.hpp"
#include "gtk/front.hpp"

namespace dovetome::gtk {
namespace {

constexpr const char* k_handler = "dovetome";
// The handler is registered in a script world of its own: no page script of any frame sees it, and the only
// script injected into that world (the relay) is injected into the workbench document alone.
constexpr const char* k_world = "dovetome-host";

// One pending answer to the page. If nothing answered it (a lost dialog), it rejects on destruction,
// so the page's promise always settles.
class page_reply {
 public:
  page_reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context))) {}
  ~page_reply() {
    if (!m_sent) send(failure{"the host dropped this call"});
    webkit_script_message_reply_unref(m_reply);
    g_object_unref(m_context);
  }
  page_reply(const page_reply&) = delete;
  page_reply& operator=(const page_reply&) = delete;

  void send(const result<json>& outcome) {
    if (m_sent) return;
    m_sent = true;
    if (!outcome.ok()) return webkit_script_message_reply_return_error_message(m_reply, outcome.error().c_str());
    // JSON crosses as text, so U+0000 inside strings survives (it is escaped as \u0000).
    JSCValue* value = jsc_value_new_from_json(m_context, page_json(outcome.value()).c_str());
    webkit_script_message_reply_return_value(m_reply, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
  bool m_sent = false;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto pending = std::make_shared<page_reply>(reply, jsc_value_get_context(message));
  try {
    char* text = jsc_value_to_json(message, 0);
    const json call = json::parse(text ? text : "null");
    g_free(text);
    const auto cmd = call.is_object() ? call.find("cmd") : call.end();
    if (cmd == call.end() || !cmd->is_string()) {
      pending->send(failure{"a call names no command"});
      return TRUE;
    }
    dispatch(*static_cast<desktop*>(data), cmd->get<std::string>(), call.value("args", json::object()),
             [pending](result<json> outcome) { pending->send(outcome); });
  } catch (const std::exception& e) {
    pending->send(failure{std::string("the call could not be read: ") + e.what()});
  }
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const char* path, const char* world = nullptr) {
  const embedded_file* file = find_file(host_resources, path);
  g_assert(file != nullptr);
  const auto source = decompress(*file);
  g_assert(source.ok());
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.value().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.value().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void send_page_event(WebKitWebView* view, const char* name, const json& detail) {
  const std::string script =
      "window.dispatchEvent(new CustomEvent(" + page_json(json(name)) + ", { detail: " + page_json(detail) + " }))";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

WebKitUserContentManager* make_bridge(desktop& host) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_handler, k_world);
  g_signal_connect(manager, "script-message-with-reply-received::dovetome", G_CALLBACK(on_message), &host);
  add_script(manager, "/js/relay.js", k_world);
  for (const char* script : {"/js/bridge.js", "/js/links.js", "/js/drop.js"}) add_script(manager, script);
  return manager;
}

}  // namespace dovetome::gtk
