/*
 * Parses the declaration by moving one cursor left to right through the text in the fixed order
 * version, encoding, standalone, "?>". The entry function clears the result and decides whether
 * there is a declaration at all; the reader then checks each part and steps past it. A failure
 * records a reason and a position in code units, and ends the read with false.
 */
#include "base/xml_declaration.h"

#include "base/xml_chars.h"

namespace orv::xml {
namespace {

class DeclarationReader {
 public:
  DeclarationReader(std::wstring_view text, TextError& error) : text_(text), error_(error) {}

  // On failure `declaration` may already hold the encoding, but its length is still 0, since that
  // is set last.
  bool Read(XmlDeclaration& declaration) {
    pos_ = 5;  // "<?xml"
    std::wstring_view version;
    // A fault inside the version part, even a missing '=', ends with this one reason, because this
    // Fail overwrites what Pseudo recorded.
    if (!SkipWhitespace() || !Pseudo(L"version", version)) return Fail(L"XML declaration without a version");
    if (!ValidVersion(version)) return Fail(L"unsupported XML version");
    // Parts must be separated by whitespace: after version="1.0"encoding="x" `spaced` is false,
    // both optional parts are passed over and the "?>" test fails.
    bool spaced = SkipWhitespace();
    if (spaced && Ahead(L"encoding")) {
      std::wstring_view encoding;
      // Where the word `encoding` starts, not its value; saved because Pseudo moves pos_ past
      // both.
      const size_t at = pos_;
      if (!Pseudo(L"encoding", encoding)) return false;
      if (!ValidEncodingName(encoding)) return FailAt(L"malformed encoding name in the XML declaration", at);
      declaration.encoding = std::wstring(encoding);
      declaration.encodingOffset = at;
      spaced = SkipWhitespace();
    }
    if (spaced && Ahead(L"standalone")) {
      std::wstring_view standalone;
      if (!Pseudo(L"standalone", standalone)) return false;
      if (standalone != L"yes" && standalone != L"no") return Fail(L"standalone must be yes or no");
      SkipWhitespace();
    }
    if (!Ahead(L"?>")) {
      return Fail(pos_ >= text_.size() ? L"document ends inside the XML declaration" : L"malformed XML declaration");
    }
    // For <?xml version="1.0"?> pos_ is 19 here, so the length is 21.
    declaration.length = pos_ + 2;
    return true;
  }

 private:
  bool Fail(const wchar_t* reason) { return FailAt(reason, pos_); }
  bool FailAt(const wchar_t* reason, size_t at) {
    error_ = TextError{reason, at};
    return false;
  }

  // pos_ never passes the end of text_, so substr cannot throw; near the end it gives a shorter
  // piece, which does not match.
  bool Ahead(std::wstring_view token) const { return text_.substr(pos_, token.size()) == token; }

  bool SkipWhitespace() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsXmlWhitespace(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  // name Eq ("'" value "'" | '"' value '"')
  bool Pseudo(std::wstring_view name, std::wstring_view& value) {
    // The one failure that records no error: callers test Ahead first or report their own.
    if (!Ahead(name)) return false;
    pos_ += name.size();
    SkipWhitespace();
    if (!Ahead(L"=")) return Fail(L"expected '=' in the XML declaration");
    ++pos_;
    SkipWhitespace();
    if (pos_ >= text_.size() || (text_[pos_] != L'"' && text_[pos_] != L'\'')) {
      return Fail(L"expected a quoted value in the XML declaration");
    }
    // Only the same quote closes the value, so the other kind may occur inside it.
    const wchar_t quote = text_[pos_++];
    const size_t close = text_.find(quote, pos_);
    if (close == std::wstring_view::npos) return Fail(L"document ends inside the XML declaration");
    value = text_.substr(pos_, close - pos_);
    pos_ = close + 1;
    return true;
  }

  // VersionNum ::= '1.' [0-9]+
  static bool ValidVersion(std::wstring_view version) {
    if (version.size() < 3 || version.substr(0, 2) != L"1.") return false;
    for (wchar_t c : version.substr(2)) {
      if (c < L'0' || c > L'9') return false;
    }
    return true;
  }

  // EncName ::= [A-Za-z] ([A-Za-z0-9._] | '-')*
  static bool ValidEncodingName(std::wstring_view name) {
    const auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    if (name.empty() || !letter(name[0])) return false;
    for (wchar_t c : name.substr(1)) {
      if (!letter(c) && !(c >= L'0' && c <= L'9') && c != L'.' && c != L'_' && c != L'-') return false;
    }
    return true;
  }

  std::wstring_view text_;
  TextError& error_;
  size_t pos_ = 0;
};

}  // namespace

bool ReadXmlDeclaration(std::wstring_view text, XmlDeclaration& declaration, TextError& error) {
  declaration = XmlDeclaration{};
  // "<?xml" followed by anything but whitespace is a processing instruction,
  // and the tree reader refuses the reserved target.
  if (text.substr(0, 5) != L"<?xml" || text.size() < 6 || !IsXmlWhitespace(text[5])) return true;
  return DeclarationReader(text, error).Read(declaration);
}

}  // namespace orv::xml
