#include "release/owner_only_security.h"

#include "win/handle.h"

namespace orv::release {

OwnerOnlySecurity::OwnerOnlySecurity() { valid_ = Build(); }

bool OwnerOnlySecurity::Build() {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
  const win::KernelHandle token(rawToken);
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  tokenUser_.resize(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, tokenUser_.data(), size, &size)) return false;
  const PSID user = reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid;
  if (!::IsValidSid(user)) return false;

  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user));
  const PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
      // Reading, writing and deleting; no execution: a key is never run (and
      // Wine, which maps the ACE to the Unix mode, sets no execute bit).
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, user)) {
    return false;
  }
  if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  return true;
}

}  // namespace orv::release
