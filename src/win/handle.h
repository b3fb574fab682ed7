// One move-only owner for every kind of Windows handle, with a traits class per
// kind that names its empty value and how it is closed.
#pragma once

#include <windows.h>

#include <utility>

namespace orv::win {

// `Traits` supplies Type, Empty() and Close(). The value is either Empty() or a handle this object
// must close, so a handle passed in must have no other owner.
template <typename Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type value) : value_(value) {}
  ~UniqueHandle() { Reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  // Release empties the source, so its destructor closes nothing.
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Type Get() const { return value_; }
  bool Valid() const { return value_ != Traits::Empty(); }
  explicit operator bool() const { return Valid(); }

  // Gives up ownership without closing; the caller must close the returned handle.
  Type Release() {
    Type value = value_;
    value_ = Traits::Empty();
    return value;
  }

  // Closes the old handle before storing the new one, so `value` must not be the handle already
  // held. In Reset(CreateFileW(...)) the new file is opened before the old one is closed.
  void Reset(Type value = Traits::Empty()) {
    if (value_ != Traits::Empty()) Traits::Close(value_);
    value_ = value;
  }

 private:
  Type value_ = Traits::Empty();
};

// For calls that report failure as null, such as CreateEvent or OpenProcess.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::CloseHandle(h); }
};

// CreateFile reports failure as INVALID_HANDLE_VALUE, not as null.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { ::CloseHandle(h); }
};

// Search handles from FindFirstFile need FindClose; CloseHandle does not fit them.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { ::FindClose(h); }
};

// DeleteObject fails while a pen, brush, font or bitmap is selected into a DC, so deselect it
// before its owner goes.
template <typename GdiType>
struct GdiObjectTraits {
  using Type = GdiType;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::DeleteObject(h); }
};

// For icons the program created; shared ones, as from LoadIcon, must not be destroyed.
struct IconTraits {
  using Type = HICON;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::DestroyIcon(h); }
};

// DestroyWindow works just on the thread that created the window, so the owner must be reset or
// destroyed there.
struct WindowTraits {
  using Type = HWND;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::DestroyWindow(h); }
};

// For DCs from CreateCompatibleDC; those from GetDC are released instead, as WindowDc does.
struct MemoryDcTraits {
  using Type = HDC;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::DeleteDC(h); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using FontHandle = UniqueHandle<GdiObjectTraits<HFONT>>;
using BrushHandle = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using PenHandle = UniqueHandle<GdiObjectTraits<HPEN>>;
using BitmapHandle = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using RegionHandle = UniqueHandle<GdiObjectTraits<HRGN>>;
using IconHandle = UniqueHandle<IconTraits>;
using WindowHandle = UniqueHandle<WindowTraits>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;

}  // namespace orv::win
