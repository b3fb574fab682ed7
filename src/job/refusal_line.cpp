/*
 * Picks the catalogue's line for a refused manifest; the reference returned is good for as long as
 * that catalogue lives.
 */
#include "job/refusal_line.h"

namespace orv::job {

const std::wstring& RefusalLine(const i18n::MessageCatalogue& messages, manifest::RefusalCause cause) {
  switch (cause) {
    case manifest::RefusalCause::kOlder:
      return messages.Pslmanifestolder;
    case manifest::RefusalCause::kExpired:
      return messages.Pslmanifestexpired;
    // kNone has no line of its own and gets the unverified one.
    case manifest::RefusalCause::kNone:
    case manifest::RefusalCause::kUnverified:
      break;
  }
  return messages.Pslmanifestunverified;
}

}  // namespace orv::job
