#include "backends/linux/webview_tuning.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace linux_backend {
namespace {

// The page's own process checks its footprint against this limit (its live data with a history
// of big clips included) and releases caches and garbage above a third and a half of it; the
// network process serves nothing but the page's own files. Checks every two minutes are enough
// for a page that changes only when the user looks at it.
constexpr guint kPageMemoryLimitMb = 256;
constexpr guint kNetworkMemoryLimitMb = 64;
constexpr double kPollSeconds = 120;

struct PressureSettingsFree {
  void operator()(WebKitMemoryPressureSettings* settings) const {
    webkit_memory_pressure_settings_free(settings);
  }
};
using PressureSettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, PressureSettingsFree>;

PressureSettingsPtr pressure_settings(guint limit_mb, double poll_seconds) {
  PressureSettingsPtr settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), limit_mb);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), poll_seconds);
  return settings;
}

struct EnvironmentTuning {
  const char* name;
  const char* value;
};

constexpr EnvironmentTuning kEnvironmentTunings[] = {
    // Without this WebKit keeps a second, GPU-side copy of every frame that Xvfb and most X11
    // sessions cannot use.
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The system-wide monitor polls the whole machine's memory and cgroups every few seconds,
    // which costs an idle program more than its clipboard watcher; the page's own process still
    // watches its footprint against the limits of the web context (below).
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    // The page's garbage is mostly the big strings of earlier lists, which survive their first
    // collection and then wait for a full one that an idle page never triggers; with every
    // collection a full one they go at the next, and the page's small heap makes that cheap.
    {"JSC_useGenerationalGC", "0"},
    // Nothing of ours draws with OpenGL and the page draws on the processor, yet the toolkit
    // would load and start the system's OpenGL driver when it opens the display: a quarter of a
    // second of the start where the driver renders in software.
    {"GDK_GL", "disable"},
};

// This process draws nothing with OpenGL (the toolkit's is off, and the page draws in the page's
// own process), yet the engine asks the system's GL vendor library about it when the page first
// loads, which then loads the system's driver: on a machine without a GPU a software one with a
// shader compiler, about 100 ms of the start and 16 MiB here. The vendor library reads its list
// of drivers once, at its first call: made now with an empty list, it finds none for the rest of
// the run. The variable is back as it was before any other process starts, so the page's
// process, which needs the driver, finds it as usual.
void keep_gl_driver_out() {
  constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
  std::optional<std::string> before;
  if (const char* value = std::getenv(kVendorFiles)) before = value;
  // A failure leaves the driver to load as it did.
  if (setenv(kVendorFiles, "", 1) != 0) return;
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (before)
    setenv(kVendorFiles, before->c_str(), 1);
  else
    unsetenv(kVendorFiles);
}

}  // namespace

std::vector<std::string> tune_engine_environment() {
  keep_gl_driver_out();
  std::vector<std::string> set;
  for (const EnvironmentTuning& tuning : kEnvironmentTunings) {
    if (std::getenv(tuning.name) != nullptr) continue;
    // A failure costs only memory, idle CPU or start-up time; the defaults work too.
    if (setenv(tuning.name, tuning.value, 0) == 0) set.emplace_back(tuning.name);
  }
  return set;
}

GObjectPtr<WebKitWebContext> create_web_context() {
  // Read when the network process starts, which is after the web context is made.
  auto network = pressure_settings(kNetworkMemoryLimitMb, kPollSeconds);
  webkit_website_data_manager_set_memory_pressure_settings(network.get());
  auto page = pressure_settings(kPageMemoryLimitMb, kPollSeconds);
  // The page keeps nothing of its own: without this the engine makes a data and a cache folder
  // named after the program in the user's home, readable by others, for the page's storage.
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  if (!data) return {};
  GObjectPtr<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", page.get(), nullptr)));
  // One page from memory: no cache of other documents or resources to speak of.
  if (context)
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_page_settings(WebKitSettings* settings) {
  // A small page of text draws fast enough on the processor; a GPU context would cost the page's
  // process tens of megabytes (a software one on machines without a GPU).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Engine features that the page does not use.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
}

}  // namespace linux_backend
