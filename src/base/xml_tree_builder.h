// The single pass that turns decoded XML text into a node tree. Internal to the
// XML reader. Platform-free.
#pragma once

#include <cstddef>
#include <optional>

#include "base/xml_input.h"
#include "base/xml_reader.h"
#include "base/xml_text_error.h"

namespace orv::xml::detail {

// Reads `input` from `start` (just after the XML declaration, if any) and
// fills data.text with the names and values and the node, attribute and child
// tables. The faults of the bytes themselves are the stream's to tell
// (XmlTextStream::Finish): the text simply ends at one.
std::optional<TextError> BuildTree(DocumentData& data, XmlTextStream& input, size_t start, ParseOptions options);

}  // namespace orv::xml::detail
