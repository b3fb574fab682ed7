// verify's look at an entry's compressed form and patches (compressed_forms.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/transfer_forms.h"

namespace orv::release {

// An entry's compressed form and patches as the updater reads them; the
// texts the reading points into are kept in `texts`.
manifest::TransferFormsReading ReadEntryTransferForms(xml::Node entry,
                                                      std::vector<std::pair<std::wstring, std::wstring>>& texts);

// Compares the entry's zst and patch values with the files beside `filePath`
// (the entry's file, which the entry signs as `fileSize` bytes of SHA-256
// `fileSha256`, lower-case):
// each must be there with the size and SHA-256 the entry gives, the
// compressed whole must expand to exactly the file, and a patch must announce
// the file's size. Appends what differs, naming the file `name`.
void CheckCompressedForms(xml::Node entry, const std::wstring& filePath, const std::wstring& fileName,
                          const std::wstring& name, std::uint64_t fileSize, const std::wstring& fileSha256,
                          std::vector<std::wstring>& differences);

}  // namespace orv::release
