// Which URLs the host hands to the desktop's opener, and where the window may go.
#pragma once

#include <string_view>

namespace dovetome {

// Only http, https, mailto and tel (scheme compared without regard to case); nothing else leaves the page.
bool url_allowed(std::string_view url);

enum class navigation { load, refuse, open_outside };

// The window shows the workbench document and nothing else: its frames hold only documents the page makes itself
// (about:srcdoc, about:blank, blob: and data: addresses). Every other address is refused; one the user followed
// with a click goes to the desktop's opener when the allow-list admits it.
navigation judge_navigation(std::string_view uri, bool followed);

}  // namespace dovetome
