// A GTK 3 window for the end-to-end tests to paste into: a text entry (or, with --lines, a text
// view), whose whole text is written to OUT_FILE after every change.
//
//   vellorin_paste_target TITLE OUT_FILE [--lines]

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Target {
  std::string out_file;
};

// Written beside the file and renamed over it, so that a reader never sees half a text.
void save(const Target& target, const char* text) {
  const std::string part = target.out_file + ".part";
  FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return;
  const std::size_t length = std::strlen(text);
  const bool written = std::fwrite(text, 1, length, file) == length;
  if (std::fclose(file) == 0 && written) std::rename(part.c_str(), target.out_file.c_str());
}

void on_entry_changed(GtkEditable* entry, gpointer data) {
  save(*static_cast<Target*>(data), gtk_entry_get_text(GTK_ENTRY(entry)));
}

void on_buffer_changed(GtkTextBuffer* buffer, gpointer data) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  save(*static_cast<Target*>(data), text);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TITLE OUT_FILE [--lines]\n", argv[0]);
    return 2;
  }
  Target target{argv[2]};
  const bool lines = argc > 3 && std::strcmp(argv[3], "--lines") == 0;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 360, lines ? 160 : 60);
  GtkWidget* field = nullptr;
  if (lines) {
    field = gtk_text_view_new();
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), "changed",
                     G_CALLBACK(on_buffer_changed), &target);
  } else {
    field = gtk_entry_new();
    g_signal_connect(field, "changed", G_CALLBACK(on_entry_changed), &target);
  }
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  save(target, "");
  gtk_main();
  return 0;
}
