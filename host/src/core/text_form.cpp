// Text put back into the form its file was read in: line ends, encoding through iconv, byte-order mark.
#include "core/text_form.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dovetome {
namespace {

struct text_line {
  std::string_view text;
  std::string_view end;  // "", "\n", "\r\n" or "\r"
};

std::vector<text_line> lines_of(std::string_view text) {
  std::vector<text_line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    const std::size_t end_length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    lines.push_back({text.substr(start, i - start), text.substr(i, end_length)});
    i += end_length - 1;
    start = i + 1;
  }
  lines.push_back({text.substr(start), {}});
  return lines;
}

std::string_view end_text(line_end end) {
  switch (end) {
    case line_end::crlf:
      return "\r\n";
    case line_end::cr:
      return "\r";
    case line_end::lf:
      break;
  }
  return "\n";
}

// The page's reader names encodings as browsers do; where iconv knows the same table under another name (or the
// browser's table is the larger Windows one), that name is used.
std::string iconv_name(const std::string& encoding) {
  static const std::array<std::pair<const char*, const char*>, 4> k_names{{
      {"big5", "BIG5-HKSCS"},
      {"shift_jis", "CP932"},
      {"euc-kr", "CP949"},
      {"x-mac-cyrillic", "MAC-CYRILLIC"},
  }};
  for (const auto& [page, iconv] : k_names)
    if (encoding == page) return iconv;
  std::string name = encoding;
  for (auto& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool is_utf8_name(const std::string& encoding) { return encoding == "utf-8"; }

// A name as browsers give them; anything else (iconv's "//" suffixes among them) names no encoding of a file.
bool is_encoding_name(const std::string& name) {
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
  });
}

std::string_view bom_of(const std::string& encoding) {
  if (encoding == "utf-8") return "\xef\xbb\xbf";
  if (encoding == "utf-16le") return "\xff\xfe";
  if (encoding == "utf-16be") return "\xfe\xff";
  return {};
}

// Converts all of `in`; on a character the target cannot hold (or bytes the source does not allow) answers
// nothing and sets `stop` to the offset in `in` where it is.
std::optional<std::string> convert(std::string_view in, const std::string& to, const std::string& from,
                                   std::size_t& stop, bool& known) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  known = cd != iconv_t(-1);
  if (!known) return std::nullopt;
  std::string out(in.size() * 2 + 16, '\0');
  char* in_at = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  std::size_t written = 0;
  // Runs iconv until it has taken all it was given, growing the output as it fills; a final call without input
  // flushes the shift state of stateful encodings (ISO-2022-JP).
  auto run = [&](bool flush) {
    for (;;) {
      char* out_at = out.data() + written;
      std::size_t out_left = out.size() - written;
      const std::size_t done =
          flush ? ::iconv(cd, nullptr, nullptr, &out_at, &out_left) : ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
      const int error = errno;
      written = std::size_t(out_at - out.data());
      if (done != std::size_t(-1)) return true;
      if (error != E2BIG) return false;
      out.resize(out.size() * 2);
    }
  };
  const bool converted = run(false) && run(true);
  ::iconv_close(cd);
  if (!converted) {
    stop = std::size_t(in_at - in.data());
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

// Where the UTF-8 `text` cannot be written: the line and column of `offset`, and the character there.
unwritable place_of(std::string_view text, std::size_t offset) {
  unwritable place{1, 1, {}};
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80 && c != '\r') {
      ++place.column;
    }
  }
  std::size_t end = offset + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
  place.character = std::string(text.substr(offset, end - offset));
  return place;
}

// The present file's text as UTF-8, or nothing when it does not read in the form.
std::optional<std::string> previous_text(std::string_view bytes, const text_form& form) {
  const std::string_view mark = bom_of(form.encoding);
  if (form.bom && !mark.empty() && bytes.substr(0, mark.size()) == mark) bytes.remove_prefix(mark.size());
  if (is_utf8_name(form.encoding)) return std::string(bytes);
  std::size_t stop = 0;
  bool known = false;
  return convert(bytes, "UTF-8", iconv_name(form.encoding), stop, known);
}

