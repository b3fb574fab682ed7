// The single pass that turns decoded XML text into a node tree. Internal to the
// XML reader. Platform-free.
#pragma once

#include <cstddef>
#include <optional>

#include "base/xml_reader.h"
#include "base/xml_text_error.h"

namespace orv::xml::detail {

// Reads data.text from `start` (just after the XML declaration, if any) and
// fills the node, attribute and child tables. Escaped texts are rewritten in
// place: a decoded text is never longer than its source. The text must
// already hold allowed XML characters only.
std::optional<TextError> BuildTree(DocumentData& data, size_t start, ParseOptions options);

}  // namespace orv::xml::detail
