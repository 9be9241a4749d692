/*
 * Walks the builder's facilities in order and asks the maker to make each one. The program's
 * function-pointer handlers are wrapped in receivers that hold a reference to app. Holding the
 * single instance keeps nothing in the result, launch at login and the shortcuts are stored, and
 * the URL opener only sets a flag.
 */
#include "host/facility_walk.h"

#include <variant>

namespace host {

std::expected<Facilities, std::string> make_facilities(const Builder& builder, App& app,
                                                       FacilityMaker& maker) {
  Facilities made;
  for (const Facility& facility : builder.facilities()) {
    if (auto* single = std::get_if<SingleInstanceFacility>(&facility)) {
      auto held = maker.hold_single_instance(
          [&app, handler = single->on_second_start](HandoverMessage message) {
            // A null handler turns a second start into nothing instead of a crash.
            if (handler) handler(app, std::move(message.args), std::move(message.working_dir));
          });
      if (!held) return std::unexpected(held.error());
    } else if (auto* login = std::get_if<LaunchAtLoginFacility>(&facility)) {
      auto launch = maker.make_launch_at_login(login->args);
      if (!launch) return std::unexpected(launch.error());
      // A second facility of the same kind replaces the one made before it.
      made.launch_at_login = std::move(*launch);
    } else if (auto* shortcut = std::get_if<GlobalShortcutFacility>(&facility)) {
      auto shortcuts =
          maker.make_shortcuts([&app, handler = shortcut->on_shortcut](
                                   const platform::Shortcut& keys, platform::ShortcutState state) {
            if (handler) handler(app, keys, state);
          });
      if (!shortcuts) return std::unexpected(shortcuts.error());
      made.shortcuts = std::move(*shortcuts);
      for (const auto& keys : shortcut->preset) {
        if (auto registered = made.shortcuts->register_shortcut(keys); !registered)
          return std::unexpected(registered.error());
      }
    } else if (std::holds_alternative<UrlOpenerFacility>(facility)) {
      made.url_opener = true;
    }
  }
  // HostBase's accessors dereference both of these without a check, so a walk that lacks either
  // one fails.
  if (!made.launch_at_login || !made.shortcuts)
    return std::unexpected(
        std::string("the launch-at-login and global-shortcut facilities must be registered"));
  return made;
}

}  // namespace host
