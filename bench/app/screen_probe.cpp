// Starts a program and tells how long it took until its page was on the
// screen: the time from the exec to the first picture of the whole X screen
// that shows a drawn page (many colours, more than 2% away from the most
// common one), polled every 20 ms. The program is left running.
//   screen_probe <timeout-seconds> <program> [arguments...]
// prints "drawn <seconds> pid <pid>", or "timeout pid <pid>" (status 1).
#include <fcntl.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>

namespace {

bool page_drawn() {
  GdkWindow* root = gdk_get_default_root_window();
  const int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!shot) return false;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  std::unordered_map<unsigned, long> counts;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + y * stride + x * channels;
      ++counts[(unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]];
    }
  g_object_unref(shot);
  long most = 0;
  for (const auto& [colour, n] : counts) most = n > most ? n : most;
  // A window's plain background (and a theme's second one) is not a page:
  // text and pictures bring many colours.
  return 1.0 - double(most) / (double(w) * h) > 0.02 && counts.size() > 16;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: screen_probe <timeout-seconds> <program> [arguments...]\n");
    return 2;
  }
  gdk_init(&argc, &argv);
  const double timeout = std::atof(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    // The program's output is not ours: whoever reads ours waits for its end.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(argv[2], argv + 2);
    _exit(127);
  }
  for (;;) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (page_drawn()) {
      std::printf("drawn %.3f pid %d\n", elapsed, pid);
      return 0;
    }
    if (elapsed > timeout) {
      std::printf("timeout pid %d\n", pid);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
