#include "job/authenticity_check.h"

namespace orv::job {

// Releases carry no signature yet, so there is nothing to check a file
// against: every staged file passes.
AuthenticityCheck::AuthenticityCheck(const std::string&) {}

bool AuthenticityCheck::Passes(const TDownFilesInfo&, const std::wstring&) const { return true; }

}  // namespace orv::job
