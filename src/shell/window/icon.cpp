/*
 * Draws the window icon at compile time into a static 32 × 32 RGBA pixel array and wraps that
 * array in a GdkPixbuf on request, so no image file is needed at run time.
 */
#include "shell/window/icon.hpp"

#include <array>
#include <cstdint>

namespace studio::shell {
namespace {

constexpr int kSize = 32;

// A rounded teal tile with a white "T".
constexpr std::array<std::uint8_t, kSize * kSize * 4> draw_icon() {
  std::array<std::uint8_t, kSize * kSize * 4> pixels{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // dx and dy measure how far a pixel lies past the inner square 6..25 on each axis, so only
      // the corners get rounded with radius 6. For example, (0,0) gives 36 + 36 = 72 > 36 and
      // stays fully transparent, while (2,2) gives 16 + 16 = 32 and is drawn.
      int dx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      int dy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      bool inside = dx * dx + dy * dy <= 36;
      bool bar = y >= 8 && y <= 11 && x >= 8 && x <= 23;
      bool stem = x >= 14 && x <= 17 && y >= 8 && y <= 24;
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
      // Pixels outside the rounded tile keep the zero-filled array's values, so their alpha stays
      // 0.
      if (!inside)
        continue;
      if (bar || stem) {
        p[0] = 255, p[1] = 255, p[2] = 255;
      } else {
        p[0] = 16, p[1] = 128, p[2] = 128;
      }
      p[3] = 255;
    }
  }
  return pixels;
}

constexpr auto kPixels = draw_icon();

}  // namespace

GdkPixbuf* default_window_icon() {
  // The pixbuf points straight at kPixels with no destroy function, which holds because kPixels
  // lasts for the whole program.
  return gdk_pixbuf_new_from_data(kPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize,
                                  kSize * 4, nullptr, nullptr);
}

}  // namespace studio::shell
