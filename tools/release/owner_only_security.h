// Security attributes that give the current user, and nobody else, access to a
// new file: a protected DACL with one ACE, so nothing is inherited from the
// folder. For files that hold a secret.
#pragma once

#include <windows.h>

#include <vector>

namespace orv::release {

class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // False when the current user or the descriptor could not be determined.
  bool Valid() const { return valid_; }
  // Points into this object: valid while it lives.
  SECURITY_ATTRIBUTES* Attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  bool Build();

  std::vector<BYTE> tokenUser_;  // TOKEN_USER, which holds the SID the ACE points to
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

}  // namespace orv::release
