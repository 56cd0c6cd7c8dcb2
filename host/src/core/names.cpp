// Download and print file names: base names, "(N)" de-duplication, titles made safe as names; handed-out paths.
#include "core/names.hpp"

#include <map>

#include "core/encoding.hpp"

namespace dovetome {
namespace {

const char* const k_fallback_name = "文档";

// A single map for the whole process, created on first use. It maps each shown path to its bytes
// on disk and gains an entry only through hand_out_path.
std::map<std::string, std::string>& handed_out() {
  static std::map<std::string, std::string> paths;
  return paths;
}

}  // namespace

std::string base_name(std::string_view suggested) {
  const auto cut = suggested.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? suggested : suggested.substr(cut + 1));
  // A name ending in a separator, such as "a/", leaves nothing after the cut. That case, "." and
  // ".." all become the fallback name.
  if (name.empty() || name == "." || name == "..") return k_fallback_name;
  return name;
}

std::string unique_path(const std::string& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& taken) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string candidate = prefix + name;
  const auto dot = name.find_last_of('.');
  // A dot at position 0 marks a hidden name, not an extension. So ".notes" becomes ".notes (1)",
  // "a.pdf" becomes "a (1).pdf", and "a.tar.gz" becomes "a.tar (1).gz".
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  // The plain name is tried first, then "(1)", "(2)" and so on, until taken() answers false.
  // taken() may act on each candidate as it tests it.
  for (int n = 1; taken(candidate); ++n) candidate = prefix + stem + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

std::string hand_out_path(const std::string& disk) {
  std::string shown = valid_utf8(disk);
  // Only paths that valid_utf8 changed are stored. If two disk paths show the same way, the later
  // one wins.
  if (shown != disk) handed_out()[shown] = disk;
  return shown;
}

std::string disk_path(const std::string& shown) {
  const auto it = handed_out().find(shown);
  // A path never handed out, or one that was already valid, comes back unchanged.
  return it == handed_out().end() ? shown : it->second;
}

std::string pdf_name(std::string_view title) {
  std::string name;
  for (unsigned char c : title) name += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : char(c);
  // Leading spaces and dots are dropped so the file is not hidden. A title of only spaces and dots
  // becomes the fallback name.
  const auto first = name.find_first_not_of(" .");
  name = first == std::string::npos ? k_fallback_name : name.substr(first);
  // The check is case-sensitive, so "a.PDF" becomes "a.PDF.pdf".
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) name += ".pdf";
  return name;
}

}  // namespace dovetome
