// Runs the calling thread's message loop in tests.
#pragma once

#include <functional>

namespace orv::test {

// Dispatches messages until `done` returns true or `timeoutMs` has passed;
// returns the last value of `done`.
bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 5000);
// Dispatches what is queued now and returns.
void PumpPending();

}  // namespace orv::test
