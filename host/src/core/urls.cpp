// The opener's scheme allow-list, read with the RFC 3986 scheme grammar.
#include "core/urls.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace dovetome {

bool url_allowed(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::array<std::string_view, 4> k_allowed{"http", "https", "mailto", "tel"};
  if (std::find(k_allowed.begin(), k_allowed.end(), scheme) == k_allowed.end()) return false;
  // A bare "http:" or "https:" names no place to open.
  const auto rest = url.substr(colon + 1);
  return !rest.empty() && rest.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

namespace {

constexpr std::string_view k_workbench = "dovetome://app/index.html";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The workbench document with any query or fragment: other paths of the page's scheme would load a page whose
// relative scripts resolve elsewhere, or the fallback page without its scripts.
bool is_workbench(std::string_view uri) {
  if (!starts_with(uri, k_workbench)) return false;
  const auto rest = uri.substr(k_workbench.size());
  return rest.empty() || rest[0] == '?' || rest[0] == '#';
}

}  // namespace

navigation judge_navigation(std::string_view uri, bool followed) {
  if (is_workbench(uri) || starts_with(uri, "about:") || starts_with(uri, "blob:") || starts_with(uri, "data:"))
    return navigation::load;
  return followed && url_allowed(uri) ? navigation::open_outside : navigation::refuse;
}

}  // namespace dovetome
