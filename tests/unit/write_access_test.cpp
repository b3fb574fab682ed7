// Who may change the updater's files, judged from real security descriptors:
// each row is an SDDL string made into a descriptor by the system, judged in
// memory and, where the file system keeps it, on a real file or folder.
#include "win/write_access.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/temp_folder.h"

namespace orv::test {
namespace {

using win::WriteAccess;

constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// A descriptor made from SDDL, freed when it goes.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &bytes_, nullptr);
  }
  ~Descriptor() { ::LocalFree(bytes_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return bytes_; }

 private:
  PSECURITY_DESCRIPTOR bytes_ = nullptr;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The access list that the rows vary: administration may do everything, users read and run.
const std::wstring kAdministration = L"(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + std::wstring(kTrustedInstaller) + L")";
const std::wstring kUsersRead = L"(A;;0x1200a9;;;BU)";

struct Row {
  const char* what;
  std::wstring sddl;
  bool folder;
  WriteAccess expected;
};

std::vector<Row> Rows() {
  const std::wstring closed = L"D:P" + kAdministration + kUsersRead;
  // One entry for Users with `rights` beside the closed list.
  const auto users = [&](const std::wstring& rights, const std::wstring& flags = L"") {
    return closed + L"(A;" + flags + L";" + rights + L";;;BU)";
  };
  const WriteAccess open = WriteAccess::kWritable;
  const WriteAccess shut = WriteAccess::kNotWritable;
  return {
      // The owner.
      {"owned by Administrators", L"O:BA" + closed, false, shut},
      {"owned by SYSTEM", L"O:SY" + closed, true, shut},
      {"owned by TrustedInstaller", L"O:" + std::wstring(kTrustedInstaller) + closed, false, shut},
      {"owned by Users", L"O:BU" + closed, false, open},
      {"owned by a user", L"O:S-1-5-21-1004336348-1177238915-682003330-1001" + closed, true, open},
      {"owned by Everyone", L"O:WD" + closed, false, open},
      {"no owner", closed, false, open},
      // The access list as a whole.
      {"no access list: everyone may do everything", L"O:BA", false, open},
      {"an empty access list", L"O:BAD:P", true, shut},
      // Each right that changes a file, given to Users.
      {"a file: write data", L"O:BA" + users(L"0x2"), false, open},
      {"a file: append data", L"O:BA" + users(L"0x4"), false, open},
      {"a file: delete", L"O:BA" + users(L"SD"), false, open},
      {"a file: write the access list", L"O:BA" + users(L"WD"), false, open},
      {"a file: take ownership", L"O:BA" + users(L"WO"), false, open},
      {"a file: generic write", L"O:BA" + users(L"GW"), false, open},
      {"a file: generic all", L"O:BA" + users(L"GA"), false, open},
      {"a file: modify", L"O:BA" + users(L"0x1301bf"), false, open},
      // Rights that change nothing the updater runs or reads.
      {"a file: read, run, attributes and extended attributes", L"O:BA" + users(L"FRFX0x110"), false, shut},
      {"a file: generic read and execute", L"O:BA" + users(L"GRGX"), false, shut},
      {"a file: delete child means nothing on a file", L"O:BA" + users(L"0x40"), false, shut},
      // A folder's own rights.
      {"a folder: add a file", L"O:BA" + users(L"0x2"), true, open},
      {"a folder: add a subfolder", L"O:BA" + users(L"0x4"), true, open},
      {"a folder: delete what is inside", L"O:BA" + users(L"0x40"), true, open},
      {"a folder: generic write", L"O:BA" + users(L"GW"), true, open},
      {"a folder: list and traverse", L"O:BA" + users(L"FRFX"), true, shut},
      // Whom an entry names.
      {"Everyone may write", L"O:BA" + closed + L"(A;;FW;;;WD)", false, open},
      {"Authenticated Users may write", L"O:BA" + closed + L"(A;;FW;;;AU)", true, open},
      {"a user may write", L"O:BA" + closed + L"(A;;FW;;;S-1-5-21-1004336348-1177238915-682003330-1001)", false,
       open},
      {"CREATOR OWNER on the object itself: its owner", L"O:BA" + closed + L"(A;;FA;;;CO)", false, shut},
      {"OWNER RIGHTS: its owner", L"O:BA" + closed + L"(A;;FA;;;S-1-3-4)", true, shut},
      // Entries that do not apply to the object itself, and inherited ones that do.
      {"inherit-only for Users", L"O:BA" + users(L"FA", L"OICIIO"), true, shut},
      {"inherit-only for CREATOR OWNER", L"O:BA" + closed + L"(A;OICIIO;GA;;;CO)", true, shut},
      {"inherited by the object for Users", L"O:BA" + users(L"FA", L"ID"), false, open},
      {"inheritable and applying here for Users", L"O:BA" + users(L"FA", L"OICI"), true, open},
      // Deny entries.
      {"Users denied, nobody else allowed", L"O:BA" + closed + L"(D;;FA;;;BU)", false, shut},
      {"a deny before an allow is not credited", L"O:BAD:P(D;;FA;;;BU)" + kAdministration + L"(A;;FA;;;BU)", false,
       open},
  };
}

TEST(WriteAccess, OnlyAdministrationMayOwnOrBeGrantedAChange) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const Descriptor descriptor(row.sddl);
    ASSERT_NE(descriptor.Get(), nullptr) << Narrow(row.sddl) << ": " << ::GetLastError();
    const win::WriteAccessFinding finding = win::JudgeSecurity(descriptor.Get(), row.folder);
    EXPECT_EQ(finding.access, row.expected) << Narrow(finding.reason);
    EXPECT_FALSE(finding.reason.empty());
  }
  // The reason names who and what.
  const Descriptor users(L"O:BAD:P" + kAdministration + L"(A;;0x2;;;BU)");
  EXPECT_EQ(win::JudgeSecurity(users.Get(), false).reason, L"it allows S-1-5-32-545 the rights 0x00000002");
}

