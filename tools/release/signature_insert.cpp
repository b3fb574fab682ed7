#include "release/signature_insert.h"

namespace orv::release {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One piece of markup: a start, end or empty-element tag.
struct Tag {
  size_t begin = 0;  // at "<"
  size_t end = 0;    // after ">"
  std::string_view name;
  bool closing = false;
  bool empty = false;  // <name/>
};

// Reads markup from "<" to its ">" and skips what holds no tags (comments,
// CDATA sections, processing instructions). Only ASCII bytes are examined:
// in the encodings allowed, the bytes of other characters never look like
// "<", ">", quotes or blanks.
class MarkupScanner {
 public:
  explicit MarkupScanner(std::string_view bytes) : bytes_(bytes) {}

  // The next tag; nullopt at the end or on markup this scanner does not know.
  std::optional<Tag> Next() {
    for (;;) {
      const size_t open = bytes_.find('<', position_);
      if (open == std::string_view::npos) return std::nullopt;
      const std::string_view rest = bytes_.substr(open);
      if (rest.starts_with("<!--")) {
        if (!SkipPast(open + 4, "-->")) return std::nullopt;
      } else if (rest.starts_with("<![CDATA[")) {
        if (!SkipPast(open + 9, "]]>")) return std::nullopt;
      } else if (rest.starts_with("<?")) {
        if (!SkipPast(open + 2, "?>")) return std::nullopt;
      } else if (rest.starts_with("<!")) {
        return std::nullopt;  // a document type declaration, which manifests never hold
      } else {
        return ReadTag(open);
      }
    }
  }

 private:
  bool SkipPast(size_t from, std::string_view terminator) {
    const size_t found = bytes_.find(terminator, from);
    if (found == std::string_view::npos) return false;
    position_ = found + terminator.size();
    return true;
  }

  std::optional<Tag> ReadTag(size_t open) {
    Tag tag;
    tag.begin = open;
    size_t i = open + 1;
    if (i < bytes_.size() && bytes_[i] == '/') {
      tag.closing = true;
      ++i;
    }
    const size_t nameBegin = i;
    while (i < bytes_.size() && !IsBlank(bytes_[i]) && bytes_[i] != '/' && bytes_[i] != '>') ++i;
    tag.name = bytes_.substr(nameBegin, i - nameBegin);
    char quote = 0;  // inside an attribute value, ">" is text
    for (; i < bytes_.size(); ++i) {
      const char c = bytes_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        tag.empty = !tag.closing && bytes_[i - 1] == '/';
        tag.end = i + 1;
        position_ = tag.end;
        return tag;
      }
    }
    return std::nullopt;
  }

  std::string_view bytes_;
  size_t position_ = 0;
};

std::string Replace(std::string_view bytes, size_t begin, size_t end, std::string_view with) {
  std::string out(bytes.substr(0, begin));
  out += with;
  out += bytes.substr(end);
  return out;
}

// Before </RootNode>; on a line of its own, in the manifest's line ends, when
// the end tag starts a line.
std::string InsertBeforeRootEnd(std::string_view bytes, size_t endTag, std::string_view element) {
  size_t lineStart = endTag;
  while (lineStart > 0 && (bytes[lineStart - 1] == ' ' || bytes[lineStart - 1] == '\t')) --lineStart;
  if (lineStart == 0 || bytes[lineStart - 1] != '\n') return Replace(bytes, endTag, endTag, element);
  const bool crlf = lineStart >= 2 && bytes[lineStart - 2] == '\r';
  return Replace(bytes, lineStart, lineStart, "  " + std::string(element) + (crlf ? "\r\n" : "\n"));
}

}  // namespace

std::optional<std::string> PlaceSignature(std::string_view bytes, std::string_view signature, std::wstring& error) {
  return PlaceRootValue(bytes, "signature", signature, error);
}

std::optional<std::string> PlaceRootValue(std::string_view bytes, std::string_view name, std::string_view value,
                                          std::wstring& error) {
  const std::string element = "<" + std::string(name) + ">" + std::string(value) + "</" + std::string(name) + ">";
  MarkupScanner scanner(bytes);
  size_t depth = 0;
  std::optional<size_t> valueText;  // where the text of the open element begins
  while (const std::optional<Tag> tag = scanner.Next()) {
    if (tag->closing) {
      if (depth == 0) break;
      if (depth == 2 && valueText) return Replace(bytes, *valueText, tag->begin, value);
      if (depth == 1) return InsertBeforeRootEnd(bytes, tag->begin, element);
      --depth;
      continue;
    }
    if (depth == 0 && tag->empty) {
      error = L"RootNode is empty: there is nothing to sign";
      return std::nullopt;
    }
    if (depth == 1 && tag->name == name && !valueText) {
      if (tag->empty) return Replace(bytes, tag->begin, tag->end, element);
      valueText = tag->end;
    }
    if (!tag->empty) ++depth;
  }
  error = L"cannot find the end of RootNode in the manifest's markup";
  return std::nullopt;
}

}  // namespace orv::release
