#include "base/xml_input.h"

#include <algorithm>

#include "base/utf.h"
#include "base/xml_chars.h"
#include "base/xml_declaration.h"

namespace orv::xml {
namespace {

// The declaration is pure ASCII in every encoding we accept without a
// byte-order mark, so it can be read before the encoding is known. Widening
// stops at the first non-ASCII byte or right after the first "?>".
std::wstring AsciiDeclarationPrefix(std::string_view body) {
  std::wstring prefix;
  if (body.substr(0, 5) != "<?xml") return prefix;
  for (size_t i = 0; i < body.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(body[i]);
    if (b >= 0x80) break;
    prefix.push_back(static_cast<wchar_t>(b));
    if (b == '>' && i > 0 && body[i - 1] == '?') break;
  }
  return prefix;
}

std::optional<InputError> ChooseEncoding(std::string_view body, TextEncoding& encoding) {
  XmlDeclaration declaration;
  TextError error;
  if (!ReadXmlDeclaration(AsciiDeclarationPrefix(body), declaration, error)) {
    return InputError{error.reason, error.unit};
  }
  if (declaration.encoding.empty()) {
    encoding = TextEncoding{TextEncoding::Kind::kUtf8, 0, L"UTF-8"};
    return std::nullopt;
  }
  std::optional<TextEncoding> named = EncodingByName(declaration.encoding);
  if (!named) {
    return InputError{L"unknown encoding \"" + declaration.encoding + L"\"", declaration.encodingOffset};
  }
  if (named->kind == TextEncoding::Kind::kUtf16Le) {
    // A declaration readable as ASCII cannot be UTF-16, and UTF-16 needs its mark.
    return InputError{L"document declares UTF-16 but is not UTF-16 with a byte-order mark",
                      declaration.encodingOffset};
  }
  encoding = std::move(*named);
  return std::nullopt;
}

}  // namespace

std::optional<InputError> XmlTextStream::Open(std::string_view bytes, const CodePageDecoder& decoder) {
  decoder_ = &decoder;
  const ByteOrderMark mark = DetectByteOrderMark(bytes);
  byteOrderMarkLength_ = orv::ByteOrderMarkLength(mark);
  body_ = bytes.substr(byteOrderMarkLength_);
  bodySize_ = body_.size();
  markupBound_ = static_cast<size_t>(std::count(body_.begin(), body_.end(), '<'));
  return ChooseBodyEncoding(mark);
}

std::optional<InputError> XmlTextStream::Open(ByteSource& source, std::uint64_t size, std::uint64_t markupBound,
                                              const CodePageDecoder& decoder) {
  decoder_ = &decoder;
  source_ = &source;
  sourceLeft_ = static_cast<size_t>(size);
  markupBound_ = static_cast<size_t>(markupBound);
  Buffer(3);
  const ByteOrderMark mark = DetectByteOrderMark(buffer_);
  byteOrderMarkLength_ = orv::ByteOrderMarkLength(mark);
  buffer_.erase(0, byteOrderMarkLength_);
  bodySize_ = static_cast<size_t>(size) - std::min(static_cast<size_t>(size), byteOrderMarkLength_);
  // The declaration is read from the bytes before the encoding is known: all
  // the bytes it may span are held for that.
  for (size_t want = 4096;; want *= 2) {
    Buffer(want);
    const bool whole = !std::string_view(buffer_).starts_with("<?xml") || buffer_.find("?>") != std::string::npos ||
                       std::any_of(buffer_.begin(), buffer_.end(),
                                   [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    if (whole || buffer_.size() < want) break;
  }
  return ChooseBodyEncoding(mark);
}

std::optional<InputError> XmlTextStream::ChooseBodyEncoding(ByteOrderMark mark) {
  // A byte-order mark wins over whatever the declaration names.
  switch (mark) {
    case ByteOrderMark::kUtf8: encoding_ = {TextEncoding::Kind::kUtf8, 0, L"UTF-8"}; break;
    case ByteOrderMark::kUtf16Le: encoding_ = {TextEncoding::Kind::kUtf16Le, 0, L"UTF-16LE"}; break;
    case ByteOrderMark::kUtf16Be: encoding_ = {TextEncoding::Kind::kUtf16Be, 0, L"UTF-16BE"}; break;
    case ByteOrderMark::kNone:
      if (std::optional<InputError> error = ChooseEncoding(source_ ? buffer_ : body_, encoding_)) return error;
      break;
  }
  if (!EncodingAvailable(encoding_, *decoder_)) {
    return InputError{L"encoding " + encoding_.name + L" is not available on this system", 0};
  }
  return std::nullopt;
}

void XmlTextStream::Buffer(size_t bytes) {
  const size_t held = nextByte_ - bufferStart_;
  if (held > 0) {
    buffer_.erase(0, held);
    bufferStart_ = nextByte_;
  }
  constexpr size_t kReadSize = 64 * 1024;
  while (buffer_.size() < bytes && sourceLeft_ > 0 && !sourceFailed_) {
    const size_t room = std::min(sourceLeft_, std::max(kReadSize, bytes - buffer_.size()));
    const size_t old = buffer_.size();
    buffer_.resize(old + room);
    const std::optional<size_t> read = source_->Read(buffer_.data() + old, room);
    buffer_.resize(old + read.value_or(0));
    if (!read) sourceFailed_ = true;
    if (!read || *read == 0) sourceLeft_ = 0;
    sourceLeft_ -= std::min(sourceLeft_, read.value_or(0));
  }
}

std::optional<TextPiece> XmlTextStream::NextPiece() {
  size_t invalid = 0;
  std::optional<TextPiece> piece;
  if (source_) {
    // A piece is decided by the bytes up to a little past its end, or by the end itself.
    Buffer(kTextPieceBytes + 4);
    if (sourceFailed_) {
      invalidAt_ = nextByte_;
      return std::nullopt;
    }
    piece = DecodeNextPiece(encoding_, buffer_, 0, *decoder_, &invalid);
    if (piece) piece->end += bufferStart_;
    invalid += bufferStart_;
  } else {
    piece = DecodeNextPiece(encoding_, body_, nextByte_, *decoder_, &invalid);
  }
  if (!piece) {
    invalidAt_ = invalid;
    return std::nullopt;
  }
  return piece;
}

void XmlTextStream::NoteDisallowed(size_t start, size_t at) {
  disallowedAt_ = base_ + window_.size() + at;
  const std::string_view bytes = source_ ? std::string_view(buffer_).substr(start - bufferStart_)
                                         : body_.substr(start);
  disallowedByte_ = start + ByteOffsetOfUnit(encoding_, bytes, at, *decoder_);
}

std::wstring_view XmlTextStream::Head() {
  if (window_.empty()) DecodeNext();
  // A declaration ends at its first "?>"; one that runs past the first piece
  // is read whole all the same.
  while (std::wstring_view(window_).starts_with(L"<?xml") &&
         std::wstring_view(window_).find(L"?>") == std::wstring_view::npos && DecodeNext()) {
  }
  return window_;
}

bool XmlTextStream::Fill(size_t at, size_t keepFrom) {
  while (at - base_ >= window_.size()) {
    if (ended_) return false;
    if (keepFrom > base_) {
      const size_t drop = std::min(keepFrom - base_, window_.size());
      window_.erase(0, drop);
      base_ += drop;
    }
    if (!DecodeNext()) return at - base_ < window_.size();
  }
  return true;
}

bool XmlTextStream::AtEnd() {
  if (!source_) return nextByte_ >= body_.size();
  Buffer(kTextPieceBytes + 4);
  return buffer_.empty() && !sourceFailed_;
}

bool XmlTextStream::DecodeNext() {
  if (ended_ || AtEnd()) {
    ended_ = true;
    return false;
  }
  const size_t start = nextByte_;
  std::optional<TextPiece> piece = NextPiece();
  if (!piece) {
    ended_ = true;
    return false;
  }
  if (piece->end == start) {  // nothing left
    ended_ = true;
    return false;
  }
  const size_t disallowed = FindDisallowedChar(piece->text);
  if (disallowed != std::wstring::npos) {
    // The text ends before the character; the rest is still searched for
    // bytes that do not decode, which are told first (Finish).
    NoteDisallowed(start, disallowed);
    nextByte_ = piece->end;
    window_.append(piece->text, 0, disallowed);
    ended_ = true;
    return false;
  }
  nextByte_ = piece->end;
  window_ += piece->text;
  return true;
}

std::optional<InputError> XmlTextStream::Finish() {
  // Past a disallowed character only bytes that do not decode matter.
  while (!invalidAt_) {
    const size_t start = nextByte_;
    if (AtEnd()) break;
    std::optional<TextPiece> piece = NextPiece();
    if (!piece || piece->end == start) break;
    if (!disallowedAt_) {
      const size_t disallowed = FindDisallowedChar(piece->text);
      if (disallowed != std::wstring::npos) NoteDisallowed(start, disallowed);
      // Only the count of units matters from here on.
      base_ += window_.size() + piece->text.size();
      window_.clear();
    }
    nextByte_ = piece->end;
  }
  ended_ = true;
  if (!invalidAt_ && !disallowedAt_) return std::nullopt;
  return Fault();
}

InputError XmlTextStream::Fault() const {
  if (invalidAt_) {
    if (sourceFailed_) return InputError{L"the document could not be read", byteOrderMarkLength_ + *invalidAt_};
    return InputError{L"bytes not valid in " + encoding_.name, byteOrderMarkLength_ + *invalidAt_};
  }
  return InputError{L"character not allowed in XML", byteOrderMarkLength_ + disallowedByte_};
}

size_t XmlTextStream::MarkupBound() const { return markupBound_; }

}  // namespace orv::xml
