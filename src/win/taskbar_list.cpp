#include "win/taskbar_list.h"

#include <shobjidl.h>

namespace orv::win {
namespace {

TBPFLAG Flag(ProgressState state) {
  switch (state) {
    case ProgressState::kNormal:
      return TBPF_NORMAL;
    case ProgressState::kPaused:
      return TBPF_PAUSED;
    case ProgressState::kError:
      return TBPF_ERROR;
    case ProgressState::kNone:
      break;
  }
  return TBPF_NOPROGRESS;
}

}  // namespace

UINT TaskbarButtonCreatedMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

TaskbarList::TaskbarList(HWND window) : window_(window) {
  if (const UINT message = TaskbarButtonCreatedMessage()) {
    ::ChangeWindowMessageFilterEx(window_, message, MSGFLT_ALLOW, nullptr);
  }
}

TaskbarList::~TaskbarList() = default;

void TaskbarList::ButtonCreated() {
  // A restarted shell has a new button and wants a new object.
  list_.Reset();
  buttonExists_ = true;
  connectTried_ = false;
  ConnectWhenNeeded();
}

void TaskbarList::ConnectWhenNeeded() {
  if (!buttonExists_ || connectTried_ || state_ == ProgressState::kNone) return;
  connectTried_ = true;
  if (!com_) com_.emplace();
  if (!com_->Usable()) return;
  ITaskbarList3* created = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&created))) ||
      created == nullptr) {
    return;
  }
  ComPointer<ITaskbarList3> list(created);
  if (FAILED(list.Get()->HrInit())) return;
  list_ = std::move(list);
  Show();
}

void TaskbarList::SetState(ProgressState state) {
  state_ = state;
  // A new object is shown the state as it is created.
  if (!list_) {
    ConnectWhenNeeded();
    return;
  }
  list_.Get()->SetProgressState(window_, Flag(state_));
}

void TaskbarList::SetValue(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  if (list_ && state_ != ProgressState::kNone) list_.Get()->SetProgressValue(window_, done_, total_);
}

void TaskbarList::Show() {
  // The shell shows no value without a state, and a value set in the state
  // kNone would switch it to kNormal.
  list_.Get()->SetProgressState(window_, Flag(state_));
  if (state_ != ProgressState::kNone) list_.Get()->SetProgressValue(window_, done_, total_);
}

}  // namespace orv::win
