// Takes a picture of the whole X screen, saves it as PNG and tells whether
// anything is drawn on it: exit 0 when more than 2% of the pixels differ from
// the most common colour (the plain background), 1 when the screen is blank.
// Each further argument, a colour as rrggbb, is reported with the share of
// the screen it covers. With --area WxH+X+Y the picture is that part of the
// screen only, and its mean colour is reported too.
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

int main(int argc, char** argv) {
  gdk_init(&argc, &argv);
  GdkWindow* root = gdk_get_default_root_window();
  int x0 = 0, y0 = 0, w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--area") == 0) {
    if (std::sscanf(argv[2], "%dx%d+%d+%d", &w, &h, &x0, &y0) != 4 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "orvel_screen_check: bad area %s\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: orvel_screen_check [--area WxH+X+Y] <out.png> [rrggbb...]\n");
    return 2;
  }
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x0, y0, w, h);
  if (!shot) return 2;
  gdk_pixbuf_save(shot, argv[first], "png", nullptr, nullptr);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  std::map<unsigned, long> counts;
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * channels;
      ++counts[(unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]];
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
  long most = 0;
  for (const auto& [colour, n] : counts) most = n > most ? n : most;
  const double area = double(w) * h;
  const double drawn = 1.0 - double(most) / area;
  std::printf("screen %dx%d colours %zu drawn %.3f\n", w, h, counts.size(), drawn);
  if (first == 3) std::printf("mean %.0f %.0f %.0f\n", sum[0] / area, sum[1] / area, sum[2] / area);
  for (int i = first + 1; i < argc; ++i) {
    const unsigned colour = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 16));
    const auto it = counts.find(colour);
    std::printf("colour %s share %.3f\n", argv[i],
                it == counts.end() ? 0.0 : double(it->second) / area);
  }
  g_object_unref(shot);
  return drawn > 0.02 && counts.size() > 2 ? 0 : 1;
}
