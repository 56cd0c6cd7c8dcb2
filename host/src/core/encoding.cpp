// Base64, UTF-8 validation and percent-decoding over raw bytes (embedded NULs are ordinary bytes).
#include "core/encoding.hpp"

#include <cstdint>

namespace dovetome {

std::string base64_encode(std::string_view bytes) {
  static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // This is the exact output size: each started group of three bytes gives four characters, so 5
  // bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Bytes are widened through uint8_t so that a char above 0x7f is not sign-extended into the
    // upper bits.
    const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += k_alphabet[n >> 18 & 63];
    out += k_alphabet[n >> 12 & 63];
    out += k_alphabet[n >> 6 & 63];
    out += k_alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two leftover bytes are zero-padded to a full group: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  if (rest > 0) {
    const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += k_alphabet[n >> 18 & 63];
    out += k_alphabet[n >> 12 & 63];
    out += rest == 2 ? k_alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte there does not start one.
std::size_t sequence_at(std::string_view bytes, std::size_t i) {
  const uint8_t lead = uint8_t(bytes[i]);
  if (lead < 0x80) return 1;
  std::size_t length;
  uint32_t code;
  uint32_t minimum;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, code = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    // Continuation bytes 0x80..0xbf and the bytes 0xf8..0xff cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the input is rejected rather than read past the end.
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const uint8_t next = uint8_t(bytes[i + k]);
    if ((next & 0xc0) != 0x80) return 0;
    code = code << 6 | (next & 0x3f);
  }
  // E.g. C0 80 decodes to 0, which is below its minimum of 0x80, and ED A0 80 decodes to 0xD800, a
  // surrogate; both are rejected, while E2 82 AC decodes to 0x20AC and is accepted.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0, n; i < bytes.size(); i += n)
    if ((n = sequence_at(bytes, i)) == 0) return false;
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i);
    out += n ? bytes.substr(i, n) : std::string_view("\xef\xbf\xbd");
    // A rejected position advances one byte and yields one U+FFFD, so a cut-short sequence E2 82
    // at the end becomes two replacement characters.
    i += n ? n : 1;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the percent: "%41" gives "A", while "%4" at the end or
    // "%zg" stays as written. The decoded byte is not rescanned, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) << 4 | hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace dovetome
