// The three file commands against real files in a fresh temporary folder.
#include "core/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dovetome {
namespace {

using namespace std::string_literals;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dovetome-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }

  void write_bytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string bytes_of(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string m_dir;
};

TEST_F(Files, SaveThenReadGivesTheSameText) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"mixed Chinese with CRLF and LF", "# 标题\r\n第一行\n第二行 😀\r\n"},
      {"BOM kept", "\xef\xbb\xbfline1\r\nline2"},
      {"U+0000 inside", "a\0b\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_text_file(path("doc.md"), c.text).ok());
    EXPECT_EQ(bytes_of("doc.md"), c.text);
    const auto back = read_text_file(path("doc.md"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), c.text);
  }
}

TEST_F(Files, SaveTruncatesALongerFile) {
  write_bytes("doc.md", "a much longer old text");
  ASSERT_TRUE(save_text_file(path("doc.md"), "new").ok());
  EXPECT_EQ(bytes_of("doc.md"), "new");
}

TEST_F(Files, Base64OfSmallFiles) {
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xd6\xd0\0"s, "1tAA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    write_bytes("bin", c.bytes);
    const auto encoded = read_file_base64(path("bin"));
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_EQ(encoded.value(), c.encoded);
  }
}

TEST_F(Files, Failures) {
  write_bytes("gbk.txt", "\xd6\xd0\xce\xc4");
  const struct {
    const char* name;
    result<std::string> outcome;
    std::string error;
  } cases[] = {
      {"GBK text", read_text_file(path("gbk.txt")), "stream did not contain valid UTF-8"},
      {"missing file", read_text_file(path("none.md")), "No such file or directory (os error 2)"},
      {"missing file as Base64", read_file_base64(path("none.png")), "No such file or directory (os error 2)"},
      {"folder", read_text_file(m_dir), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.outcome.ok());
    EXPECT_EQ(c.outcome.error(), c.error);
  }
}

TEST_F(Files, SaveIntoMissingFolderCreatesNothing) {
  const auto saved = save_text_file(path("no/such/doc.md"), "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
  EXPECT_NE(access(path("no").c_str(), F_OK), 0);
}

TEST(OsErrors, TextCarriesTheCode) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace dovetome
