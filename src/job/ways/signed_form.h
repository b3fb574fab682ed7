// Fetching another signed form of a file (its compressed whole, a patch) as a
// signed file of its own: through the resume store where it is large enough,
// and handed on only once its size and SHA-256 match the signed values. Then
// decoding it into a held file of its own in the staging folder, which must
// come out as the file itself. Worker threads.
#pragma once

#include <string_view>

#include "job/ways/transfer_way.h"

namespace orv::job {

// The record under which `form` of `record`'s file is fetched and kept.
DownloadRecord FormRecord(const DownloadRecord& record, const SignedForm& form, std::wstring_view suffix);

// kFetched: `held` (and `kept`) hold the form's signed bytes, committed.
WayResult FetchSignedForm(const WayContext& context, const DownloadRecord& formRecord);

// Decodes the fetched form into a new held file, the reference being empty
// (a compressed whole) or the installed file's bytes (a patch), and lets go of
// the form either way.
WayResult DecodeForm(const WayContext& context, WayResult form, std::string_view reference);

}  // namespace orv::job
