// Whether anyone but the system's own administrators may change a file or a
// folder, judged from its security descriptor alone: its owner and the
// entries of its access list. No user's token takes part, so no caller can
// choose the answer by the token it holds. Platform-free: the Win32 layer
// reads the descriptor into these facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Who an access entry or an owner names.
enum class Trustee {
  kSystem,            // S-1-5-18
  kAdministrators,    // S-1-5-32-544
  kTrustedInstaller,  // S-1-5-80-956008885-...
  kCreatorOwner,      // S-1-3-0: on the object itself it stands for its owner
  kOwnerRights,       // S-1-3-4: the owner's own rights
  kOther,
};

// The trustee a SID in its string form ("S-1-5-18") names.
Trustee TrusteeOfSid(std::wstring_view sid);

struct AccessEntry {
  bool allows = true;        // false: a deny entry
  Trustee trustee = Trustee::kOther;
  std::uint32_t mask = 0;    // as stored: generic rights not yet mapped
  bool inheritOnly = false;  // only for what is created inside later, not for the object itself
  std::wstring sid;          // for the reason given
};

struct DescriptorFacts {
  bool folder = false;
  std::optional<Trustee> owner;  // nullopt: the descriptor names no owner
  std::wstring ownerSid;
  bool hasAccessList = true;     // false: a NULL access list, which grants everyone everything
  std::vector<AccessEntry> entries;
};

// File rights with their numbers, as the file system defines them.
namespace file_rights {
inline constexpr std::uint32_t kReadData = 0x1;
inline constexpr std::uint32_t kWriteData = 0x2;  // a folder: add a file
inline constexpr std::uint32_t kAppendData = 0x4;  // a folder: add a subfolder
inline constexpr std::uint32_t kReadEa = 0x8;
inline constexpr std::uint32_t kWriteEa = 0x10;
inline constexpr std::uint32_t kExecute = 0x20;
inline constexpr std::uint32_t kDeleteChild = 0x40;  // folders only
inline constexpr std::uint32_t kReadAttributes = 0x80;
inline constexpr std::uint32_t kWriteAttributes = 0x100;
inline constexpr std::uint32_t kDelete = 0x10000;
inline constexpr std::uint32_t kReadControl = 0x20000;
inline constexpr std::uint32_t kWriteDac = 0x40000;
inline constexpr std::uint32_t kWriteOwner = 0x80000;
inline constexpr std::uint32_t kSynchronize = 0x100000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericExecute = 0x20000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
}  // namespace file_rights

// `mask` with its generic rights replaced by the file rights they stand for.
std::uint32_t MapGenericFileRights(std::uint32_t mask);

// The rights that let their holder put other bytes where the updater runs or
// reads them: write or append, delete, take ownership or rewrite the access
// list; for a folder, add a file or a subfolder, or delete what is inside.
std::uint32_t ChangeRights(bool folder);

struct DescriptorVerdict {
  bool changeableByOthers = true;
  std::wstring reason;  // who may change it and how, or that only administrators may
};

// Changeable by others unless the owner is SYSTEM, Administrators or
// TrustedInstaller and no entry that applies to the object itself allows any
// change right to anyone else. Deny entries are not credited: the question
// is who is granted a change, and a deny entry only keeps out those whose
// token carries its trustee.
DescriptorVerdict JudgeDescriptor(const DescriptorFacts& facts);

}  // namespace orv
