// The PDF outline and document information writer: a cairo-made PDF gets bookmarks, read back with libqpdf.
#include "core/pdf_outline.hpp"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace dovetome {
namespace {

namespace fs = std::filesystem;

class PdfOutline : public ::testing::Test {
 protected:
  // Three 595 by 842 point pages are drawn with cairo into plain.pdf, the input every case reads.
  void SetUp() override {
    char pattern[] = "/tmp/dovetome-outline-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_in = m_dir / "plain.pdf";
    // Three A4 pages, each with one line of text.
    cairo_surface_t* surface = cairo_pdf_surface_create(m_in.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (int page = 1; page <= 3; ++page) {
      cairo_move_to(cr, 72, 72);
      cairo_show_text(cr, ("page " + std::to_string(page)).c_str());
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Destroying the surface finishes the PDF on disk, which has to happen before a test opens
    // m_in.
    cairo_surface_destroy(surface);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir, m_in;
};

// The outline as "title@page[kids]" items separated by spaces.
std::string outline_text(std::vector<QPDFOutlineObjectHelper> items, const std::vector<QPDFPageObjectHelper>& pages) {
  std::string text;
  for (auto& item : items) {
    int page = 0;
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].getObjectHandle().getObjGen() == item.getDestPage().getObjGen()) page = static_cast<int>(i) + 1;
    if (!text.empty()) text += " ";
    text += item.getTitle() + "@" + std::to_string(page);
    auto kids = item.getKids();
    // Kids are written recursively inside brackets, so the string shows the whole tree.
    if (!kids.empty()) text += "[" + outline_text(kids, pages) + "]";
  }
  return text;
}

// Headings are level, title and page. A heading nests under the nearest earlier one with a lower
// level, even when levels are skipped. A page past the last is pinned to page 3, and an empty list
// leaves the catalog without /Outlines.
TEST_F(PdfOutline, WritesOutlineAndInformation) {
  const struct {
    const char* name;
    std::vector<pdf_heading> headings;
    std::string expected;
  } cases[] = {
      {"nested levels", {{1, "A", 1}, {2, "B", 1}, {3, "C", 2}, {2, "D", 3}, {1, "E", 3}}, "A@1[B@1[C@2] D@3] E@3"},
      {"skipped level h1 to h3", {{1, "A", 1}, {3, "B", 2}, {2, "C", 2}}, "A@1[B@2 C@2]"},
      {"starts below h1", {{2, "A", 1}, {1, "B", 2}, {3, "C", 3}}, "A@1 B@2[C@3]"},
      {"Chinese titles", {{1, "第一章 概述", 1}, {2, "1.1 “引号”与 😀", 2}}, "第一章 概述@1[1.1 “引号”与 😀@2]"},
      {"page past the last", {{1, "尾声", 9}}, "尾声@3"},
      {"empty list", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = m_dir / "out.pdf";
    // The record carries the title, the creator and the headings. Each case overwrites the same
    // out.pdf.
    const auto written = write_pdf_details(m_in, out, {"报告-第1-3页", "Dovetome 1.8.5", c.headings});
    ASSERT_TRUE(written.ok()) << written.error();
    QPDF pdf;
    pdf.processFile(out.c_str());
    const auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    QPDFOutlineDocumentHelper outlines(pdf);
    EXPECT_EQ(outline_text(outlines.getTopLevelOutlines(), pages), c.expected);
    EXPECT_EQ(pdf.getRoot().hasKey("/Outlines"), !c.headings.empty());
    auto info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "报告-第1-3页");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Dovetome 1.8.5");
  }
}

// A failed write comes back as a result that is not ok, whether the output folder is missing or
// the input file does not exist. In both cases no output file is left behind.
TEST_F(PdfOutline, FailuresAreValues) {
  const struct {
    const char* name;
    fs::path in, out;
  } cases[] = {
      {"unwritable output folder", m_in, m_dir / "missing" / "out.pdf"},
      {"input that is no PDF", m_dir / "none.pdf", m_dir / "out.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = write_pdf_details(c.in, c.out, {"报告", "Dovetome 1.8.5", {{1, "A", 1}}});
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(fs::exists(c.out));
  }
}

}  // namespace
}  // namespace dovetome
