// Byte-level encodings the bridge needs: Base64, UTF-8 validation, percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace dovetome {

// RFC 4648 standard alphabet with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// True for well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF); U+0000 is allowed.
bool is_utf8(std::string_view bytes);

// The bytes with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// Decodes %XX escapes; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

}  // namespace dovetome
