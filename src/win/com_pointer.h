// COM on the calling thread and a move-only owner of one interface pointer.
#pragma once

#include <objbase.h>

#include "win/handle.h"

namespace orv::win {

// Joins the calling thread to a single-threaded apartment for the object's
// life; a thread already in another apartment stays there. Create and destroy
// it on the same thread.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // True when COM objects can be created on this thread.
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

template <typename Interface>
struct ComPointerTraits {
  using Type = Interface*;
  static Type Empty() { return nullptr; }
  static void Close(Type p) { p->Release(); }
};

template <typename Interface>
using ComPointer = UniqueHandle<ComPointerTraits<Interface>>;

}  // namespace orv::win
