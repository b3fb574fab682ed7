/*
 * Fills a ReleaseTrust from the build settings; a key list that cannot be parsed becomes an empty
 * one, while clock and allowance keep their defaults.
 */
#include "manifest/release_trust.h"

#include "base/build_identity.h"
#include "build_settings.h"
#include "manifest/manifest_signature.h"

namespace orv::manifest {

ReleaseTrust BuiltInReleaseTrust() {
  ReleaseTrust trust;
  trust.verifies = build::kVerifiesReleases;
  trust.publicKeys = ParsePublicKeyList(build::UpdatePublicKeys()).value_or(std::vector<std::string>());
  trust.minimumSequence = build::kUpdateMinimumSequence;
  return trust;
}

}  // namespace orv::manifest
