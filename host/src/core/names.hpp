// File names chosen by the host (downloads and printed PDFs never replace an existing file), and paths
// the page names back.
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

// Paths handed to the page: one whose bytes are not UTF-8 reaches it with U+FFFD for each bad byte and is
// remembered, so that a file command naming it back reaches the file on disk during this run.
std::string hand_out_path(const std::string& disk);
std::string disk_path(const std::string& shown);

// A PDF file name from a print title: folder separators and control characters replaced, ".pdf" added.
std::string pdf_name(std::string_view title);

}  // namespace dovetome
