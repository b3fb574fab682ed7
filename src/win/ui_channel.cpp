#include "win/ui_channel.h"

namespace orv::win {

void UiChannel::Attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

void UiChannel::Detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  pending_.clear();
}

bool UiChannel::Run(UINT message, WPARAM wParam, std::function<void()> work) {
  auto request = std::make_shared<Request>(Request{message, wParam, std::move(work)});
  HWND window = nullptr;
  LPARAM ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return false;
    window = window_;
    ticket = static_cast<LPARAM>(nextTicket_++);
    pending_.emplace(ticket, request);
  }
  // SendMessage returns once the UI thread has handled it, or at once when the
  // window no longer exists.
  ::SendMessageW(window, message, wParam, ticket);
  std::lock_guard lock(mutex_);
  pending_.erase(ticket);
  return request->done;
}

bool UiChannel::Dispatch(UINT message, WPARAM wParam, LPARAM ticket) {
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(ticket);
    if (found == pending_.end() || found->second->message != message || found->second->wParam != wParam ||
        found->second->done) {
      return false;
    }
    request = found->second;
    // Marked before it runs, so a second message with the same ticket finds it taken.
    request->done = true;
  }
  try {
    request->work();
  } catch (...) {
    // Nothing may leave a window procedure.
  }
  return true;
}

}  // namespace orv::win
