// The image PDF writer: pages written from pixel rows and JPEG bytes, read back with libqpdf.
#include "core/picture_pdf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace dovetome {
namespace {

namespace fs = std::filesystem;

class PicturePdf : public ::testing::Test {
 protected:
  // Each test writes into its own fresh folder, which TearDown removes.
  void SetUp() override {
    char pattern[] = "/tmp/dovetome-pictures-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

// Rows of native-endian words, as cairo keeps them.
std::vector<unsigned char> words(const std::vector<std::uint32_t>& pixels) {
  // The words are copied as they sit in memory, so the byte order matches what cairo's image rows
  // hold on this machine.
  std::vector<unsigned char> bytes(pixels.size() * 4);
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return bytes;
}

// Takes the first image of the page; each page in these tests holds exactly one.
QPDFObjectHandle picture_of(QPDFPageObjectHelper& page) { return page.getImages().begin()->second; }

// Pixels are 0xAARRGGBB words. The picture takes the page size passed to add_lossless rather than
// the size of the rows, and it decodes to three bytes per pixel.
TEST_F(PicturePdf, LosslessPagesHoldTheRowsOnWhite) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> pixels;
    int width, height, stride;  // of the rows
    bool opaque;
    int page_width, page_height;
    std::string rgb;  // what the page's picture decodes to
  } cases[] = {
      {"opaque, alpha byte ignored",
       {0x00ff0000, 0x7f00ff00, 0xff0000ff, 0x12345678},
       2,
       2,
       8,
       true,
       2,
       2,
       std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x34\x56\x78", 12)},
      {"premultiplied alpha over white",
       {0xff102030, 0x00000000, 0x80400000, 0x7f000000},
       2,
       2,
       8,
       false,
       2,
       2,
       std::string("\x10\x20\x30\xff\xff\xff\xbf\x7f\x7f\x80\x80\x80", 12)},
      {"rows wider than the page are cut, padding past the stride skipped",
       {1, 2, 9, 3, 4, 9},
       2,
       2,
       12,
       true,
       1,
       2,
       std::string("\x00\x00\x01\x00\x00\x03", 6)},
      {"a page larger than the rows is white beyond them",
       {0xff000000},
       1,
       1,
       4,
       false,
       2,
       2,
       std::string("\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12)},
  };
  // A fully transparent word comes out white and an opaque one as its own channels. A stride of 12
  // bytes means three words per row, so 9 is padding and the one-column page takes 1 and 3. Pixels
  // beyond 1 by 1 rows are white.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = words(c.pixels);
    // The paper size in points becomes every page's media box, whatever the picture's pixel count.
    picture_pdf pdf(595.2756, 841.8898);
    ASSERT_TRUE(
        pdf.add_lossless(c.page_width, c.page_height, {bytes.data(), c.width, c.height, c.stride, c.opaque}).ok());
    const auto path = (m_dir / "lossless.pdf").string();
    ASSERT_TRUE(pdf.write(path, "t", "c").ok());
    QPDF read;
    read.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(read).getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    auto image = picture_of(pages[0]);
    EXPECT_EQ(image.getDict().getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), c.page_width);
    EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), c.page_height);
    // qpdf_dl_generalized undoes the Flate filter, so the comparison is on plain RGB bytes.
    const auto decoded = image.getStreamData(qpdf_dl_generalized);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize()), c.rgb);
  }
}

TEST_F(PicturePdf, PagesInOrderWithPaperAndInformation) {
  std::vector<unsigned char> white(4 * 3 * 2, 0xff);
  // Only the start and end markers are real. The raw stream read below shows the bytes are carried
  // without being decoded.
  const std::string jpeg = "\xff\xd8 not decoded, only carried \xff\xd9";
  picture_pdf pdf(595.2756, 841.8898);
  ASSERT_TRUE(pdf.add_lossless(3, 2, {white.data(), 3, 2, 12, true}).ok());
  ASSERT_TRUE(pdf.add_jpeg(1588, 2246, jpeg).ok());
  ASSERT_TRUE(pdf.add_lossless(3, 2, {white.data(), 3, 2, 12, true}).ok());
  const auto path = (m_dir / "pages.pdf").string();
  ASSERT_TRUE(pdf.write(path, "报告 第1-3页", "Dovetome 1.8.5").ok());

  QPDF read;
  read.processFile(path.c_str());
  auto pages = QPDFPageDocumentHelper(read).getAllPages();
  ASSERT_EQ(pages.size(), 3u);
  const char* filters[] = {"/FlateDecode", "/DCTDecode", "/FlateDecode"};
  // Pages keep the order they were added in, each with the same paper size, and the filter tells
  // which kind of picture each holds.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    auto box = pages[i].getMediaBox().getArrayAsRectangle();
    EXPECT_NEAR(box.urx - box.llx, 595.2756, 1e-3);
    EXPECT_NEAR(box.ury - box.lly, 841.8898, 1e-3);
    EXPECT_EQ(picture_of(pages[i]).getDict().getKey("/Filter").getName(), filters[i]);
  }
  auto carried = picture_of(pages[1]).getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(carried->getBuffer()), carried->getSize()), jpeg);
  auto info = read.getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "报告 第1-3页");
  EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Dovetome 1.8.5");
}

// A write into a missing folder fails with a message and does not create that folder.
TEST_F(PicturePdf, UnwritablePathIsAnError) {
  std::vector<unsigned char> white(4, 0xff);
  picture_pdf pdf(100, 100);
  ASSERT_TRUE(pdf.add_lossless(1, 1, {white.data(), 1, 1, 4, true}).ok());
  const auto written = pdf.write((m_dir / "missing" / "out.pdf").string(), "t", "c");
  ASSERT_FALSE(written.ok());
  EXPECT_FALSE(written.error().empty());
  EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

}  // namespace
}  // namespace dovetome
