// The floor under the program's figures: a window with one web view, set up with the program's
// own engine settings (environment, web context, page settings), showing a page of a given size
// with a text field that has the focus. What it costs at start, at rest and per key is what any
// program of this toolkit and engine pays for as much.
//
//   vellorin_webkit_floor [--hidden] PAGE_BYTES
//
// With --hidden the page is loaded into a window that is not shown, as the program starts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/linux/webview_tuning.h"
#include "config/window_record.h"

namespace {

// A page of `bytes` bytes: a text field and a line of text (which the bench's first-frame watcher
// needs to see the page drawn), a style sheet and a script of a third and two thirds of the
// rest, each mostly a comment, as the program's page is mostly its script and styles.
std::string page_of_size(std::size_t bytes) {
  const std::string head =
      "<!doctype html><html><head><meta charset=\"utf-8\"><style>input{font:16px sans-serif}/*";
  const std::string middle =
      "*/</style></head><body><input autofocus><p>A page of text beside a text field, as big as "
      "the program's page, with the program's engine settings.</p><script>/*";
  const std::string tail = "*/document.querySelector('input').focus()</script></body></html>";
  const std::size_t fixed = head.size() + middle.size() + tail.size();
  const std::size_t rest = bytes > fixed ? bytes - fixed : 0;
  return head + std::string(rest / 3, 'x') + middle + std::string(rest - rest / 3, 'y') + tail;
}

}  // namespace

int main(int argc, char** argv) {
  bool hidden = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--hidden") == 0) {
    hidden = true;
    ++arg;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: vellorin_webkit_floor [--hidden] PAGE_BYTES\n");
    return 2;
  }
  const long bytes = std::strtol(argv[arg], nullptr, 10);
  if (bytes <= 0) {
    std::fprintf(stderr, "vellorin_webkit_floor: PAGE_BYTES must be a positive number\n");
    return 2;
  }

  linux_backend::tune_engine_environment();
  gtk_init(&argc, &argv);
  auto context = linux_backend::create_web_context();
  if (!context) {
    std::fprintf(stderr, "vellorin_webkit_floor: no web context\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "webkit floor");
  const auto& record = config::kMainWindow;
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(record.width),
                              static_cast<int>(record.height));
  GtkWidget* view = webkit_web_view_new_with_context(context.get());
  linux_backend::apply_page_settings(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            page_of_size(static_cast<std::size_t>(bytes)).c_str(), "about:blank");
  if (hidden) {
    gtk_widget_realize(window);
    gtk_widget_show(view);
  } else {
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
  }
  gtk_main();
  return 0;
}
