#pragma once
// Owning handles for GLib objects and memory.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace linux_backend {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference of its own on `object`.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Reads and clears a GError filled in by a call.
class ErrorOut {
 public:
  ErrorOut() = default;
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  std::string message() const {
    return error_ && error_->message ? error_->message : "unknown error";
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace linux_backend
