// Builds the outline tree from a flat heading list and writes it, with Title and Creator, through libqpdf.
#include "core/pdf_outline.hpp"

#include <algorithm>
#include <exception>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf_info.hpp"

namespace dovetome {
namespace {

// Only the root has a null heading. Each heading pointer points into the caller's list, which must
// outlive the tree.
struct outline_node {
  const pdf_heading* heading = nullptr;
  std::vector<outline_node> kids;
};

// Each heading nests under the nearest earlier heading of a smaller level, so h1 → h3 puts the h3 under the h1.
outline_node tree_of(const std::vector<pdf_heading>& headings) {
  outline_node root;
  // The stack is the path from the root to the newest node. The pop loop removes the previous
  // sibling before its vector grows, so no pointer into a reallocated vector stays on the stack.
  // For levels 1, 3, 2, the h3 goes under the h1. The h2 then pops the h3 (3 ≥ 2) and also goes
  // under the h1.
  std::vector<outline_node*> open{&root};
  for (const auto& heading : headings) {
    while (open.size() > 1 && open.back()->heading->level >= heading.level) open.pop_back();
    open.back()->kids.push_back({&heading, {}});
    open.push_back(&open.back()->kids.back());
  }
  return root;
}

// Counts every item below the node, because every item is open. A root whose one h1 has two kids
// counts 3.
int open_count(const outline_node& node) {
  int count = 0;
  for (const auto& kid : node.kids) count += 1 + open_count(kid);
  return count;
}

// Writes the kids of `node` under `parent` (all open) and links them as a list.
void add_kids(QPDF& pdf, const outline_node& node, QPDFObjectHandle parent,
              const std::vector<QPDFObjectHandle>& pages) {
  std::vector<QPDFObjectHandle> items;
  for (const auto& kid : node.kids) {
    // Page 0 or below points at the first page; past the end points at the last. The caller makes
    // sure the page list is not empty.
    const int index = std::clamp(kid.heading->page, 1, static_cast<int>(pages.size())) - 1;
    auto item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(kid.heading->title));
    item.replaceKey("/Parent", parent);
    // With /XYZ and three nulls, the viewer keeps its current left, top and zoom.
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[index], QPDFObjectHandle::newName("/XYZ"),
                                                         QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull(),
                                                         QPDFObjectHandle::newNull()}));
    // Children are written depth first, so recursion goes as deep as the headings nest.
    add_kids(pdf, kid, item, pages);
    items.push_back(item);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
    if (i + 1 < items.size()) items[i].replaceKey("/Next", items[i + 1]);
  }
  if (items.empty()) return;
  parent.replaceKey("/First", items.front());
  parent.replaceKey("/Last", items.back());
  // A positive /Count tells viewers that the items are shown open.
  parent.replaceKey("/Count", QPDFObjectHandle::newInteger(open_count(node)));
}

}  // namespace

void set_document_info(QPDF& pdf, const std::string& title, const std::string& creator) {
  auto trailer = pdf.getTrailer();
  auto info = trailer.getKey("/Info");
  // A missing /Info, or one that is not a dictionary, is replaced by a new indirect dictionary.
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
  info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(creator));
}

result<none> write_pdf_details(const std::string& in, const std::string& out, const pdf_details& details) {
  try {
    QPDF pdf;
    // Warnings are silenced. Errors still throw and come back as the failure text below.
    pdf.setSuppressWarnings(true);
    pdf.processFile(in.c_str());
    std::vector<QPDFObjectHandle> pages;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) pages.push_back(page.getObjectHandle());
    auto root = pdf.getRoot();
    // With no headings or no pages, no /Outlines is written, and the input's own outline, if any,
    // stays.
    if (!details.headings.empty() && !pages.empty()) {
      auto outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
      add_kids(pdf, tree_of(details.headings), outlines, pages);
      root.replaceKey("/Outlines", outlines);
      root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    }
    set_document_info(pdf, details.title, details.creator);
    QPDFWriter writer(pdf, out.c_str());
    writer.write();
    return none{};
  } catch (const std::exception& e) {
    return failure{e.what()};
  }
}

}  // namespace dovetome
