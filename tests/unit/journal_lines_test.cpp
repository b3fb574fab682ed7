#include "base/journal_lines.h"

#include <gtest/gtest.h>

#include <set>

namespace orv {
namespace {

TEST(JournalLines, EveryStepReadsBackAsWritten) {
  const std::vector<JournalLine> lines = {
      {JournalStep::kTemporary, L"C:\\Orv\\orv~1_1.tmp", {}},
      {JournalStep::kNewFolder, L"C:\\Orv\\插件", {}},
      {JournalStep::kKeptAside, L"C:\\Orv\\a b.dll", L"C:\\Orv\\orv~1_2.tmp"},
      {JournalStep::kNewFile, L"C:\\Orv\\插件\\e.dll", {}},
      {JournalStep::kRecordReady, L"C:\\Orv\\orv~1_3.tmp", {}},
      {JournalStep::kCommitted, {}, {}},
  };
  std::string text;
  for (const JournalLine& line : lines) text += FormatJournalLine(line);
  EXPECT_EQ(ParseJournal(text), lines);
  EXPECT_EQ(FormatJournalLine(lines[2]), "aside\tC:\\Orv\\a b.dll\tC:\\Orv\\orv~1_2.tmp\r\n");
}

TEST(JournalLines, WhatCannotBeReadIsLeftOut) {
  const std::string text =
      "C:\\Orv\\orv~1_1.tmp\r\n"           // an older journal's temporary
      "aside\tC:\\Orv\\a.dll\r\n"           // an aside without its temporary
      "new\t\r\n"                           // a step naming nothing
      "moved\tC:\\Orv\\a.dll\r\n"           // no such step
      "new\tC:\\Orv\\b.dll\textra\r\n"      // too many parts
      "\xff\xfe\r\n"                        // not UTF-8
      "\r\n"
      "new\tC:\\Orv\\c.dll\n"               // LF alone is a line end too
      "new\tC:\\Orv\\d.dl";                 // cut off by a kill: its path may be cut short
  const std::vector<JournalLine> expected = {{JournalStep::kTemporary, L"C:\\Orv\\orv~1_1.tmp", {}},
                                             {JournalStep::kNewFile, L"C:\\Orv\\c.dll", {}}};
  EXPECT_EQ(ParseJournal(text), expected);
}

TEST(JournalLines, TheRecordInPlaceDecidesWhetherTheInstallHappened) {
  const std::set<std::wstring> existing = {L"C:\\Orv\\orv~1_3.tmp"};
  const auto exists = [&](const std::wstring& path) { return existing.count(path) > 0; };
  const JournalLine aside{JournalStep::kKeptAside, L"C:\\Orv\\a.dll", L"C:\\Orv\\orv~1_2.tmp"};
  const JournalLine waiting{JournalStep::kRecordReady, L"C:\\Orv\\orv~1_3.tmp", {}};
  const JournalLine renamed{JournalStep::kRecordReady, L"C:\\Orv\\orv~1_4.tmp", {}};
  const JournalLine committed{JournalStep::kCommitted, {}, {}};
  EXPECT_FALSE(InstallReachedRecord({aside}, exists)) << "killed among the files";
  EXPECT_FALSE(InstallReachedRecord({aside, waiting}, exists)) << "the record still waits in its temporary";
  EXPECT_TRUE(InstallReachedRecord({aside, renamed}, exists)) << "the temporary is gone: renamed into place";
  EXPECT_TRUE(InstallReachedRecord({aside, waiting, committed}, exists));
}

}  // namespace
}  // namespace orv
