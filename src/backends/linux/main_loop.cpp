#include "backends/linux/main_loop.h"

#include <glib.h>

#include <memory>

namespace linux_backend {
namespace {

using Work = std::function<void()>;

gboolean run_work(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); }

}  // namespace

void post_to_main_loop(std::function<void()> work) {
  auto owned = std::make_unique<Work>(std::move(work));
  // GLib owns the function from here and frees it through free_work.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work, owned.release(), free_work);
}

}  // namespace linux_backend
