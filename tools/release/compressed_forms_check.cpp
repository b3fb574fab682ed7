/*
 * Checks the compressed whole and the patches a manifest entry lists against the files stored
 * beside the entry's file, appending a line for each difference. The entry's texts are gathered
 * and parsed first, and a parsing problem ends the check. After that one bad form does not stop
 * the others from being looked at. Every stored file must first match its signed size and digest.
 * The compressed whole is then expanded in full into a sink that keeps nothing but a hash, while a
 * patch is only asked which file size it announces.
 */
#include "release/compressed_forms_check.h"

#include <zstd.h>

#include <algorithm>

#include "base/diff_patch.h"
#include "base/text_rules.h"
#include "manifest/manifest_reader.h"
#include "manifest/transfer_forms.h"
#include "release/compressed_forms.h"
#include "win/crypto.h"
#include "win/whole_file.h"
#include "win/zstd_decoder.h"

namespace orv::release {
namespace {

// Hashes what the decoder hands over.
class DigestSink : public win::HttpBodySink {
 public:
  bool Open(std::int64_t, std::wstring&) override { return true; }
  bool Write(const char* data, std::size_t size, std::wstring& error) override {
    if (stream_.Add(std::string_view(data, size))) return true;
    error = L"cannot hash";
    return false;
  }
  bool Commit(std::wstring&) override { return true; }
  // Finishes the hash, so it is called once, after the last Write. The digits are ASCII, which
  // lets them be widened one by one. Empty when the digest cannot be finished.
  std::wstring Hex() {
    const std::optional<std::string> digest = stream_.Finish();
    if (!digest) return {};
    const std::string hex = win::ToHex(*digest);
    return std::wstring(hex.begin(), hex.end());
  }

 private:
  win::Sha256Stream stream_;
};

// The stored file at `path`, when it is there with `size` bytes and digest `sha256`.
std::optional<std::string> StoredAsSigned(const std::wstring& path, std::uint64_t size, std::wstring_view sha256,
                                          const std::wstring& what, std::vector<std::wstring>& differences) {
  std::optional<std::string> stored = win::ReadWholeFile(path);
  if (!stored) {
    differences.push_back(L"missing: " + what);
    return std::nullopt;
  }
  const std::string hex = win::ToHex(*win::Sha256(*stored));
  // Both digests are upper-cased, so the case in which the entry writes its hexadecimal digits
  // does not matter here.
  if (stored->size() != size || AsciiUpper(std::wstring(hex.begin(), hex.end())) != AsciiUpper(sha256)) {
    differences.push_back(L"changed: " + what + L" (its size or SHA-256 differs from the entry)");
    return std::nullopt;
  }
  return stored;
}

// Whether a stored patch announces a file of `fileSize` bytes: a zstd frame's
// content size, or a diff's header, whose streams must fill it (the earlier
// file is not at hand, so its size is taken as the header gives it).
bool RebuildsSize(const std::string& stored, bool byteDiff, std::uint64_t fileSize) {
  // For a frame without a content size, or bytes that are no frame, zstd returns one of the two
  // highest 64-bit values, which no real file size equals, so both cases come out as false.
  if (!byteDiff) return ZSTD_getFrameContentSize(stored.data(), stored.size()) == fileSize;
  // The header is read once on its own to learn `oldSize`, which the full check below then needs
  // as an argument.
  const std::optional<DiffHeader> header = ParseDiffHeader(stored);
  std::wstring problem;
  return header && ReadDiffHeader(stored, stored.size(), header->oldSize, fileSize, problem).has_value();
}

std::wstring Lower(std::wstring_view hex) {
  std::wstring lower(hex);
  for (wchar_t& c : lower) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: A is 0x41 and becomes 0x61.
    // Digits are left as they are.
    if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c | 0x20);
  }
  return lower;
}

}  // namespace

manifest::TransferFormsReading ReadEntryTransferForms(xml::Node entry,
                                                      std::vector<std::pair<std::wstring, std::wstring>>& texts) {
  using namespace manifest;
  texts.clear();
  for (std::size_t i = 0; i < entry.ChildCount(); ++i) {
    const xml::Node child = entry.Child(i);
    if (!child.IsElement() || !IsTransferFormName(child.Name())) continue;
    const std::wstring element(child.Name());
    // The value is looked up by name in the whole entry, so a name that occurs again adds nothing
    // and is passed over.
    if (std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.first == element; })) continue;
    texts.emplace_back(element, ReadEntryValue(entry, element).value_or(L""));
  }
  // Made only once `texts` has stopped growing, because the reading points into those strings and
  // adding another could move them. The caller must keep `texts` alive and unchanged for as long
  // as it uses the result.
  const std::vector<EntryValue> values(texts.begin(), texts.end());
  return ReadTransferForms(values);
}

void CheckCompressedForms(xml::Node entry, const std::wstring& filePath, const std::wstring& fileName,
                          const std::wstring& name, std::uint64_t fileSize, const std::wstring& fileSha256,
                          std::vector<std::wstring>& differences) {
  using namespace manifest;
  std::vector<std::pair<std::wstring, std::wstring>> texts;
  const TransferFormsReading forms = ReadEntryTransferForms(entry, texts);
  if (!forms.problem.empty()) {
    differences.push_back(L"compressed forms of " + name + L": " + forms.problem);
    return;
  }
  if (forms.compressed) {
    const std::wstring what = L"the compressed form of " + name;
    const std::optional<std::string> stored = StoredAsSigned(filePath + std::wstring(kZstSuffix), forms.compressed->size,
                                                             forms.compressed->sha256, what, differences);
    if (stored) {
      win::ZstdDecoder decoder;
      DigestSink sink;
      std::wstring error;
      // The steps stop at the first failure, and `error` then holds that step's reason.
      const bool expanded = decoder.Begin(fileSize, {}, error) && decoder.Feed(stored->data(), stored->size(), sink, error) &&
                            decoder.Finish(sink, error);
      if (!expanded) {
        differences.push_back(L"changed: " + what + L" does not expand (" + error + L")");
      } else if (decoder.Produced() != fileSize || sink.Hex() != fileSha256) {
        differences.push_back(L"changed: " + what + L" does not expand to the file");
      }
    }
  }
  // Relies on `filePath` ending in `fileName`: C:\r\bin\app.exe with app.exe leaves C:\r\bin\,
  // where the patches are looked for.
  const std::wstring folder = filePath.substr(0, filePath.size() - fileName.size());
  for (const FilePatch& patch : forms.patches) {
    const std::wstring what = L"the patch of " + name + L" from " + std::wstring(patch.fromSha256);
    // Patch file names are built from the lower-case digest, whatever case the entry uses.
    const std::wstring stem = Lower(patch.fromSha256);
    const std::optional<std::string> stored =
        StoredAsSigned(folder + (patch.byteDiff ? DiffFileName(fileName, stem) : PatchFileName(fileName, stem)),
                       patch.size, patch.sha256, what, differences);
    // The bytes already match their signed digest here, so this finds a patch that was signed as
    // it stands but belongs to a file of another size.
    if (stored && !RebuildsSize(*stored, patch.byteDiff, fileSize)) {
      differences.push_back(L"changed: " + what + L" does not rebuild a file of the file's size");
    }
  }
}

}  // namespace orv::release
