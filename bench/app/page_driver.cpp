// Lets the desktop benchmark drive the real program's page as a user does,
// without a way in that the program itself would carry. Preloaded into the
// program (LD_PRELOAD), it stands in for webkit_web_view_load_uri to learn
// the program's web view; each line written to the named pipe
// $ORVEL_DRIVER_PIPE then runs the script in the file $ORVEL_DRIVER_SCRIPT
// as the body of an async function in the page, and the value it resolves
// to (or "error: ...") is written to $ORVEL_DRIVER_REPLY, whole, once it is
// known. (Not a signal: JavaScriptCore takes SIGUSR1 to stop its threads
// for the collector, and the program its others.) The processes the program
// starts (WebKit's) do not load it.
#include <dlfcn.h>
#include <fcntl.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

WebKitWebView* view = nullptr;

void write_reply(const std::string& text) {
  const char* path = std::getenv("ORVEL_DRIVER_REPLY");
  if (!path) return;
  // Through a temporary name, so the benchmark never reads half of it.
  const std::string partial = std::string(path) + ".part";
  if (g_file_set_contents(partial.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr))
    std::rename(partial.c_str(), path);
}

void on_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    write_reply(std::string("error: ") + (error ? error->message : "no value"));
    g_clear_error(&error);
    return;
  }
  char* text = jsc_value_to_string(value);
  write_reply(text ? text : "");
  g_free(text);
  g_object_unref(value);
}

gboolean on_line(GIOChannel* pipe, GIOCondition, gpointer) {
  gchar* line = nullptr;
  while (g_io_channel_read_line(pipe, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL)
    g_free(line);
  const char* path = std::getenv("ORVEL_DRIVER_SCRIPT");
  gchar* body = nullptr;
  if (!view || !path || !g_file_get_contents(path, &body, nullptr, nullptr)) {
    write_reply("error: no page or no script");
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_done, nullptr);
  g_free(body);
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void leave_children_alone() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* web_view, const gchar* uri) {
  using LoadUri = void (*)(WebKitWebView*, const gchar*);
  static const auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  if (!view) {
    view = web_view;
    // Read and write: opening never waits for a writer, and the pipe never
    // reads as ended between two of them.
    const char* pipe_path = std::getenv("ORVEL_DRIVER_PIPE");
    const int fd = pipe_path ? open(pipe_path, O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
      GIOChannel* pipe = g_io_channel_unix_new(fd);
      g_io_channel_set_flags(pipe, G_IO_FLAG_NONBLOCK, nullptr);
      g_io_add_watch(pipe, G_IO_IN, on_line, nullptr);
    }
  }
  real(web_view, uri);
}
