#pragma once
// Stand-ins for the X11 clipboard, keyboard, shortcut, autostart and path facilities until their
// real implementations are in: they report that they cannot do the work.

#include <memory>

#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/launch_at_login.h"
#include "platform/paths.h"
#include "platform/shortcut.h"

namespace linux_host::interim {

std::unique_ptr<platform::Clipboard> clipboard();
std::unique_ptr<platform::LaunchAtLogin> launch_at_login();
std::unique_ptr<platform::GlobalShortcuts> shortcuts();
std::unique_ptr<platform::Paths> paths();

}  // namespace linux_host::interim
