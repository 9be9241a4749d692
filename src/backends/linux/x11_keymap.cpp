#include "backends/linux/x11_keymap.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace linux_backend::x11 {
namespace {

// The XKB key names of the letters A to Z on a US keyboard.
constexpr const char* kUsLetterPositions[26] = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
    "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
    "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};

}  // namespace

Keymap::Keymap(std::unique_ptr<XkbDescRec, Free> desc) : desc_(std::move(desc)) {
  for (int key = desc_->min_key_code; key <= desc_->max_key_code; ++key) {
    group_count_ = std::max(group_count_, static_cast<int>(XkbKeyNumGroups(desc_.get(), key)));
  }
}

std::expected<Keymap, std::string> Keymap::load(Display* display) {
  std::unique_ptr<XkbDescRec, Free> desc(
      XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  if (!desc || desc->map == nullptr) {
    return std::unexpected(std::string("cannot read the keyboard map (XKB)"));
  }
  // Without names the US positions are unknown; the map still serves the Latin layouts.
  XkbGetNames(display, XkbKeyNamesMask, desc.get());
  return Keymap(std::move(desc));
}

int Keymap::effective_group(KeyCode key, int group) const {
  const int groups = XkbKeyNumGroups(desc_.get(), key);
  if (groups == 0) return -1;
  if (group < groups) return group;
  // A key with fewer groups than the map follows its own out-of-range rule.
  const unsigned info = XkbKeyGroupInfo(desc_.get(), key);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
      const int target = XkbOutOfRangeGroupNumber(info);
      return target < groups ? target : 0;
    }
    case XkbClampIntoRange:
      return groups - 1;
    default:
      return group % groups;
  }
}

KeySym Keymap::sym(KeyCode key, int group, int level) const {
  if (key < desc_->min_key_code || key > desc_->max_key_code) return NoSymbol;
  const int effective = effective_group(key, group);
  if (effective < 0 || level >= XkbKeyGroupWidth(desc_.get(), key, effective)) return NoSymbol;
  return XkbKeySymEntry(desc_.get(), key, level, effective);
}

KeyCode Keymap::key_for_letter(char letter, int group) const {
  if (letter < 'A' || letter > 'Z') return 0;
  const KeySym lower = XK_a + static_cast<KeySym>(letter - 'A');
  for (int key = desc_->min_key_code; key <= desc_->max_key_code; ++key) {
    const auto code = static_cast<KeyCode>(key);
    if (sym(code, group, 0) == lower || sym(code, group, 1) == lower) return code;
  }
  if (desc_->names == nullptr || desc_->names->keys == nullptr) return 0;
  const char* position = kUsLetterPositions[letter - 'A'];
  for (int key = desc_->min_key_code; key <= desc_->max_key_code; ++key) {
    if (std::strncmp(desc_->names->keys[key].name, position, XkbKeyNameLength) == 0) {
      return static_cast<KeyCode>(key);
    }
  }
  return 0;
}

bool Keymap::set_syms(Display* display, KeyCode key, int group, KeySym lower, KeySym upper) {
  if (key < desc_->min_key_code || key > desc_->max_key_code) return false;
  const int effective = effective_group(key, group);
  if (effective < 0) return false;
  const int width = XkbKeyGroupWidth(desc_.get(), key, effective);
  KeySym* syms = XkbKeySymsPtr(desc_.get(), key) + XkbKeyGroupsWidth(desc_.get(), key) * effective;
  syms[0] = lower;
  if (width > 1) syms[1] = upper;
  XkbMapChangesRec changes{};
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = key;
  changes.num_key_syms = 1;
  return XkbChangeMap(display, desc_.get(), &changes) == True;
}

int active_group(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  return state.group;
}

int watch_keyboard_changes(Display* display) {
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor)) return -1;
  const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  XkbSelectEvents(display, XkbUseCoreKbd, mask, mask);
  XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                        XkbGroupStateMask);
  return event_base;
}

bool is_keyboard_change(const XEvent& event, int xkb_event_base) {
  if (event.type == MappingNotify) return event.xmapping.request != MappingPointer;
  if (xkb_event_base < 0 || event.type != xkb_event_base) return false;
  const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
  switch (xkb.any.xkb_type) {
    case XkbNewKeyboardNotify:
    case XkbMapNotify:
      return true;
    case XkbStateNotify:
      return (xkb.state.changed & XkbGroupStateMask) != 0;
    default:
      return false;
  }
}

}  // namespace linux_backend::x11
