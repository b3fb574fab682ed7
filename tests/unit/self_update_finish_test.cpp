#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "job/self_update_finish.h"

namespace orv::job {
namespace {

// The command line is anybody's to type: only the exact form names a handle.
TEST(SelfUpdateFinish, OnlyTheExactCommandLineNamesAHandle) {
  struct Case {
    const wchar_t* arguments;
    std::optional<std::uintptr_t> handle;
  };
  const Case cases[] = {
      {L"--finish-self-update 180", 180},
      {L"  --finish-self-update   180  ", 180},
      {L"--finish-self-update 0", 0},
      {L"", std::nullopt},
      {L"--finish-self-update", std::nullopt},
      {L"--finish-self-update ", std::nullopt},
      {L"--finish-self-update180", std::nullopt},
      {L"--finish-self-updates 180", std::nullopt},
      {L"--finish-self-update -1", std::nullopt},
      {L"--finish-self-update 12 34", std::nullopt},
      {L"--finish-self-update 0x10", std::nullopt},
      {L"--finish-self-update 99999999999999999999", std::nullopt},
      {L"/elevated 180", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FinishSelfUpdateRequest(c.arguments), c.handle) << c.arguments;
}

}  // namespace
}  // namespace orv::job
