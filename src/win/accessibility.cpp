#include "win/accessibility.h"

#include <oleacc.h>

#include <string>

namespace orv::win {
namespace {

// IAccessible's identifier, here so that no import library is needed for it.
constexpr IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

using CreateProxy = HRESULT(WINAPI*)(HWND, LPCWSTR, LONG, REFIID, void**);
using ResultFromObject = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

struct Oleacc {
  CreateProxy createProxy = nullptr;
  ResultFromObject resultFromObject = nullptr;
};

// Wine's oleacc exports the standard proxies but leaves them unimplemented:
// a call ends the process.
bool SystemLacksStandardProxies() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Loaded from the system folder when a screen reader first asks, never at start.
const Oleacc& LoadOleacc() {
  static const Oleacc functions = [] {
    Oleacc found;
    if (SystemLacksStandardProxies()) return found;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return found;
    const HMODULE library = ::LoadLibraryW((std::wstring(folder, length) + L"\\oleacc.dll").c_str());
    if (library == nullptr) return found;
    found.createProxy = reinterpret_cast<CreateProxy>(
        reinterpret_cast<void*>(::GetProcAddress(library, "CreateStdAccessibleProxyW")));
    found.resultFromObject = reinterpret_cast<ResultFromObject>(
        reinterpret_cast<void*>(::GetProcAddress(library, "LresultFromObject")));
    return found;
  }();
  return functions;
}

}  // namespace

LRESULT StandardAccessibleObject(HWND window, const wchar_t* systemClass, WPARAM wParam) {
  const Oleacc& oleacc = LoadOleacc();
  if (oleacc.createProxy == nullptr || oleacc.resultFromObject == nullptr) return 0;
  IUnknown* object = nullptr;
  if (FAILED(oleacc.createProxy(window, systemClass, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return 0;
  }
  // The result holds its own reference to the object.
  const LRESULT result = oleacc.resultFromObject(kIidAccessible, wParam, object);
  object->Release();
  return result > 0 ? result : 0;
}

}  // namespace orv::win
