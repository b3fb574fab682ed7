// Hands work from any thread to the UI thread and waits until it has run.
//
// A request travels as a window message that carries only a ticket number; the
// work itself stays in this object, inside the process. A message from another
// process (or one with a ticket that is not pending) finds nothing and does
// nothing, so no pointer taken from a message is ever trusted. Once the window
// is gone, every request returns at once without running.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orv::win {

class UiChannel {
 public:
  // UI thread: binds the channel to its window.
  void Attach(HWND window);
  // UI thread, when the window is being destroyed: later requests do nothing.
  void Detach();

  // Any thread: runs `work` on the UI thread as `message` with `wParam`, and
  // returns after it has run (true) or when the window is gone (false).
  bool Run(UINT message, WPARAM wParam, std::function<void()> work);

  // UI thread, from the window procedure: runs the request that `ticket` names
  // when it is pending under the same message and wParam; otherwise nothing.
  bool Dispatch(UINT message, WPARAM wParam, LPARAM ticket);

 private:
  struct Request {
    UINT message;
    WPARAM wParam;
    std::function<void()> work;
    bool done = false;
  };
  std::mutex mutex_;
  HWND window_ = nullptr;
  UINT_PTR nextTicket_ = 1;
  std::map<LPARAM, std::shared_ptr<Request>> pending_;
};

}  // namespace orv::win
