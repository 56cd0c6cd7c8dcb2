#include "core/page_pictures.hpp"

#include <algorithm>
#include <cmath>

namespace dovetome {

// Rounded up, as the page's canvas is: the last partial pixel still holds the paper's edge.
int picture_pixels(double mm, double scale) { return static_cast<int>(std::ceil(mm / 25.4 * 96 * scale - 1e-6)); }

int jpeg_percent(double quality) { return std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100); }

}  // namespace dovetome
