// The three whole-file commands as plain functions with the operating system's error texts.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dovetome {

// "<system message> (os error N)" for an errno value.
std::string os_error_text(int code);

// Creates or truncates the file (its folder must exist) and writes every byte, retrying interrupted writes.
result<none> save_text_file(const std::string& path, std::string_view contents);

// The whole file; fails with "stream did not contain valid UTF-8" for other bytes. A BOM is kept.
result<std::string> read_text_file(const std::string& path);

result<std::string> read_file_base64(const std::string& path);

}  // namespace dovetome
