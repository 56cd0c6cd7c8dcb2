// An image PDF built page by page: each page is one picture filling a page of the same paper. The pictures wait,
// encoded, in a scratch file, so a long export holds little in memory; libqpdf writes the PDF once all are in (no
// GTK).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace dovetome {

// Pixels as cairo keeps them: rows of native-endian 32-bit words, red, green and blue premultiplied by the alpha in
// the top byte; `opaque` pixels carry no alpha (their top byte means nothing).
struct pixel_rows {
  const unsigned char* data;
  int width;
  int height;
  int stride;
  bool opaque;
};

class picture_pdf {
 public:
  // Pages of `width_pt` by `height_pt` points.
  picture_pdf(double width_pt, double height_pt);
  ~picture_pdf();
  picture_pdf(const picture_pdf&) = delete;
  picture_pdf& operator=(const picture_pdf&) = delete;

  // A lossless page of `width` by `height` pixels: the rows drawn from its top left on white, cut to that size, and
  // deflated at zlib's fastest level, which keeps up with the pages being taken.
  result<none> add_lossless(int width, int height, const pixel_rows& rows);
  // A page from the bytes of a JPEG file of `width` by `height` pixels, kept as they are.
  result<none> add_jpeg(int width, int height, const std::string& jpeg);
  // Writes the PDF at `path` with Title and Creator in its document information.
  result<none> write(const std::string& path, const std::string& title, const std::string& creator);

 private:
  struct picture {
    int width;
    int height;
    bool jpeg;
    long offset;
    std::size_t size;
  };
  result<none> keep(int width, int height, bool jpeg, const unsigned char* bytes, std::size_t size);

  double m_width_pt;
  double m_height_pt;
  std::FILE* m_scratch;
  std::vector<picture> m_pictures;
};

}  // namespace dovetome
