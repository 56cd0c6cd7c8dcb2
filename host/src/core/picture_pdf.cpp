// Each page is a /Type /Page of the one paper whose content draws one image XObject over the whole page; the image
// stream's bytes are read back from the scratch file while the PDF is written.
#include "core/picture_pdf.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "core/pdf_info.hpp"

namespace dovetome {
namespace {

// Hands libqpdf one picture's bytes from the scratch file, as the writer asks for them.
class scratch_bytes : public QPDFObjectHandle::StreamDataProvider {
 public:
  // Does not own the file; picture_pdf closes it.
  scratch_bytes(std::FILE* file, long offset, std::size_t size) : m_file(file), m_offset(offset), m_size(size) {}

  void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
    // Every picture's provider shares one FILE. The writer may ask for pictures in any order, so
    // each read seeks to its own offset first.
    if (std::fseek(m_file, m_offset, SEEK_SET) != 0) throw std::runtime_error(std::strerror(errno));
    unsigned char buffer[65536];
    for (std::size_t left = m_size; left > 0;) {
      const std::size_t got = std::fread(buffer, 1, std::min(left, sizeof buffer), m_file);
      // A short read throws instead of handing the writer a stream shorter than its recorded size.
      if (got == 0) throw std::runtime_error("a page picture could not be read back");
      pipeline->write(buffer, got);
      left -= got;
    }
    pipeline->finish();
  }

 private:
  std::FILE* m_file;
  long m_offset;
  std::size_t m_size;
};

// One row of the page as RGB bytes: the pixels laid on white, white past the rows' right end.
void rgb_row(const pixel_rows& rows, int y, std::vector<unsigned char>& out) {
  // White is filled first. Pixels past rows.width, and all rows past rows.height, stay white. For
  // example, a 100-pixel-wide picture over 98-pixel rows ends in two white pixels.
  std::fill(out.begin(), out.end(), 255);
  if (y >= rows.height) return;
  const int width = std::min(rows.width, static_cast<int>(out.size() / 3));
  const unsigned char* row = rows.data + static_cast<std::size_t>(y) * rows.stride;
  for (int x = 0; x < width; ++x) {
    std::uint32_t word;
    // memcpy reads the word without an alignment requirement. The shifts take alpha from the top
    // byte, then red, green and blue.
    std::memcpy(&word, row + 4 * x, 4);
    // Adding 255 − alpha to each channel lays the channel values, taken as already multiplied by
    // alpha, on white. Fully transparent becomes 255; half-transparent black (alpha 128) becomes
    // 127. Opaque rows skip alpha.
    const unsigned white = rows.opaque ? 0 : 255 - (word >> 24);
    out[3 * x] = static_cast<unsigned char>(((word >> 16) & 255) + white);
    out[3 * x + 1] = static_cast<unsigned char>(((word >> 8) & 255) + white);
    out[3 * x + 2] = static_cast<unsigned char>((word & 255) + white);
  }
}

std::string pdf_number(double value) {
  char text[32];
  // Fixed-point output never uses exponent form, which PDF number syntax lacks. For example,
  // 595.27559 gives "595.2756".
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

}  // namespace

// tmpfile may return null; keep reports that on the first picture. The file is removed when it is
// closed.
picture_pdf::picture_pdf(double width_pt, double height_pt)
    : m_width_pt(width_pt), m_height_pt(height_pt), m_scratch(std::tmpfile()) {}

picture_pdf::~picture_pdf() {
  if (m_scratch) std::fclose(m_scratch);
}

result<none> picture_pdf::add_lossless(int width, int height, const pixel_rows& rows) {
  if (width <= 0 || height <= 0) return failure{"the page picture is empty"};
  z_stream zip{};
  if (deflateInit(&zip, Z_BEST_SPEED) != Z_OK) return failure{"the page picture could not be compressed"};
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // The output buffer is sized once from deflateBound for the whole image, so deflate is not
  // expected to run out of room.
  std::vector<unsigned char> packed(deflateBound(&zip, static_cast<uLong>(row.size()) * height));
  zip.next_out = packed.data();
  zip.avail_out = static_cast<uInt>(packed.size());
  int status = Z_OK;
  // The loop stops at the first status other than Z_OK. Only a Z_FINISH on the last row that
  // returns Z_STREAM_END counts as success.
  for (int y = 0; y < height && status == Z_OK; ++y) {
    rgb_row(rows, y, row);
    zip.next_in = row.data();
    zip.avail_in = static_cast<uInt>(row.size());
    status = deflate(&zip, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
  }
  const std::size_t size = zip.total_out;
  deflateEnd(&zip);
  if (status != Z_STREAM_END) return failure{"the page picture could not be compressed"};
  return keep(width, height, false, packed.data(), size);
}

result<none> picture_pdf::add_jpeg(int width, int height, const std::string& jpeg) {
  // The JPEG bytes are stored as given. The width and height passed in are what the image
  // dictionary will state.
  return keep(width, height, true, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
}

result<none> picture_pdf::keep(int width, int height, bool jpeg, const unsigned char* bytes, std::size_t size) {
  if (!m_scratch) return failure{"no scratch file for the page pictures"};
  // Each picture is appended at the end, and its starting offset is recorded for reading back.
  if (std::fseek(m_scratch, 0, SEEK_END) != 0) return failure{std::strerror(errno)};
  const long offset = std::ftell(m_scratch);
  // Flushing here makes a write error show up now, not while the PDF is being written.
  if (std::fwrite(bytes, 1, size, m_scratch) != size || std::fflush(m_scratch) != 0)
    return failure{std::strerror(errno)};
  m_pictures.push_back({width, height, jpeg, offset, size});
  return none{};
}

result<none> picture_pdf::write(const std::string& path, const std::string& title, const std::string& creator) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    // Every page uses the one paper size given to the constructor.
    const std::string width = pdf_number(m_width_pt), height = pdf_number(m_height_pt);
    for (const auto& picture : m_pictures) {
      auto image = QPDFObjectHandle::newStream(&pdf);
      auto dict = image.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      // The bytes are already encoded, so the filter is named and nothing is re-encoded; no decode
      // parameters are given.
      image.replaceStreamData(std::make_shared<scratch_bytes>(m_scratch, picture.offset, picture.size),
                              QPDFObjectHandle::newName(picture.jpeg ? "/DCTDecode" : "/FlateDecode"),
                              QPDFObjectHandle::newNull());
      auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + width + " " + height + "] >>");
      page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
      page.getKey("/Resources").getKey("/XObject").replaceKey("/P", image);
      // The cm scales the image's unit square to the whole page. For example, "q 595.2756 0 0
      // 841.8898 0 0 cm /P Do Q".
      page.replaceKey("/Contents",
                      QPDFObjectHandle::newStream(&pdf, "q " + width + " 0 0 " + height + " 0 0 cm /P Do Q"));
      // false appends the page after the ones already added, so pages follow the order the
      // pictures were added.
      pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    set_document_info(pdf, title, creator);
    QPDFWriter writer(pdf, path.c_str());
    // The pictures are written as they were encoded, never unpacked and packed again.
    writer.setDecodeLevel(qpdf_dl_none);
    // Image bytes are read from the scratch file during this call. The scratch file and this
    // object must stay unchanged until it returns.
    writer.write();
    return none{};
  } catch (const std::exception& e) {
    return failure{e.what()};
  }
}

}  // namespace dovetome
