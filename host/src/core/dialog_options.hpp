// The page's options for the native open and save dialogs, checked and turned into file patterns.
#pragma once

#include <string>
#include <vector>

#include "core/page_json.hpp"
#include "core/result.hpp"

namespace dovetome {

struct file_filter {
  std::string name;
  std::vector<std::string> patterns;  // glob patterns that match the extensions in any letter case
};

struct dialog_options {
  std::string title;
  std::string default_path;
  bool multiple = false;
  bool directory = false;
  std::vector<file_filter> filters;
};

// "md" -> "*.[mM][dD]"; "*" -> "*". Glob characters inside an extension match only themselves.
std::string extension_pattern(const std::string& extension);

// Reads the `options` record of `command`; a wrongly typed field is named in the error.
result<dialog_options> read_dialog_options(const json& options, const std::string& command);

}  // namespace dovetome
