// Sizes of the pictures an image PDF is made of (no GTK).
#pragma once

namespace dovetome {

// Device pixels of a paper length in mm drawn at `scale` times 96 CSS pixels per inch.
int picture_pixels(double mm, double scale);

// The JPEG encoder's quality 1..100 for the page's 0..1.
int jpeg_percent(double quality);

}  // namespace dovetome
