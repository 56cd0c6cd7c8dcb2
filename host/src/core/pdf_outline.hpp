// Bookmarks and document information added to a finished PDF (libqpdf; no GTK).
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

namespace dovetome {

struct pdf_heading {
  int level;  // 1 for h1 .. 3 for h3; a deeper level nests under the nearest shallower heading before it
  std::string title;
  int page;  // 1-based page of the written PDF
};

struct pdf_details {
  std::string title;
  std::string creator;
  std::vector<pdf_heading> headings;
};

// Reads the PDF at `in` and writes it to `out` with an open outline of `headings` (none when empty) and
// Title/Creator in its document information. A page past the last points at the last page.
result<none> write_pdf_details(const std::string& in, const std::string& out, const pdf_details& details);

}  // namespace dovetome
