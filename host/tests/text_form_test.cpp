// Text put back into the form its file was read in: encodings, byte-order marks and line ends.
#include "core/text_form.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dovetome {
namespace {

using namespace std::string_literals;

// mixed defaults to false, so only the mixed line end cases pass it.
text_form form_of(const char* encoding, bool bom, line_end eol, bool mixed = false) {
  return {encoding, bom, eol, mixed};
}

// A text written in a form, with the file's present bytes, and the bytes that come out.
struct encoding_case {
  const char* name;
  text_form form;
  std::string text;
  // The file's current bytes; only a form marked mixed draws on them.
  std::string previous;
  std::string bytes;
};

// Every case has to encode without a refusal and give exactly the expected bytes.
void expect_encoded(const std::vector<encoding_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = encode_text(c.text, c.form, c.previous);
    EXPECT_FALSE(out.refused.has_value());
    EXPECT_EQ(out.bytes, c.bytes);
  }
}

// A default text_form writes UTF-8 with LF unchanged. Every break in the text, whether CRLF, CR or
// LF, becomes the form's line end. The byte-order mark comes first and stays even for empty text,
// and a stateful encoding ends back in its initial state.
TEST(TextForm, EncodesLineEndsMarksAndEncodings) {
  expect_encoded({
      {"UTF-8 with LF as it is", {}, "a\nb", "", "a\nb"},
      {"CRLF", form_of("utf-8", false, line_end::crlf), "a\nb\n", "", "a\r\nb\r\n"},
      {"CR only", form_of("utf-8", false, line_end::cr), "a\nb", "", "a\rb"},
      {"any break of the text becomes the form's", form_of("utf-8", false, line_end::lf), "a\r\nb\rc\n", "",
       "a\nb\nc\n"},
      {"UTF-8 mark", form_of("utf-8", true, line_end::crlf), "中\n", "", "\xef\xbb\xbf\xe4\xb8\xad\r\n"},
      {"GBK", form_of("gbk", false, line_end::crlf), "中文\n", "", "\xd6\xd0\xce\xc4\r\n"},
      {"GBK euro sign in one byte", form_of("gbk", false, line_end::lf), "€", "", "\x80"},
      {"GB18030 four-byte emoji", form_of("gb18030", false, line_end::lf), "😀", "", "\x94\x39\xfc\x36"},
      {"UTF-16LE with its mark", form_of("utf-16le", true, line_end::lf), "中a\n", "",
       "\xff\xfe\x2d\x4e\x61\x00\x0a\x00"s},
      {"UTF-16BE with its mark and CRLF", form_of("utf-16be", true, line_end::crlf), "a\n", "",
       "\xfe\xff\x00\x61\x00\x0d\x00\x0a"s},
      {"a stateful encoding ends in its initial state", form_of("iso-2022-jp", false, line_end::lf), "日本", "",
       "\x1b\x24\x42\x46\x7c\x4b\x5c\x1b\x28\x42"},
      {"a page's Windows charset by its browser name", form_of("windows-1252", false, line_end::lf), "ü", "", "\xfc"},
      {"empty text keeps only the mark", form_of("utf-16le", true, line_end::crlf), "", "", "\xff\xfe"},
  });
}

