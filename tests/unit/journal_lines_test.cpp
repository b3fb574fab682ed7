#include "base/journal_lines.h"

#include <gtest/gtest.h>

#include <map>

namespace orv {
namespace {

const std::wstring kDigest(64, L'a');
const std::wstring kOther(64, L'b');

JournalLine Step(JournalStep step, const std::wstring& install, const std::wstring& path = {},
                 const std::wstring& aside = {}, const std::wstring& digest = {}) {
  return {step, install, path, aside, digest};
}

TEST(JournalLines, EveryStepReadsBackAsWritten) {
  const std::vector<JournalLine> lines = {
      Step(JournalStep::kTemporary, {}, L"C:\\Orv\\orv~1_1_0123456789abcdef.tmp"),
      Step(JournalStep::kBegin, L"00ff"),
      Step(JournalStep::kNewFolder, L"00ff", L"C:\\Orv\\插件"),
      Step(JournalStep::kKeptAside, L"00ff", L"C:\\Orv\\a b.dll", L"C:\\Orv\\orv~1_2_0123456789abcdef.tmp"),
      Step(JournalStep::kNewFile, L"00ff", L"C:\\Orv\\插件\\e.dll"),
      Step(JournalStep::kRetired, L"00ff", L"C:\\Orv\\old\\r.dll", L"C:\\Orv\\old\\orv~1_3_0123456789abcdef.tmp"),
      Step(JournalStep::kLeftFolder, L"00ff", L"C:\\Orv\\old"),
      Step(JournalStep::kRecordReady, L"00ff", L"C:\\Orv\\Version.xml", {}, kDigest),
      Step(JournalStep::kCommitted, L"00ff"),
      Step(JournalStep::kRolledBack, L"00ff"),
      Step(JournalStep::kSettled, L"00ff"),
  };
  std::string text;
  for (const JournalLine& line : lines) text += FormatJournalLine(line);
  size_t unreadable = 9;
  EXPECT_EQ(ParseJournal(text, &unreadable), lines);
  EXPECT_EQ(unreadable, 0u);
  EXPECT_EQ(FormatJournalLine(lines[3]), "aside\t00ff\tC:\\Orv\\a b.dll\tC:\\Orv\\orv~1_2_0123456789abcdef.tmp\r\n");
}

TEST(JournalLines, WhatCannotBeReadIsLeftOutAndCounted) {
  const std::string text =
      "C:\\Orv\\orv~1_1.tmp\r\n"                       // an older journal's temporary
      "aside\t00ff\tC:\\Orv\\a.dll\r\n"                // an aside without its temporary
      "new\t00ff\t\r\n"                                // a step naming nothing
      "new\t00FF\tC:\\Orv\\b.dll\r\n"                  // an identity not in lower case
      "new\t\tC:\\Orv\\b.dll\r\n"                      // no identity
      "moved\t00ff\tC:\\Orv\\a.dll\r\n"                // no such step
      "new\t00ff\tC:\\Orv\\b.dll\textra\r\n"           // too many parts
      "record\t00ff\tC:\\Orv\\Version.xml\tabc\r\n"    // a digest cut short
      "new\t00ff\tC:\\Orv\\\x01.dll\r\n"               // a control character
      "\xff\xfe\r\n"                                   // not UTF-8
      "\r\n"
      "new\t00ff\tC:\\Orv\\c.dll\n"                    // LF alone is a line end too
      "new\t00ff\tC:\\Orv\\d.dl";                      // cut off by a kill: not counted
  size_t unreadable = 0;
  const std::vector<JournalLine> expected = {Step(JournalStep::kTemporary, {}, L"C:\\Orv\\orv~1_1.tmp"),
                                             Step(JournalStep::kNewFile, L"00ff", L"C:\\Orv\\c.dll")};
  EXPECT_EQ(ParseJournal(text, &unreadable), expected);
  EXPECT_EQ(unreadable, 9u);
}

TEST(JournalLines, AnOlderJournalsStepsAreOneInstall) {
  const std::string text =
      "aside\tC:\\Orv\\a.dll\tC:\\Orv\\orv~1_2.tmp\r\n"
      "folder\tC:\\Orv\\new\r\n"
      "new\tC:\\Orv\\new\\b.dll\r\n"
      "C:\\Orv\\orv~1_3.tmp\r\n"
      "record\tC:\\Orv\\orv~1_3.tmp\r\n"
      "committed\t\r\n";
  const std::vector<JournalLine> expected = {
      Step(JournalStep::kKeptAside, L"0", L"C:\\Orv\\a.dll", L"C:\\Orv\\orv~1_2.tmp"),
      Step(JournalStep::kNewFolder, L"0", L"C:\\Orv\\new"),
      Step(JournalStep::kNewFile, L"0", L"C:\\Orv\\new\\b.dll"),
      Step(JournalStep::kTemporary, {}, L"C:\\Orv\\orv~1_3.tmp"),
      Step(JournalStep::kRecordReady, L"0", L"C:\\Orv\\orv~1_3.tmp"),
      Step(JournalStep::kCommitted, L"0")};
  size_t unreadable = 0;
  const std::vector<JournalLine> lines = ParseJournal(text, &unreadable);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(unreadable, 0u);
  // Written back (a journal rewritten with what is left of it), they read the same.
  std::string written;
  for (const JournalLine& line : lines) written += FormatJournalLine(line);
  EXPECT_EQ(ParseJournal(written, &unreadable), expected);
  EXPECT_EQ(unreadable, 0u);
  // A current install's record line never goes without its digest.
  ParseJournal(FormatJournalLine(Step(JournalStep::kRecordReady, L"00ff", L"C:\\Orv\\Version.xml")), &unreadable);
  EXPECT_EQ(unreadable, 1u);
  // As an older updater judged it: the record's temporary gone is the record in place.
  std::vector<JournalLine> killed(lines.begin(), lines.end() - 1);
  const auto there = [](const std::wstring&) { return std::wstring(64, L'c'); };
  const auto gone = [](const std::wstring&) { return std::wstring(); };
  EXPECT_EQ(OutcomeOf(killed, there), InstallOutcome::kUndo);
  EXPECT_EQ(OutcomeOf(killed, gone), InstallOutcome::kCommitted);
}

// What each install's own lines say of it: one journal with several installs.
TEST(JournalLines, EachInstallIsJudgedByItsOwnLines) {
  const std::wstring record = L"C:\\Orv\\Version.xml";
  std::map<std::wstring, std::wstring> digests;  // path -> SHA-256 of what is there
  const auto digestOf = [&](const std::wstring& path) {
    const auto found = digests.find(path);
    return found == digests.end() ? std::wstring() : found->second;
  };
  const JournalLine aside = Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\a.dll", L"C:\\Orv\\orv~1_2_x.tmp");
  struct Case {
    const char* what;
    std::vector<JournalLine> lines;
    std::wstring recordThere;
    InstallOutcome outcome;
  };
  const Case cases[] = {
      {"killed among the files", {Step(JournalStep::kBegin, L"1"), aside}, kOther, InstallOutcome::kUndo},
      {"the record noted, the old one still there",
       {aside, Step(JournalStep::kRecordReady, L"1", record, {}, kDigest)}, kOther, InstallOutcome::kUndo},
      {"the record noted, none there (kept aside, the new one not yet in)",
       {aside, Step(JournalStep::kRecordReady, L"1", record, {}, kDigest)}, L"", InstallOutcome::kUndo},
      {"the record in place, the commit line not yet written",
       {aside, Step(JournalStep::kRecordReady, L"1", record, {}, kDigest)}, kDigest, InstallOutcome::kCommitted},
      {"committed", {aside, Step(JournalStep::kCommitted, L"1")}, kOther, InstallOutcome::kCommitted},
      {"a roll-back begun: undone whatever the record says",
       {aside, Step(JournalStep::kRecordReady, L"1", record, {}, kDigest), Step(JournalStep::kRolledBack, L"1")},
       kDigest, InstallOutcome::kUndo},
      {"settled", {aside, Step(JournalStep::kCommitted, L"1"), Step(JournalStep::kSettled, L"1")}, kOther,
       InstallOutcome::kSettled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    digests.clear();
    if (!c.recordThere.empty()) digests[record] = c.recordThere;
    EXPECT_EQ(OutcomeOf(c.lines, digestOf), c.outcome);
  }

  // An earlier install committed and kept in the journal (a kept-aside file
  // could not go) does not commit a later one that was killed among its files.
  std::vector<JournalLine> journal = {Step(JournalStep::kBegin, L"1"), aside,
                                      Step(JournalStep::kRecordReady, L"1", record, {}, kOther),
                                      Step(JournalStep::kCommitted, L"1"), Step(JournalStep::kTemporary, {}, L"C:\\t"),
                                      Step(JournalStep::kBegin, L"2"),
                                      Step(JournalStep::kKeptAside, L"2", L"C:\\Orv\\b.dll", L"C:\\Orv\\orv~9_1_y.tmp")};
  digests = {{record, kOther}};
  EXPECT_EQ(InstallsOf(journal), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(OutcomeOf(LinesOf(journal, L"1"), digestOf), InstallOutcome::kCommitted);
  EXPECT_EQ(OutcomeOf(LinesOf(journal, L"2"), digestOf), InstallOutcome::kUndo);
  EXPECT_EQ(LinesOf(journal, L"2").size(), 2u);
  EXPECT_TRUE(LinesOf(journal, L"").empty()) << "temporaries belong to no install";
}

TEST(JournalLines, TheAsideAPathGoesBackFromIsTheOneNotedLast) {
  const std::vector<JournalLine> lines = {
      Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\e.dll", L"C:\\Orv\\orv~1_1_x.tmp"),
      Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\f.dll", L"C:\\Orv\\orv~1_2_x.tmp"),
      // e.dll's first name was taken by a file of another run: another was noted.
      Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\e.dll", L"C:\\Orv\\orv~1_3_x.tmp"),
  };
  const std::vector<JournalLine> expected = {
      Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\e.dll", L"C:\\Orv\\orv~1_3_x.tmp"),
      Step(JournalStep::kKeptAside, L"1", L"C:\\Orv\\f.dll", L"C:\\Orv\\orv~1_2_x.tmp"),
  };
  EXPECT_EQ(LastAsides(lines), expected);
}

TEST(JournalLines, InstallIdentities) {
  EXPECT_TRUE(IsInstallIdentity(L"0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(IsInstallIdentity(L""));
  EXPECT_FALSE(IsInstallIdentity(L"ABC"));
  EXPECT_FALSE(IsInstallIdentity(std::wstring(65, L'a')));
  EXPECT_FALSE(IsInstallIdentity(L"12 3"));
}

}  // namespace
}  // namespace orv
