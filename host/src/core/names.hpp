// File names chosen by the host: downloads and printed PDFs never replace an existing file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dovetome {

// The last component of a name that may carry "/" or "\" folders; "文档" when nothing is left.
std::string base_name(std::string_view suggested);

// "<folder>/<name>", or the first free "<stem> (N)<ext>" when taken() says the name is in use.
std::string unique_path(const std::string& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& taken);

// A PDF file name from a print title: folder separators and control characters replaced, ".pdf" added.
std::string pdf_name(std::string_view title);

}  // namespace dovetome
