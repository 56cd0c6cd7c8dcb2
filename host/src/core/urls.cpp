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

}  // namespace dovetome
