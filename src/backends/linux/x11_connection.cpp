#include "backends/linux/x11_connection.h"

// clang-format off
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
// clang-format on
#include <cstdlib>
#include <cstring>

namespace linux_backend::x11 {
namespace {

int keep_private_data(XExtData*) { return 0; }  // the Connection owns it

XExtData* find_hook_data(Display* display, int number) {
  XEDataObject object;
  object.display = display;
  return XFindOnExtensionList(XEHeadOfExtensionList(object), number);
}

// Xlib offers a per-connection error hook to extensions; we register a pseudo extension so that
// errors of this connection come here and are suppressed, with no process-wide state involved.
int on_error(Display* display, xError* error, XExtCodes* codes, int* result) {
  *result = 0;
  if (XExtData* data = find_hook_data(display, codes->extension)) {
    reinterpret_cast<Connection*>(data->private_data)->record_error(error->errorCode);
  }
  return True;
}

}  // namespace

std::expected<std::unique_ptr<Connection>, std::string> Connection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected("cannot open X display \"" + std::string(name ? name : "") + "\"");
  }
  auto connection = std::make_unique<Connection>(Token{}, display);
  XExtCodes* codes = XAddExtension(display);
  // Xlib frees this record (not its private data) when the display closes.
  auto* data = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
  if (codes == nullptr || data == nullptr) {
    std::free(data);
    return std::unexpected(std::string("cannot set up X error handling"));
  }
  data->number = codes->extension;
  data->free_private = keep_private_data;
  data->private_data = reinterpret_cast<XPointer>(connection.get());
  XEDataObject object;
  object.display = display;
  XAddToExtensionList(XEHeadOfExtensionList(object), data);
  XESetError(display, codes->extension, on_error);
  return connection;
}

Connection::~Connection() { XCloseDisplay(display_); }

int Connection::sync() {
  XSync(display_, False);
  const int error = first_error_;
  first_error_ = 0;
  return error;
}

}  // namespace linux_backend::x11
