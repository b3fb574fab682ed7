/*
 * Builds JSON text by appending to one string, with no tree in between. Commas are placed by
 * BeforeValue, which every key and value passes through first; it relies on a stack with one flag
 * per open object or array, and on a mark that a key has just been written. All text, keys
 * included, is escaped by JsonString.
 */
#include "release/json_writer.h"

namespace orv::release {
namespace {

void AppendEscape(std::string& out, unsigned unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Expects no surrogate, since JsonString has joined or escaped those before. U+4E2D takes the
// three-byte branch and becomes E4 B8 AD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string JsonString(std::wstring_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    switch (c) {
      // `continue` goes on with the loop over the text, past the general handling below the
      // switch.
      case L'"': out += "\\\""; continue;
      case L'\\': out += "\\\\"; continue;
      case L'\n': out += "\\n"; continue;
      case L'\r': out += "\\r"; continue;
      case L'\t': out += "\\t"; continue;
      case L'\b': out += "\\b"; continue;
      case L'\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      AppendEscape(out, static_cast<unsigned>(c));
    } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      AppendEscape(out, static_cast<unsigned>(c));
    } else {
      AppendUtf8(out, static_cast<char32_t>(c));
    }
  }
  return out + "\"";
}

void JsonWriter::BeforeValue() {
  // A value right after its key takes no comma, as Key has already written the one that separates
  // the pair from the pair before.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  // Pushed after BeforeValue, which must still see the enclosing level to place the comma there.
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  if (!empty_.empty()) empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  if (!empty_.empty()) empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::wstring_view name) {
  BeforeValue();
  out_ += JsonString(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::wstring_view text) {
  BeforeValue();
  out_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Field(std::wstring_view name, const std::vector<std::wstring>& texts) {
  Key(name).BeginArray();
  for (const std::wstring& text : texts) String(text);
  return EndArray();
}

}  // namespace orv::release
