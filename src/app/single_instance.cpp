#include "app/single_instance.h"

namespace orv::app {

SingleInstanceGuard::SingleInstanceGuard(const std::wstring& name) {
  if (name.empty()) return;
  global_.Reset(::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str()));
  // Read at once: the error code of this very call decides.
  const DWORD globalError = ::GetLastError();
  local_.Reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD localError = ::GetLastError();
  anotherInstance_ =
      globalError == ERROR_ALREADY_EXISTS || globalError == ERROR_ACCESS_DENIED || localError == ERROR_ALREADY_EXISTS;
  if (globalError == ERROR_ALREADY_EXISTS) {
    held_ = L"Global\\" + name + L" exists already";
  } else if (globalError == ERROR_ACCESS_DENIED) {
    held_ = L"Global\\" + name + L" exists and may not be opened by this user";
  } else if (localError == ERROR_ALREADY_EXISTS) {
    held_ = name + L" exists already in this session";
  }
}

std::wstring LoadMutexName(HINSTANCE instance, UINT stringId) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadString hands out a pointer into the resource.
  const int length = ::LoadStringW(instance, stringId, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text != nullptr ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

}  // namespace orv::app
