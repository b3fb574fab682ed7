// WinHTTP handles (session, connection, request) in the common handle owner.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "win/handle.h"

namespace orv::win {

struct InternetHandleTraits {
  using Type = HINTERNET;
  static Type Empty() { return nullptr; }
  static void Close(Type h) { ::WinHttpCloseHandle(h); }
};

using InternetHandle = UniqueHandle<InternetHandleTraits>;

}  // namespace orv::win
