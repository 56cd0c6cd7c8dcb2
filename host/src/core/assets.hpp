// The embedded page files: lookup order, content types and decompression.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dovetome {

struct embedded_file {
  const char* path;           // "/" + the path below the embedded root
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;
  std::size_t raw_size;
};

struct embedded_table {
  const embedded_file* files;
  std::size_t count;
};

// Generated at build time: every file under ui/, and the host's own page scripts and icon.
extern const embedded_table ui_assets;
extern const embedded_table host_resources;

const embedded_file* find_file(const embedded_table& table, std::string_view path);

// Answers a request path with the first hit of: the path, path + ".html", path + "/index.html",
// "/index.html"; so any unknown path gets the workbench page. Null only if index.html is missing.
const embedded_file* resolve_request(const embedded_table& table, std::string_view path);

result<std::string> decompress(const embedded_file& file);

// Media type by extension, without parameters ("" when unknown); the drop bridge reports it as File.type.
std::string_view media_type(std::string_view path);

// Content-Type header for serving: text types carry "; charset=utf-8", unknown ones are octet streams.
std::string content_type(std::string_view path);

}  // namespace dovetome
