// Takes a picture of the whole X screen, saves it as PNG and tells whether
// anything is drawn on it: exit 0 when more than 2% of the pixels differ from
// the most common colour (the plain background), 1 when the screen is blank.
// Each further argument, a colour as rrggbb, is reported with the share of
// the screen it covers.
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <map>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvel_screen_check <out.png> [rrggbb...]\n");
    return 2;
  }
  gdk_init(&argc, &argv);
  GdkWindow* root = gdk_get_default_root_window();
  const int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!shot) return 2;
  gdk_pixbuf_save(shot, argv[1], "png", nullptr, nullptr);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  std::map<unsigned, long> counts;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * channels;
      ++counts[(unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]];
    }
  long most = 0;
  for (const auto& [colour, n] : counts) most = n > most ? n : most;
  const double drawn = 1.0 - double(most) / (double(w) * h);
  std::printf("screen %dx%d colours %zu drawn %.3f\n", w, h, counts.size(), drawn);
  for (int i = 2; i < argc; ++i) {
    const unsigned colour = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 16));
    const auto it = counts.find(colour);
    std::printf("colour %s share %.3f\n", argv[i],
                it == counts.end() ? 0.0 : double(it->second) / (double(w) * h));
  }
  g_object_unref(shot);
  return drawn > 0.02 && counts.size() > 2 ? 0 : 1;
}
