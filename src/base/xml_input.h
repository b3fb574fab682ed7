// Turns the bytes of an XML document into UTF-16: the byte-order mark decides
// the encoding, else the XML declaration's encoding, else UTF-8. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/code_page.h"
#include "base/utf.h"
#include "base/xml_encoding.h"

namespace orv::xml {

struct InputError {
  std::wstring reason;
  size_t byteOffset = 0;
};

// The decoded text of a document, made piece by piece as a reader moves
// through it: only a window of it is held at a time. Positions are UTF-16
// units counted from the start of the text (after the byte-order mark).
// Faults of the bytes (bytes not valid in the encoding, characters XML does
// not allow) anywhere in the document are found by Finish, whether or not
// the reader got that far; a reader at a fault sees the text end there.
class XmlTextStream {
 public:
  // Chooses the encoding: the byte-order mark, else the declaration's
  // encoding, else UTF-8. Fails on an unknown or unavailable encoding.
  // `bytes` and `decoder` must outlive the stream.
  std::optional<InputError> Open(std::string_view bytes, const CodePageDecoder& decoder);
  // The same for bytes read from `source` as they are needed, at most `size`
  // of them; `markupBound` is at least the number of '<' bytes among them.
  // Only a window of the bytes is held either. Body is then empty.
  std::optional<InputError> Open(ByteSource& source, std::uint64_t size, std::uint64_t markupBound,
                                 const CodePageDecoder& decoder);

  // The text from its start up to at least the end of an XML declaration it
  // begins with; valid until the next Available.
  std::wstring_view Head();

  // True when the text has a unit at `at`; the window then holds it, and
  // drops what lies before `keepFrom` (<= at) when it moves.
  bool Available(size_t at, size_t keepFrom) {
    return at - base_ < window_.size() || Fill(at, keepFrom);
  }
  wchar_t At(size_t at) const { return window_[at - base_]; }  // only after Available(at, ...)

  // Decodes the rest, and gives the fault of the bytes the whole document
  // has, if any: the first bytes not valid in the encoding, else the first
  // character not allowed in XML.
  std::optional<InputError> Finish();

  const TextEncoding& Encoding() const { return encoding_; }
  size_t ByteOrderMarkLength() const { return byteOrderMarkLength_; }
  // The body after the byte-order mark (empty for bytes read from a source).
  std::string_view Body() const { return body_; }
  bool FromSource() const { return source_ != nullptr; }
  // At least the number of units the whole text has.
  size_t MaxUnits() const { return bodySize_; }
  // At least the number of '<' the text holds, for sizing tables: the count
  // of '<' bytes, which holds for every encoding.
  size_t MarkupBound() const;

 private:
  std::optional<InputError> ChooseBodyEncoding(ByteOrderMark mark);
  bool Fill(size_t at, size_t keepFrom);
  bool AtEnd();
  bool DecodeNext();  // false at the end or at a fault
  // The next piece; nullopt at a fault or when the source fails.
  std::optional<TextPiece> NextPiece();
  // Reads from the source until the buffer holds `bytes` from nextByte_, or all there is.
  void Buffer(size_t bytes);
  // Notes the first character not allowed in XML in `piece`, which began at byte `start`.
  void NoteDisallowed(size_t start, size_t at);
  InputError Fault() const;

  std::string_view body_;  // all of it, or, from a source, what buffer_ holds
  ByteSource* source_ = nullptr;
  std::string buffer_;     // bytes read from the source not yet decoded, from bufferStart_
  size_t bufferStart_ = 0;
  size_t bodySize_ = 0;
  size_t sourceLeft_ = 0;  // bytes the source may still give
  bool sourceFailed_ = false;
  size_t markupBound_ = 0;
  const CodePageDecoder* decoder_ = nullptr;
  TextEncoding encoding_;
  size_t byteOrderMarkLength_ = 0;
  std::wstring window_;
  size_t base_ = 0;          // the unit window_[0] is
  size_t nextByte_ = 0;      // where the next piece starts in body_
  bool ended_ = false;       // no more pieces: the end, or a fault
  std::optional<size_t> invalidAt_;     // from the start of the body
  std::optional<size_t> disallowedAt_;  // a unit
  size_t disallowedByte_ = 0;           // where it begins in the body
};

}  // namespace orv::xml
