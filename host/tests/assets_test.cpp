// Lookup order, content types and the Brotli round trip of the embedded page table.
#include "core/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace dovetome {
namespace {

// A one-byte array, since C++ allows no array of length zero; every entry below points at it with
// size 0, so only the paths take part in lookup.
const unsigned char k_empty[] = {0};
// The entries give each lookup rule a rival: /a.css sits beside /a.css.html, and /both.html sits
// beside /both/index.html.
const embedded_file k_files[] = {
    {"/index.html", k_empty, 0, 0},      {"/plain.html", k_empty, 0, 0}, {"/sub/index.html", k_empty, 0, 0},
    {"/a.css", k_empty, 0, 0},           {"/a.css.html", k_empty, 0, 0}, {"/both.html", k_empty, 0, 0},
    {"/both/index.html", k_empty, 0, 0},
};
const embedded_table k_table{k_files, std::size(k_files)};

// Traced from the cases: the exact path is tried first, then path + ".html", then path +
// "/index.html". Anything else, the empty request included, falls back to /index.html. A missing
// leading slash or an extra trailing slash is tolerated.
TEST(Assets, LookupOrder) {
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/a.css", "/a.css"},  // the path itself wins over path + ".html"
      {"/plain", "/plain.html"},
      {"/both", "/both.html"},  // path + ".html" wins over path + "/index.html"
      {"/sub", "/sub/index.html"},
      {"/sub/", "/sub/index.html"},
      {"/nope/missing.txt", "/index.html"},
      {"", "/index.html"},
      {"plain", "/plain.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const embedded_file* file = resolve_request(k_table, c.request);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->path, c.served);
  }
}

TEST(Assets, NothingWithoutIndex) {
  // k_files + 1 with count 1 holds only /plain.html, so with no /index.html to fall back on, an
  // unknown path finds nothing.
  const embedded_table no_index{k_files + 1, 1};
  EXPECT_EQ(resolve_request(no_index, "/missing"), nullptr);
}

// Extensions match in any letter case. Text types carry a UTF-8 charset and binary ones carry
// none. A path with no extension, a dot file, or a dot only in a folder name is octet-stream.
TEST(Assets, ContentTypes) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/css/style.css", "text/css; charset=utf-8"},
      {"/assets/js/app.js", "text/javascript; charset=utf-8"},
      {"/README.MD", "text/markdown; charset=utf-8"},
      {"/icon.svg", "image/svg+xml; charset=utf-8"},
      {"/assets/img/wecom-qr.png", "image/png"},
      {"/photo.JPG", "image/jpeg"},
      {"/font.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type(c.path), c.type);
  }
  // media_type gives the bare type, and an empty string for a name it does not know.
  EXPECT_EQ(media_type("notes.TXT"), "text/plain");
  EXPECT_EQ(media_type("Makefile"), "");
}

TEST(Assets, EveryPageFileRoundTrips) {
  namespace fs = std::filesystem;
  std::size_t on_disk = 0;
  // Walks the page folder on disk and requires each file to be embedded under its relative path,
  // written with forward slashes and a leading slash.
  for (const auto& entry : fs::recursive_directory_iterator(UI_ROOT)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    const std::string key = "/" + fs::relative(entry.path(), UI_ROOT).generic_string();
    SCOPED_TRACE(key);
    const embedded_file* file = find_file(ui_assets, key);
    ASSERT_NE(file, nullptr);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto bytes = decompress(*file);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    // Compared as a flag: a failing row is named by its trace, and page files are too long to print.
    EXPECT_TRUE(bytes.value() == expected) << "embedded bytes differ from the file; rebuild after page edits";
    // Text shrinks; fonts and pictures arrive compressed already and may grow by a few bytes.
    if (expected.size() > 1024 && content_type(key).find("charset") != std::string::npos) {
      EXPECT_LT(file->size, expected.size());
    }
  }
  // With every disk file found above, equal counts mean the table holds no entry that lacks a file
  // on disk.
  EXPECT_EQ(ui_assets.count, on_disk);
}

TEST(Assets, DamagedDataIsAnError) {
  const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
  const embedded_file bad{"/bad.js", junk, sizeof junk, 10};
  const auto bytes = decompress(bad);
  ASSERT_FALSE(bytes.ok());
  // The error names the file's path, so a bad entry can be found from the message alone.
  EXPECT_EQ(bytes.error(), "embedded file /bad.js is damaged");
}

}  // namespace
}  // namespace dovetome
