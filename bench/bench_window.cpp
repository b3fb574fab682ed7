// The reference for the updater's start-up: the least a Win32 program does to
// show a window (register a class, create, centre and show a window of the
// updater's size, run the message loop), built with the same compiler and
// link options. bench/job_bench starts it as it starts the updater.
#include <windows.h>

namespace {

constexpr wchar_t kClassName[] = L"OrvBenchWindow";
constexpr int kWidth = 367;
constexpr int kHeight = 269;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  if (!::RegisterClassW(&windowClass)) return 1;

  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const HWND window = ::CreateWindowExW(0, kClassName, L"bench window", WS_POPUP | WS_BORDER,
                                        work.left + (work.right - work.left - kWidth) / 2,
                                        work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, nullptr,
                                        nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