// A file with several kinds of line end: the lines the text still has keep theirs, the others get the form's.
TEST(TextForm, MixedLineEndsStayWithTheirLines) {
  // previous uses all three kinds of line end, so a line's own end can be told apart from the
  // form's.
  const std::string previous = "one\r\ntwo\nthree\rfour\r\nfive\nsix";
  // Lines are matched against previous by content and order. In the edit case, the new "zero" and
  // the changed "THREE" take LF while "one" and "four" keep CRLF. In the moved case, "four" keeps
  // its CRLF but "one", now after it, takes the form's CR. previous is read in the form's encoding
  // and mark; when it is empty or does not decode, every line takes the form's end.
  expect_encoded({
      {"unchanged text gives the same bytes", form_of("utf-8", false, line_end::crlf, true),
       "one\ntwo\nthree\nfour\nfive\nsix", previous, previous},
      {"a line put in takes the form's line end", form_of("utf-8", false, line_end::crlf, true),
       "one\nnew\ntwo\nthree\nfour\nfive\nsix", previous, "one\r\nnew\r\ntwo\nthree\rfour\r\nfive\nsix"},
      {"edits at both ends and in the middle", form_of("utf-8", false, line_end::lf, true),
       "zero\none\ntwo\nTHREE\nfour\nfive\nsix\nseven\n", previous,
       "zero\none\r\ntwo\nTHREE\nfour\r\nfive\nsix\nseven\n"},
      {"lines moved out of order keep what they can", form_of("utf-8", false, line_end::cr, true), "four\none\ntwo",
       previous, "four\r\none\rtwo"},
      {"a file in a legacy encoding is read back in it", form_of("gbk", false, line_end::lf, true), "中\n文\n字",
       "\xd6\xd0\r\n\xce\xc4\r\xd7\xd6", "\xd6\xd0\r\n\xce\xc4\r\xd7\xd6"},
      {"UTF-16 with its mark", form_of("utf-16le", true, line_end::lf, true), "a\nb\nc",
       "\xff\xfe\x61\x00\x0d\x00\x0a\x00\x62\x00\x0a\x00\x63\x00"s,
       "\xff\xfe\x61\x00\x0d\x00\x0a\x00\x62\x00\x0a\x00\x63\x00"s},
      {"no file any more: the form's line end throughout", form_of("utf-8", false, line_end::crlf, true), "a\nb", "",
       "a\r\nb"},
      {"a file that does not read in the form lends nothing", form_of("utf-16le", false, line_end::crlf, true), "a\nb",
       "\x61", "\x61\x00\x0d\x00\x0a\x00\x62\x00"s},
  });
}

TEST(TextForm, TextTheEncodingCannotHoldIsRefusedWithItsPlace) {
  const struct {
    const char* name;
    text_form form;
    std::string text;
    std::size_t line;
    std::size_t column;
    std::string character;
  } cases[] = {
      {"an emoji in GBK", form_of("gbk", false, line_end::crlf), "第一行\n中文😀", 2, 3, "😀"},
      {"Chinese in a Western charset", form_of("windows-1252", false, line_end::crlf), "abc\r\n\rde中", 3, 3, "中"},
      {"an encoding the host does not know", form_of("x-no-such-set", false, line_end::lf), "a", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = encode_text(c.text, c.form, "");
    ASSERT_TRUE(out.refused.has_value());
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.refused->line, c.line);
    EXPECT_EQ(out.refused->column, c.column);
    EXPECT_EQ(out.refused->character, c.character);
  }
}

TEST(TextForm, ReadsThePagesRecord) {
  // A null record reads as the defaults, with utf-8 as the encoding.
  const auto none = read_text_form(json());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value().encoding, "utf-8");
  // The encoding name is stored lowercased.
  const auto full = read_text_form(json{{"encoding", "GBK"}, {"bom", false}, {"eol", "crlf"}, {"mixed", true}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().encoding, "gbk");
  EXPECT_EQ(full.value().eol, line_end::crlf);
  EXPECT_TRUE(full.value().mixed);

  const struct {
    json value;
    const char* error;
  } wrong[] = {
      {json::array(), "argument `form` of command `save_text_file` must be an object"},
      {json{{"bom", true}}, "argument `form.encoding` of command `save_text_file` must be the name of an encoding"},
      {json{{"encoding", "utf-8//TRANSLIT"}},
       "argument `form.encoding` of command `save_text_file` must be the name of an encoding"},
      {json{{"encoding", "utf-8"}, {"eol", "\r\n"}},
       "argument `form.eol` of command `save_text_file` must be \"lf\", \"crlf\" or \"cr\""},
      {json{{"encoding", "utf-8"}, {"mixed", "yes"}},
       "argument `form.mixed` of command `save_text_file` must be true or false"},
  };
  // Once a record is given, the encoding is required, and a name with a suffix such as //TRANSLIT
  // is refused. eol takes only the words lf, crlf or cr, never the characters themselves.
  for (const auto& c : wrong) {
    const auto read = read_text_form(c.value);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace dovetome
