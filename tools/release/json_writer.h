// The tool's summaries for scripts (--json): a small JSON writer. Strings come
// in as UTF-16 and go out as UTF-8 with every character JSON requires escaped
// (quote, backslash, control characters); a lone surrogate, which UTF-8 cannot
// carry, is written as its \u escape. Platform-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::release {

// `text` as a JSON string, quotes included.
std::string JsonString(std::wstring_view text);

// Builds one JSON document. Values go where the structure allows them: at the
// top, in an array, or after Key in an object; the caller keeps the nesting
// right (every Begin has its End).
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::wstring_view name);
  JsonWriter& String(std::wstring_view text);
  JsonWriter& Number(std::uint64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key and value in one.
  JsonWriter& Field(std::wstring_view name, std::wstring_view text) { return Key(name).String(text); }
  JsonWriter& Field(std::wstring_view name, const wchar_t* text) { return Key(name).String(text); }
  JsonWriter& Field(std::wstring_view name, std::uint64_t value) { return Key(name).Number(value); }
  JsonWriter& Field(std::wstring_view name, bool value) { return Key(name).Bool(value); }
  // An array of strings.
  JsonWriter& Field(std::wstring_view name, const std::vector<std::wstring>& texts);

  // The document so far, with a line break after it.
  std::string Text() const { return out_ + "\n"; }

 private:
  void BeforeValue();

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing in it yet
  bool afterKey_ = false;
};

}  // namespace orv::release
