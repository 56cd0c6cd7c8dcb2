// Lookup order, content types and Brotli decoding of the embedded page files.
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace dovetome {
namespace {

// One row of the extension table: the extension in lower case, the media type without parameters,
// and whether it is text, which content_type uses to decide on the UTF-8 charset.
struct type_row {
  std::string_view extension;
  std::string_view type;
  bool text;
};

constexpr std::array<type_row, 27> k_types{{
    {"html", "text/html", true},         {"htm", "text/html", true},        {"xhtml", "application/xhtml+xml", true},
    {"css", "text/css", true},           {"js", "text/javascript", true},   {"mjs", "text/javascript", true},
    {"json", "application/json", true},  {"map", "application/json", true}, {"md", "text/markdown", true},
    {"markdown", "text/markdown", true}, {"txt", "text/plain", true},       {"svg", "image/svg+xml", true},
    {"xml", "application/xml", true},    {"png", "image/png", false},       {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false},       {"gif", "image/gif", false},       {"webp", "image/webp", false},
    {"bmp", "image/bmp", false},         {"ico", "image/x-icon", false},    {"avif", "image/avif", false},
    {"woff", "font/woff", false},        {"woff2", "font/woff2", false},    {"ttf", "font/ttf", false},
    {"otf", "font/otf", false},          {"pdf", "application/pdf", false}, {"wasm", "application/wasm", false},
}};

// Only the last path segment is searched, so a dot in a folder name never counts. A name with no
// dot, or whose only dot comes first such as ".hidden", has no type, and "Photo.JPG" matches the
// "jpg" row after lower-casing.
const type_row* type_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string ext(name.substr(dot + 1));
  // The lambda takes unsigned char because std::tolower is undefined for negative char values,
  // which bytes above 0x7f give where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& row : k_types)
    if (row.extension == ext) return &row;
  return nullptr;
}

}  // namespace

const embedded_file* find_file(const embedded_table& table, std::string_view path) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (path == table.files[i].path) return &table.files[i];
  return nullptr;
}

const embedded_file* resolve_request(const embedded_table& table, std::string_view path) {
  std::string base(path);
  // A path without a leading slash gets one, so "app.js" and "/app.js" find the same entry; an
  // empty path becomes "/".
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  // Trailing slashes are stripped from the folder form so "/docs/" tries "/docs/index.html" rather
  // than "/docs//index.html"; "/" strips to nothing and its folder candidate is "/index.html".
  std::string folder = base;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string candidates[] = {base, base + ".html", folder + "/index.html", "/index.html"};
  for (const auto& candidate : candidates)
    if (const auto* file = find_file(table, candidate)) return file;
  return nullptr;
}

result<std::string> decompress(const embedded_file& file) {
  // The buffer is sized to the recorded raw size up front; the decoder writes into it in one call
  // and reports in `size` how much it produced.
  std::string out(file.raw_size, '\0');
  std::size_t size = out.size();
  const auto status = BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  // A decode error, or output of any length other than the recorded one, counts as damage, so
  // truncated content is never returned.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.raw_size)
    return failure{std::string("embedded file ") + file.path + " is damaged"};
  return out;
}

std::string_view media_type(std::string_view path) {
  const auto* row = type_of(path);
  return row ? row->type : std::string_view();
}

std::string content_type(std::string_view path) {
  const auto* row = type_of(path);
  if (!row) return "application/octet-stream";
  std::string type(row->type);
  return row->text ? type + "; charset=utf-8" : type;
}

}  // namespace dovetome
