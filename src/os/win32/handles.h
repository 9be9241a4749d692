#pragma once
// Owners of Win32 handles, each released with the call that belongs to it.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace os::win32 {

template <class Handle, auto Release>
struct Releaser {
  void operator()(Handle handle) const {
    if (handle != nullptr) Release(handle);
  }
};
template <class Handle, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Handle, Release>>;

inline void close_handle(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

using UniqueHandle = Owned<HANDLE, close_handle>;
using UniqueKey = Owned<HKEY, RegCloseKey>;
using UniqueIcon = Owned<HICON, DestroyIcon>;
using UniqueBitmap = Owned<HBITMAP, DeleteObject>;
using UniqueDc = Owned<HDC, DeleteDC>;
using UniqueMenu = Owned<HMENU, DestroyMenu>;
using UniqueWindow = Owned<HWND, DestroyWindow>;

// A block of global memory until the clipboard takes it over (release()).
using UniqueGlobal = Owned<HGLOBAL, GlobalFree>;

}  // namespace os::win32
