// Reading the dialog options record and building case-insensitive filter patterns.
#include "core/dialog_options.hpp"

#include <cctype>

namespace dovetome {
namespace {

// Names the field as `options.<field>`, e.g. "argument `options.title` of command `dialog_save`
// must be a string".
failure wrong_field(const std::string& field, const std::string& command, const char* kind) {
  return failure{"argument `options." + field + "` of command `" + command + "` must be " + kind};
}

}  // namespace

std::string extension_pattern(const std::string& extension) {
  std::string ext = extension;
  // One leading dot is dropped, so ".md" and "md" give the same pattern; "", ".", "*" and ".*" all
  // become the match-all "*".
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext.empty() || ext == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : ext) {
    // Each letter becomes a two-letter class, so "Md" gives "*.[mM][dD]", which matches "NOTES.MD"
    // as well as "notes.md".
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += char(std::tolower(c));
      pattern += char(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += char(c);
      pattern += ']';
    } else {
      pattern += char(c);
    }
  }
  return pattern;
}

result<dialog_options> read_dialog_options(const json& options, const std::string& command) {
  dialog_options out;
  // A null options value means all defaults: no title or path, a single file, not a directory, and
  // no filters.
  if (options.is_null()) return out;
  if (!options.is_object()) return failure{"argument `options` of command `" + command + "` must be an object"};
  for (const char* field : {"title", "defaultPath"}) {
    const auto it = options.find(field);
    // Absent and null fields both keep their defaults.
    if (it == options.end() || it->is_null()) continue;
    if (!it->is_string()) return wrong_field(field, command, "a string");
    (std::string(field) == "title" ? out.title : out.default_path) = it->get<std::string>();
  }
  for (const char* field : {"multiple", "directory"}) {
    const auto it = options.find(field);
    if (it == options.end() || it->is_null()) continue;
    if (!it->is_boolean()) return wrong_field(field, command, "true or false");
    (std::string(field) == "multiple" ? out.multiple : out.directory) = it->get<bool>();
  }
  const auto filters = options.find("filters");
  if (filters == options.end() || filters->is_null()) return out;
  if (!filters->is_array()) return wrong_field("filters", command, "a list");
  for (const auto& entry : *filters) {
    const auto name = entry.is_object() ? entry.find("name") : entry.end();
    const auto extensions = entry.is_object() ? entry.find("extensions") : entry.end();
    // One malformed entry fails the whole read; an entry with an empty extensions list gives a
    // filter with no patterns.
    if (name == entry.end() || !name->is_string() || extensions == entry.end() || !extensions->is_array())
      return wrong_field("filters", command, "a list of {name, extensions} records");
    file_filter filter{name->get<std::string>(), {}};
    for (const auto& ext : *extensions) {
      if (!ext.is_string()) return wrong_field("filters", command, "a list of {name, extensions} records");
      filter.patterns.push_back(extension_pattern(ext.get<std::string>()));
    }
    out.filters.push_back(std::move(filter));
  }
  return out;
}

}  // namespace dovetome
