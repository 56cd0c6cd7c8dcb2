// Base64, UTF-8 validation, percent-decoding, the page JSON encoder and the URL allow-list.
#include "core/encoding.hpp"

#include <gtest/gtest.h>

#include "core/page_json.hpp"
#include "core/urls.hpp"

namespace dovetome {
namespace {

using namespace std::string_literals;

// Leftover input of one or two bytes is padded with "=". For example, "f" is 0x66 = 01100110:
// 011001 is 25 ('Z'), then 10 filled out with zeros is 100000, which is 32 ('g'), then "==".
TEST(Encoding, Base64) {
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\0"s, "AA=="},
      {"\xff\xfe\xfd"s, "//79"},
      {"\xfb\xff"s, "+/8="},
      {"中文", "5Lit5paH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(base64_encode(c.bytes), c.encoded);
  }
  // 3000 bytes encode to 4000 characters; the output must be one unbroken line with no line breaks
  // inserted at any width.
  EXPECT_EQ(base64_encode(std::string(3000, 'x')).find('\n'), std::string::npos);
}

// Besides plain garbage, the cases cover overlong forms, surrogates, code points above U+10FFFF,
// truncated sequences and five-byte leads, all rejected. U+0000 and a BOM are accepted.
TEST(Encoding, Utf8) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii with CRLF", "a\r\nb\n", true},
      {"U+0000 inside", "a\0b"s, true},
      {"BOM, Chinese, emoji", "\xef\xbb\xbf中文 😀", true},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"GBK 中文", "\xd6\xd0\xce\xc4", false},
      {"lone continuation", "\x80", false},
      {"truncated sequence", "\xe4\xb8", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_utf8(c.bytes), c.valid);
  }
}

// Each byte that cannot start or continue a valid sequence becomes its own U+FFFD (EF BF BD). For
// example, the two-byte truncated tail "\xe4\xb8" gives two marks, not one.
TEST(Encoding, BadBytesShownAsReplacementCharacters) {
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"valid text stays", "报告 😀.md", "报告 😀.md"},
      {"U+0000 stays", "a\0b"s, "a\0b"s},
      {"Latin-1 byte", "caf\xe9.md", "caf\xef\xbf\xbd.md"},
      {"GBK name, one mark per byte", "\xd6\xd0.md", "\xef\xbf\xbd\xef\xbf\xbd.md"},
      {"truncated sequence at the end", "a\xe4\xb8", "a\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.bytes), c.shown);
    // Whatever the input, the repaired text must itself pass is_utf8.
    EXPECT_TRUE(is_utf8(valid_utf8(c.bytes)));
  }
}

// A "%" not followed by two hex digits is kept as is. "%E4%B8%AD" becomes the three bytes E4 B8
// AD, which is the UTF-8 form of 中.
TEST(Encoding, PercentDecode) {
  EXPECT_EQ(percent_decode("/assets/%E4%B8%AD.png"), "/assets/中.png");
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(PageJson, SafeAsScript) {
  const struct {
    const char* name;
    json value;
    const char* text;
  } cases[] = {
      {"quotes and backslash", "say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"control characters", "a\nb\tc\x01", R"("a\nb\tc\u0001")"},
      {"NUL kept", "a\0b"s, R"("a\u0000b")"},
      {"line separators", "x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"injection attempt", "\"); alert(1); (\"", R"("\"); alert(1); (\"")"},
      {"script end tag", "</script>", R"("</script>")"},
      {"invalid UTF-8 replaced", "a\xffz", "\"a\xef\xbf\xbdz\""},
      {"record", json{{"path", "/tmp/报告.md"}, {"n", 1}}, R"({"n":1,"path":"/tmp/报告.md"})"},
      {"null", json(nullptr), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_json(c.value), c.text);
  }
}

// The scheme is matched case-insensitively. Among these cases only http, https, mailto and tel
// pass, and each of them needs something after the colon: a leading space, a missing scheme or
// "https:" alone are refused.
TEST(Urls, AllowList) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://dovetome.example/", true},
      {"HTTP://example.com", true},
      {"mailto:help@dovetome.example", true},
      {"tel:+861234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"dovetome://app/index.html", false},
      {" https://example.com", false},
      {"https:", false},
      {"example.com", false},
      {"", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_allowed(c.url), c.allowed);
  }
}

// The app's own index.html loads with or without query and fragment, and so do about:srcdoc,
// about:blank and blob: URIs. Any other app path is refused, including "index.htmlx", so the match
// is not a prefix match. Allowed outside URLs give open_outside only when `followed` is true and
// are refused otherwise.
TEST(Urls, Navigation) {
  const struct {
    const char* uri;
    bool followed;
    navigation verdict;
  } cases[] = {
      {"dovetome://app/index.html", false, navigation::load},
      {"dovetome://app/index.html?view=html#top", true, navigation::load},
      {"about:srcdoc", false, navigation::load},
      {"about:blank", false, navigation::load},
      {"blob:dovetome://app/0f1e", true, navigation::load},
      {"dovetome://app/other.md", true, navigation::refuse},
      {"dovetome://app/docs/guide.md", true, navigation::refuse},
      {"dovetome://app/index.htmlx", true, navigation::refuse},
      {"dovetome://app/", true, navigation::refuse},
      {"dovetome://app/nav-form?q=1", false, navigation::refuse},
      {"file:///etc/passwd", true, navigation::refuse},
      {"javascript:alert(1)", true, navigation::refuse},
      {"https://dovetome.example/", true, navigation::open_outside},
      {"https://dovetome.example/", false, navigation::refuse},
      {"mailto:help@dovetome.example", true, navigation::open_outside},
      {"tel:+861234", true, navigation::open_outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(judge_navigation(c.uri, c.followed), c.verdict);
  }
}

}  // namespace
}  // namespace dovetome
