#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace studio::shell {

// The window's default icon: 32 × 32, 8-bit RGBA, drawn from code so that nothing is read from
// disk. The caller owns the returned reference.
GdkPixbuf* default_window_icon();

}  // namespace studio::shell
