#pragma once
// COM on the main thread: the apartment the web view needs, and handler objects made from
// functions for the runtime's completion and event callbacks.

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <utility>

namespace win32_backend {

using Microsoft::WRL::ComPtr;

// A single-threaded apartment for the calling thread, left when it goes.
class ComApartment {
 public:
  static std::expected<ComApartment, std::string> enter();
  ComApartment(ComApartment&& other) noexcept : entered_(std::exchange(other.entered_, false)) {}
  ComApartment& operator=(ComApartment&&) = delete;
  ~ComApartment() {
    if (entered_) CoUninitialize();
  }

 private:
  ComApartment() : entered_(true) {}
  bool entered_;
};

// The system's text of a COM result, then " (HRESULT 0x8007…)".
std::string hresult_text(HRESULT result);

namespace com_detail {
template <class Method>
struct InvokeOf;
template <class C, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
  template <class Base>
  struct Object : Base {
    explicit Object(Function call) : call(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call ? call(args...) : S_OK; }
    Function call;
  };
};
}  // namespace com_detail

// A reference-counted object answering `Interface` (whose id is `Iid`) with `call`.
template <class Interface, const IID& Iid>
class Handler final
    : public com_detail::InvokeOf<decltype(&Interface::Invoke)>::template Object<Interface> {
  using Base =
      typename com_detail::InvokeOf<decltype(&Interface::Invoke)>::template Object<Interface>;

 public:
  using Function = typename com_detail::InvokeOf<decltype(&Interface::Invoke)>::Function;
  static ComPtr<Interface> make(Function call) {
    ComPtr<Interface> made;
    made.Attach(new Handler(std::move(call)));
    return made;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  explicit Handler(Function call) : Base(std::move(call)) {}
  std::atomic<ULONG> references_{1};
};

}  // namespace win32_backend
