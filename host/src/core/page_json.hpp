// The one encoder for every value the host hands to the page, as a reply or inside injected script.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dovetome {

using json = nlohmann::json;

// JSON text that is also a safe JavaScript expression: invalid UTF-8 becomes U+FFFD and
// U+2028/U+2029 are escaped, so the text can be spliced into script source.
std::string page_json(const json& value);

}  // namespace dovetome
