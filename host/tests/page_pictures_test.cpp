// Pixel sizes of page pictures.
#include "core/page_pictures.hpp"

#include <gtest/gtest.h>

namespace dovetome {
namespace {

TEST(PagePictures, PaperLengthsInPicturePixels) {
  const struct {
    double mm;
    double scale;
    int pixels;
  } cases[] = {{210, 2, 1588}, {297, 2, 2246}, {215.9, 2, 1632}, {279.4, 2, 2112},
               {25.4, 2, 192}, {210, 1, 794},  {25.4, 3, 288}};
  // Every case fits mm / 25.4 × 96 × scale rounded up: 210 mm at scale 2 is 1587.4, so the result
  // is 1588 pixels.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mm);
    EXPECT_EQ(picture_pixels(c.mm, c.scale), c.pixels);
  }
}

}  // namespace
}  // namespace dovetome
