// The form a text file was read in (encoding, byte-order mark, line ends) and the page's text put back into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/page_json.hpp"
#include "core/result.hpp"

namespace dovetome {

enum class line_end { lf, crlf, cr };

struct text_form {
  std::string encoding = "utf-8";  // the name the page's reader gives it ("gbk", "utf-16le", "shift_jis"…)
  bool bom = false;                // a byte-order mark starts the file (UTF-8 and UTF-16 only)
  line_end eol = line_end::lf;     // the line end of the file, the most frequent one when it had several
  bool mixed = false;              // it had several: the lines the text still has keep their own
};

// The first character of a text that the form's encoding cannot hold; an encoding the host does not know has
// line 0 and no character.
struct unwritable {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // in characters, from 1
  std::string character;
};

struct encoded_text {
  std::string bytes;
  std::optional<unwritable> refused;  // set instead of bytes when the text cannot be written in the form
};

// Reads the page's `form` record ({ encoding, bom, eol: "lf" | "crlf" | "cr", mixed }); a wrong field is named.
result<text_form> read_text_form(const json& value);

// The bytes of the UTF-8 `text` in `form`: each line break of the text (LF, CRLF or CR) becomes the form's line end,
// then the text is encoded and the byte-order mark put in front. With `mixed`, `previous` (the file's present bytes,
// in the same form) lends its own line end to every line of the text it still has, in the same order.
encoded_text encode_text(std::string_view text, const text_form& form, std::string_view previous);

}  // namespace dovetome
