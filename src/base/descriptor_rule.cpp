/*
 * Judges a security descriptor from plain facts. JudgeDescriptor settles the owner and a missing
 * access list first, then walks the entries, turning each mask it weighs into file rights and
 * keeping those that count as a change. The first finding ends the walk and gives the reason. No
 * state is kept and the system is not asked, so equal facts give equal verdicts.
 */
#include "base/descriptor_rule.h"

namespace orv {
namespace {

using namespace file_rights;

constexpr std::uint32_t kStandardRequired = kDelete | kReadControl | kWriteDac | kWriteOwner;
// 0x1FF is the nine low file rights together, kReadData (0x1) up to kWriteAttributes (0x100).
constexpr std::uint32_t kFileAllAccess = kStandardRequired | kSynchronize | 0x1FF;
constexpr std::uint32_t kFileGenericRead = kReadControl | kReadData | kReadAttributes | kReadEa | kSynchronize;
constexpr std::uint32_t kFileGenericWrite =
    kReadControl | kWriteData | kWriteAttributes | kWriteEa | kAppendData | kSynchronize;
constexpr std::uint32_t kFileGenericExecute = kReadControl | kReadAttributes | kExecute | kSynchronize;

bool IsAdministration(Trustee trustee) {
  return trustee == Trustee::kSystem || trustee == Trustee::kAdministrators || trustee == Trustee::kTrustedInstaller;
}

std::wstring HexOf(std::uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text = L"0x";
  // Eight digits whatever the value, highest first: 0x6 gives "0x00000006".
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

Trustee TrusteeOfSid(std::wstring_view sid) {
  if (sid == L"S-1-5-18") return Trustee::kSystem;
  if (sid == L"S-1-5-32-544") return Trustee::kAdministrators;
  if (sid == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") return Trustee::kTrustedInstaller;
  if (sid == L"S-1-3-0") return Trustee::kCreatorOwner;
  if (sid == L"S-1-3-4") return Trustee::kOwnerRights;
  return Trustee::kOther;
}

std::uint32_t MapGenericFileRights(std::uint32_t mask) {
  // The generic bits go and their file rights come in: kGenericWrite alone becomes 0x120116.
  std::uint32_t mapped = mask & ~(kGenericAll | kGenericExecute | kGenericWrite | kGenericRead);
  if (mask & kGenericRead) mapped |= kFileGenericRead;
  if (mask & kGenericWrite) mapped |= kFileGenericWrite;
  if (mask & kGenericExecute) mapped |= kFileGenericExecute;
  if (mask & kGenericAll) mapped |= kFileAllAccess;
  return mapped;
}

std::uint32_t ChangeRights(bool folder) {
  constexpr std::uint32_t kEither = kDelete | kWriteDac | kWriteOwner;
  // A file gives 0xD0006, a folder 0xD0046.
  return folder ? kEither | kWriteData | kAppendData | kDeleteChild : kEither | kWriteData | kAppendData;
}

DescriptorVerdict JudgeDescriptor(const DescriptorFacts& facts) {
  // Its owner may always rewrite its access list.
  if (!facts.owner) return {true, L"it names no owner"};
  if (!IsAdministration(*facts.owner)) return {true, L"its owner is " + facts.ownerSid};
  if (!facts.hasAccessList) return {true, L"it has no access list, which lets everyone change it"};
  const std::uint32_t change = ChangeRights(facts.folder);
  for (const AccessEntry& entry : facts.entries) {
    if (!entry.allows || entry.inheritOnly) continue;
    // On the object itself CREATOR OWNER and OWNER RIGHTS reach only its owner, judged above.
    if (IsAdministration(entry.trustee) || entry.trustee == Trustee::kCreatorOwner ||
        entry.trustee == Trustee::kOwnerRights) {
      continue;
    }
    // Unmapped, a mask of kGenericWrite alone would share no bit with `change` and pass; mapped,
    // it leaves 0x6. kGenericRead leaves 0 and is let through.
    const std::uint32_t granted = MapGenericFileRights(entry.mask) & change;
    if (granted != 0) return {true, L"it allows " + entry.sid + L" the rights " + HexOf(granted)};
  }
  return {false, L"only SYSTEM, Administrators and TrustedInstaller may change it"};
}

}  // namespace orv