// The text's lines with the line end each is written with: the previous file's own for a line it still has (the
// same lines in the same order, matched from both ends and then in turn through the middle), the form's otherwise.
std::string with_line_ends(std::string_view text, const text_form& form, const std::vector<text_line>& previous) {
  const auto lines = lines_of(text);
  std::vector<std::string_view> ends(lines.size(), end_text(form.eol));
  const std::size_t n = lines.size(), m = previous.size();
  std::size_t head = 0;
  while (head < n && head < m && lines[head].text == previous[head].text) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && lines[n - 1 - tail].text == previous[m - 1 - tail].text) ++tail;
  auto lend = [&](std::size_t line, std::size_t from) {
    if (!previous[from].end.empty()) ends[line] = previous[from].end;
  };
  for (std::size_t i = 0; i < head; ++i) lend(i, i);
  for (std::size_t i = 0; i < tail; ++i) lend(n - 1 - i, m - 1 - i);
  std::unordered_map<std::string_view, std::vector<std::size_t>> places;
  for (std::size_t j = m - tail; j-- > head;) places[previous[j].text].push_back(j);
  std::size_t after = head;
  for (std::size_t i = head; i < n - tail; ++i) {
    auto found = places.find(lines[i].text);
    if (found == places.end()) continue;
    auto& at = found->second;  // in falling order, so the earliest place is at the back
    while (!at.empty() && at.back() < after) at.pop_back();
    if (at.empty()) continue;
    lend(i, at.back());
    after = at.back() + 1;
    at.pop_back();
  }
  std::string out;
  out.reserve(text.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    out += lines[i].text;
    if (!lines[i].end.empty()) out += ends[i];
  }
  return out;
}

}  // namespace

result<text_form> read_text_form(const json& value) {
  auto wrong = [](const char* field, const char* kind) {
    return failure{"argument `form." + std::string(field) + "` of command `save_text_file` must be " + kind};
  };
  text_form form;
  if (value.is_null()) return form;
  if (!value.is_object()) return failure{"argument `form` of command `save_text_file` must be an object"};
  const auto encoding = value.find("encoding");
  if (encoding == value.end() || !encoding->is_string() || !is_encoding_name(encoding->get<std::string>()))
    return wrong("encoding", "the name of an encoding");
  form.encoding = encoding->get<std::string>();
  for (auto& c : form.encoding) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* flag : {"bom", "mixed"}) {
    const auto it = value.find(flag);
    if (it == value.end()) continue;
    if (!it->is_boolean()) return wrong(flag, "true or false");
    (std::string(flag) == "bom" ? form.bom : form.mixed) = it->get<bool>();
  }
  const auto eol = value.find("eol");
  if (eol != value.end()) {
    const std::string name = eol->is_string() ? eol->get<std::string>() : "";
    if (name == "lf")
      form.eol = line_end::lf;
    else if (name == "crlf")
      form.eol = line_end::crlf;
    else if (name == "cr")
      form.eol = line_end::cr;
    else
      return wrong("eol", "\"lf\", \"crlf\" or \"cr\"");
  }
  return form;
}

encoded_text encode_text(std::string_view text, const text_form& form, std::string_view previous) {
  std::vector<text_line> before;
  std::optional<std::string> old;
  if (form.mixed && !previous.empty() && (old = previous_text(previous, form))) before = lines_of(*old);
  const std::string lined = with_line_ends(text, form, before);
  encoded_text out;
  std::string_view mark = form.bom ? bom_of(form.encoding) : std::string_view();
  out.bytes.assign(mark.data(), mark.size());
  if (is_utf8_name(form.encoding)) {
    out.bytes += lined;
    return out;
  }
  std::size_t stop = 0;
  bool known = false;
  auto converted = convert(lined, iconv_name(form.encoding), "UTF-8", stop, known);
  if (!converted) {
    out.bytes.clear();
    out.refused = known ? place_of(lined, stop) : unwritable{};
    return out;
  }
  out.bytes += *converted;
  return out;
}

}  // namespace dovetome
