// The COM objects the shell hands to WebView2: completion and event handlers made from lambdas,
// and the reference counting every such object needs.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include <wrl/client.h>

namespace orvex::platform::windows {

// IUnknown for an object of one interface: reference counted, answering QueryInterface for that
// interface and IUnknown only.
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class Signature>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT(Args...)> final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : ComObject<Interface>(iid), fn_(std::move(fn)) {}

  // The web view cannot unwind our exceptions: a handler that throws reports a failure.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return fn_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

template <class C, class... Args>
auto invoke_signature(HRESULT (STDMETHODCALLTYPE C::*)(Args...)) -> HRESULT (*)(Args...);

template <class Interface>
using InvokeSignature = std::remove_pointer_t<decltype(invoke_signature(&Interface::Invoke))>;

template <class Interface, class F>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, F&& fn) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface, InvokeSignature<Interface>>(iid, std::forward<F>(fn)));
  return handler;
}

}  // namespace orvex::platform::windows
