// Which URLs the host hands to the desktop's opener.
#pragma once

#include <string_view>

namespace dovetome {

// Only http, https, mailto and tel (scheme compared without regard to case); nothing else leaves the page.
bool url_allowed(std::string_view url);

}  // namespace dovetome
