// The status line of a manifest that arrived and is not believed, by why: the
// start-up check and the job say the same.
#pragma once

#include <string>

#include "i18n/message_catalogue.h"
#include "manifest/release.h"

namespace orv::job {

const std::wstring& RefusalLine(const i18n::MessageCatalogue& messages, manifest::RefusalCause cause);

}  // namespace orv::job
