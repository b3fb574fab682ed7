// Orv.exe, the stand-in for the client application in tests and the demo.
//
// It shows one top-level window of class "Tfrmzelkamain" and answers the exit
// request (message 1525) the way client_stub.ini beside it says:
//
//   [stub]
//   on_exit=close    close the window and end (the default)
//   on_exit=ignore   stay
//   on_exit=hang     never return from the handler
//   on_exit=linger   close the window, but let the process live on for
//                    linger_ms more (default 4000) before it ends
//   hold=<name>      keep that file beside the stub open, shared with nobody,
//                    for as long as the process lives (as a client holds its
//                    libraries)
//   window=0         show no window: another program that only holds its
//                    file (writes "holding" to the log once it does) until
//                    it is ended
//
// client_stub.log beside it gets "started" at every start and "<wParam> <lParam>"
// (decimal) for every exit request, each line written through at once, so a
// test can see what the updater sent and whether it started the client again.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "win/handle.h"

namespace {

constexpr UINT kClientExit = WM_USER + 501;
constexpr wchar_t kWindowClass[] = L"Tfrmzelkamain";
constexpr wchar_t kTitle[] = L"\u6C83\u67EFOrv";  // 沃柯Orv

enum class OnExit { kClose, kIgnore, kHang, kLinger };

struct Stub {
  std::wstring logPath;
  OnExit onExit = OnExit::kClose;
};

std::wstring ExeFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

OnExit ReadOnExit(const std::wstring& iniPath) {
  wchar_t value[32] = {};
  ::GetPrivateProfileStringW(L"stub", L"on_exit", L"close", value, static_cast<DWORD>(std::size(value)),
                             iniPath.c_str());
  const std::wstring_view text(value);
  if (text == L"ignore") return OnExit::kIgnore;
  if (text == L"hang") return OnExit::kHang;
  if (text == L"linger") return OnExit::kLinger;
  return OnExit::kClose;
}

// Opens, appends and closes every time, so that the line is on disk before the
// handler goes on (a hanging or terminated stub must not lose it).
void AppendLine(const std::wstring& logPath, std::string_view line) {
  const orv::win::FileHandle file(::CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = std::string(line) + "\r\n";
  DWORD written = 0;
  ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const auto* stub = reinterpret_cast<const Stub*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kClientExit: {
      if (!stub) return 0;
      char line[64];
      std::snprintf(line, sizeof line, "%llu %lld", static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
      AppendLine(stub->logPath, line);
      switch (stub->onExit) {
        case OnExit::kClose:
        case OnExit::kLinger:
          // Closed after the reply has gone out: destroying the window inside
          // the handler leaves the sender without an answer under Wine.
          ::PostMessageW(window, WM_CLOSE, 0, 0);
          return 0;
        case OnExit::kIgnore:
          return 0;
        case OnExit::kHang:
          for (;;) ::Sleep(1000);
      }
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  const std::wstring folder = ExeFolder();
  Stub stub;
  stub.logPath = folder + L"client_stub.log";
  stub.onExit = ReadOnExit(folder + L"client_stub.ini");
  AppendLine(stub.logPath, "started");
  const std::wstring ini = folder + L"client_stub.ini";
  wchar_t hold[MAX_PATH] = {};
  ::GetPrivateProfileStringW(L"stub", L"hold", L"", hold, MAX_PATH, ini.c_str());
  orv::win::FileHandle held;
  if (hold[0] != L'\0') {
    held.Reset(::CreateFileW((folder + hold).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  }
  if (::GetPrivateProfileIntW(L"stub", L"window", 1, ini.c_str()) == 0) {
    AppendLine(stub.logPath, held ? "holding" : "not holding");
    for (;;) ::Sleep(1000);
  }

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&windowClass)) return 1;

  const HWND window = ::CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                        480, 320, nullptr, nullptr, instance, &stub);
  if (!window) return 1;
  ::ShowWindow(window, showCommand);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (stub.onExit == OnExit::kLinger) {
    ::Sleep(::GetPrivateProfileIntW(L"stub", L"linger_ms", 4000, ini.c_str()));
    AppendLine(stub.logPath, "ended");
  }
  return 0;
}