// Whether `stored` has the owner and the access list that `asked` gave it, entry for entry.
bool KeptAsAsked(PSECURITY_DESCRIPTOR asked, PSECURITY_DESCRIPTOR stored) {
  PSID askedOwner = nullptr, storedOwner = nullptr;
  BOOL defaulted = FALSE, askedPresent = FALSE, storedPresent = FALSE;
  PACL askedList = nullptr, storedList = nullptr;
  if (!::GetSecurityDescriptorOwner(asked, &askedOwner, &defaulted) ||
      !::GetSecurityDescriptorOwner(stored, &storedOwner, &defaulted) ||
      !::GetSecurityDescriptorDacl(asked, &askedPresent, &askedList, &defaulted) ||
      !::GetSecurityDescriptorDacl(stored, &storedPresent, &storedList, &defaulted)) {
    return false;
  }
  if (askedOwner == nullptr || storedOwner == nullptr || !::EqualSid(askedOwner, storedOwner)) return false;
  if (!askedPresent || askedList == nullptr || !storedPresent || storedList == nullptr) {
    return (!askedPresent || askedList == nullptr) == (!storedPresent || storedList == nullptr);
  }
  if (askedList->AceCount != storedList->AceCount) return false;
  for (DWORD i = 0; i < askedList->AceCount; ++i) {
    void* a = nullptr;
    void* b = nullptr;
    if (!::GetAce(askedList, i, &a) || !::GetAce(storedList, i, &b)) return false;
    const WORD size = static_cast<const ACE_HEADER*>(a)->AceSize;
    if (size != static_cast<const ACE_HEADER*>(b)->AceSize || std::memcmp(a, b, size) != 0) return false;
  }
  return true;
}

TEST(WriteAccess, ReadsTheDescriptorsThatFilesAndFoldersCarry) {
  TempFolder root;
  size_t kept = 0;
  size_t rows = 0;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    ++rows;
    const std::wstring path = root.Path() + L"row" + std::to_wstring(rows);
    ASSERT_TRUE(row.folder ? ::CreateDirectoryW(path.c_str(), nullptr) != FALSE : WriteFileBytes(path, "bytes"));
    const Descriptor descriptor(row.sddl);
    ASSERT_NE(descriptor.Get(), nullptr);
    // The owner is set only where the row names one.
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted);
    if (owner != nullptr) what |= OWNER_SECURITY_INFORMATION;
    if (!::SetFileSecurityW(path.c_str(), what, descriptor.Get())) {
      std::printf("note: %s: the file system refused the descriptor (%lu)\n", row.what, ::GetLastError());
      continue;
    }
    // What the file carries now, read back as the system gives it.
    std::vector<BYTE> stored(4096);
    DWORD needed = 0;
    ASSERT_TRUE(::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   stored.data(), static_cast<DWORD>(stored.size()), &needed));
    const win::WriteAccessFinding onFile = win::WriteAccessOf(path);
    EXPECT_EQ(onFile.access, win::JudgeSecurity(stored.data(), row.folder).access) << Narrow(onFile.reason);
    if (KeptAsAsked(descriptor.Get(), stored.data())) {
      ++kept;
      EXPECT_EQ(onFile.access, row.expected) << Narrow(onFile.reason);
    }
  }
  // Wine makes the Unix user every file's owner and adds an entry for it.
  std::printf("note: the file system kept the owner and the access list of %zu of %zu rows as asked\n", kept, rows);
  EXPECT_EQ(win::WriteAccessOf(root.Path() + L"missing").access, WriteAccess::kMissing);
}

}  // namespace
}  // namespace orv::test
