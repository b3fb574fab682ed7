/*
 * Runs the release tool's keygen command in a temporary folder and judges it by exit code, output
 * and the file it leaves. The first test parses the printed public key and the written private
 * key, compares them, and signs and verifies a digest with the pair. It then walks the file's
 * access list, comparing each SID with the one from CurrentUser and with LocalSystem's. The second
 * test shows that a file already at the path makes the command fail and keeps its content.
 */
#include <gtest/gtest.h>
#include <aclapi.h>

#include <algorithm>
#include <memory>

#include "manifest/manifest_signature.h"
#include "release_tool.h"
#include "support/temp_folder.h"
#include "win/crypto.h"
#include "win/handle.h"

namespace orv::test {
namespace {

// The SID of the user running the test.
std::vector<BYTE> CurrentUser() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const win::KernelHandle token(raw);
  // The first query passes no buffer and is made only for the size it stores, so its failure is
  // expected and its result ignored.
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  // Holds a TOKEN_USER whose Sid points into this same buffer: the SID is valid only while the
  // vector lives.
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

TEST(Keygen, WritesAPrivateKeyOnlyItsOwnerMayOpenAndPrintsThePublicHalf) {
  const TempFolder folder;
  const std::wstring keyFile = folder / L"发布密钥.private";
  const ToolRun run = RunReleaseTool({L"keygen", L"--out", keyFile});
  ASSERT_EQ(run.exitCode, 0u) << run.err;

  // The key is the last line of what it prints.
  const std::string lastLine = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  // lastLine keeps its line end, since the search starts before the final one: in "label\nKEY\n",
  // 10 characters, it starts at 8, finds 5 and leaves "KEY\n".
  const std::optional<std::string> publicKey = manifest::ParsePublicKey(lastLine);
  ASSERT_TRUE(publicKey) << run.out;
  const std::string keyText = ReadFileBytes(keyFile);
  EXPECT_EQ(std::count(keyText.begin(), keyText.end(), '\n'), 1) << "one line";
  const std::optional<std::string> privateKey = manifest::ParsePrivateKey(keyText);
  ASSERT_TRUE(privateKey) << keyText;
  EXPECT_EQ(privateKey->substr(0, win::kPublicKeySize), *publicKey);
  const std::string digest = *win::Sha256("release");
  const std::optional<std::string> signature = win::SignDigest(*privateKey, digest);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(win::VerifySignature(*publicKey, digest, *signature));

  // Access for the current user and nobody else. Windows keeps the DACL as
  // written; Wine turns it into the Unix mode and reports that mode back,
  // with LocalSystem added, but never Everyone as for an ordinary file.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(keyFile.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The DACL lies inside the descriptor, so this one LocalFree releases both and `dacl` must not
  // outlive `owned`.
  const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  // A null DACL grants everyone full access; an empty one grants nobody any and fails at
  // userAllowed below.
  ASSERT_NE(dacl, nullptr);
  const std::vector<BYTE> user = CurrentUser();
  ASSERT_FALSE(user.empty());
  const PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
  const std::unique_ptr<void, decltype(&::FreeSid)> ownedSystem(system, &::FreeSid);
  bool userAllowed = false;
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is read through the access-allowed layout, so the type is checked first.
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    const PSID sid = &allowed->SidStart;
    userAllowed = userAllowed || ::EqualSid(sid, userSid);
    EXPECT_TRUE(::EqualSid(sid, userSid) || ::EqualSid(sid, system)) << "ACE " << i << " lets somebody else in";
  }
  EXPECT_TRUE(userAllowed);
}

TEST(Keygen, NeverReplacesAnExistingFile) {
  const TempFolder folder;
  const std::wstring keyFile = folder / L"release.private";
  ASSERT_TRUE(WriteFileBytes(keyFile, "the only copy of last year's key"));
  const ToolRun run = RunReleaseTool({L"keygen", L"--out", keyFile});
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_NE(run.err.find("exists"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_EQ(ReadFileBytes(keyFile), "the only copy of last year's key");
  EXPECT_EQ(FolderListing(folder.Path()), std::vector<std::wstring>{L"release.private"});
}

}  // namespace
}  // namespace orv::test
