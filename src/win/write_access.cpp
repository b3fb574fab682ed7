/*
 * Judges a path by reading its owner and access list from the system, turning them into plain
 * facts (SID text, trustee, rights mask) and passing those to JudgeDescriptor. WriteAccessOf
 * checks that the path exists and fetches the descriptor; JudgeSecurity works from the descriptor
 * in memory. A failed read yields kUnknown, or kMissing for an absent path, so it is not mistaken
 * for kNotWritable.
 */
#include "win/write_access.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "base/descriptor_rule.h"

namespace orv::win {
namespace {

// An empty result means the SID could not be converted; the callers then count its holder as
// kOther. The system allocates the text, so it is copied before it is freed.
std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring copy(text);
  ::LocalFree(text);
  return copy;
}

// One entry of the access list. Entries whose layout is not the plain one
// (object and callback entries keep their SID elsewhere, or nowhere known) are
// taken as allowing everything to someone unknown, unless they deny.
AccessEntry EntryOf(const void* ace) {
  const auto* header = static_cast<const ACE_HEADER*>(ace);
  AccessEntry entry;
  entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE: {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      entry.sid = SidText(sid);
      entry.trustee = entry.sid.empty() ? Trustee::kOther : TrusteeOfSid(entry.sid);
      entry.mask = allowed->Mask;
      if (entry.sid.empty()) entry.sid = L"an unreadable SID";
      return entry;
    }
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      // A deny entry is recorded by this flag alone; its mask and SID are not read, so its layout
      // does not matter.
      entry.allows = false;
      return entry;
    default:
      entry.mask = 0xFFFFFFFF;
      entry.sid = L"an entry of type " + std::to_wstring(header->AceType);
      return entry;
  }
}

}  // namespace

WriteAccessFinding WriteAccessOf(const std::wstring& path) {
  WriteAccessFinding finding;
  const auto fail = [&finding](WriteAccess access) {
    finding.access = access;
    finding.error = ::GetLastError();
    return finding;
  };
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return fail(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? WriteAccess::kMissing
                                                                              : WriteAccess::kUnknown);
  }
  constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  std::vector<BYTE> descriptor(1024);
  while (!::GetFileSecurityW(path.c_str(), kWhat, descriptor.data(), static_cast<DWORD>(descriptor.size()), &needed)) {
    // A retry needs a reported size larger than the buffer, so each round grows it and the loop
    // cannot spin at one size. A descriptor of 1500 bytes fails at 1024 and fits on the second
    // call, unless it has grown in between.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return fail(WriteAccess::kUnknown);
    descriptor.resize(needed);
  }
  WriteAccessFinding judged = JudgeSecurity(descriptor.data(), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  if (judged.access == WriteAccess::kUnknown) judged.error = ::GetLastError();
  return judged;
}

WriteAccessFinding JudgeSecurity(const void* descriptorBytes, bool folder) {
  WriteAccessFinding finding;
  const auto descriptor = const_cast<void*>(descriptorBytes);
  DescriptorFacts facts;
  facts.folder = folder;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) return finding;
  if (owner != nullptr) {
    facts.ownerSid = SidText(owner);
    facts.owner = facts.ownerSid.empty() ? Trustee::kOther : TrusteeOfSid(facts.ownerSid);
  }
  BOOL present = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) return finding;
  // No list and an empty list are opposites: Windows gives everyone full access without a list,
  // while an empty one grants nothing. Both leave the entries empty, so this flag tells them
  // apart.
  facts.hasAccessList = present && list != nullptr;
  if (facts.hasAccessList) {
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(list, i, &ace)) return finding;
      facts.entries.push_back(EntryOf(ace));
    }
  }
  const DescriptorVerdict verdict = JudgeDescriptor(facts);
  finding.access = verdict.changeableByOthers ? WriteAccess::kWritable : WriteAccess::kNotWritable;
  finding.reason = verdict.reason;
  return finding;
}

}  // namespace orv::win
