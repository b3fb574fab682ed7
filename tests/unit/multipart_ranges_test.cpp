#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/multipart_ranges.h"

namespace orv {
namespace {

// What the reader handed on, written down as it came.
class Recorder : public RangePartSink {
 public:
  bool PartBegins(std::size_t index) override {
    events += "<" + std::to_string(index) + ">";
    return true;
  }
  bool PartBytes(const char* data, std::size_t size) override {
    events.append(data, size);
    return true;
  }
  bool PartEnds(std::size_t index) override {
    events += "</" + std::to_string(index) + ">";
    return true;
  }
  std::string events;
};

constexpr std::uint64_t kSize = 1000;
const std::vector<ByteSpan> kAsked = {{10, 5}, {100, 3}, {500, 4}};

std::string Part(const std::string& boundary, const std::string& range, const std::string& data,
                 const std::string& headers = "Content-Type: application/octet-stream\r\n") {
  return "\r\n--" + boundary + "\r\n" + headers + "Content-Range: " + range + "\r\n\r\n" + data;
}
std::string Close(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

const std::string kB = "ORV_B";
const std::string kPart0 = Part(kB, "bytes 10-14/1000", "AAAAA");
const std::string kPart1 = Part(kB, "bytes 100-102/1000", "--B");
const std::string kPart2 = Part(kB, "bytes 500-503/1000", "\r\n--");
const std::string kAll = "<0>AAAAA</0><1>--B</1><2>\r\n--</2>";

struct Reading {
  bool accepted = false;
  std::string events;
  std::string refusal;
};

// Feeds `body` in pieces of `piece` bytes (0: whole), then ends it.
Reading Read(const std::string& body, std::size_t piece = 0, std::uint64_t size = kSize) {
  Recorder recorder;
  MultipartRangesReader reader(kB, kAsked, size, recorder);
  bool fed = true;
  const std::size_t step = piece == 0 ? std::max<std::size_t>(body.size(), 1) : piece;
  for (std::size_t at = 0; fed && at < body.size(); at += step) {
    fed = reader.Feed(body.data() + at, std::min(step, body.size() - at));
  }
  const bool finished = fed && reader.Finish();
  return {finished, recorder.events, reader.Refusal()};
}

TEST(MultipartRanges, ReadsWellFormedAnswersAndRefusesEverythingElse) {
  struct Case {
    const char* what;
    std::string body;
    bool accepted;
    std::string events;  // accepted: what the sink saw
  };
  const std::string close = Close(kB);
  const Case cases[] = {
      {"three parts, a CRLF before the first boundary", kPart0 + kPart1 + kPart2 + close, true, kAll},
      {"no CRLF before the first boundary", kPart0.substr(2) + kPart1 + kPart2 + close, true, kAll},
      {"no CRLF after the closing boundary", kPart0 + kPart1 + kPart2 + close.substr(0, close.size() - 2), true, kAll},
      {"fewer parts, with a gap", kPart0 + kPart2 + close, true, "<0>AAAAA</0><2>\r\n--</2>"},
      {"the first range left out", kPart1 + close, true, "<1>--B</1>"},
      {"only the part's own headers: no Content-Type", Part(kB, "bytes 10-14/1000", "AAAAA", "") + close, true,
       "<0>AAAAA</0>"},
      {"headers in any case, blanks around the value",
       "\r\n--" + kB + "\r\ncontent-RANGE:   bytes 10-14/1000 \r\n\r\nAAAAA" + close, true, "<0>AAAAA</0>"},
      {"a range that was not asked", Part(kB, "bytes 11-15/1000", "AAAAA") + close, false, ""},
      {"a range that runs past the one asked", Part(kB, "bytes 10-20/1000", "AAAAAAAAAAA") + close, false, ""},
      {"a range of another size of file", Part(kB, "bytes 10-14/1001", "AAAAA") + close, false, ""},
      {"a range of a file of unknown size", Part(kB, "bytes 10-14/*", "AAAAA") + close, false, ""},
      {"a part repeated", kPart0 + kPart0 + close, false, ""},
      {"parts out of order", kPart1 + kPart0 + close, false, ""},
      {"two Content-Range headers",
       Part(kB, "bytes 10-14/1000", "AAAAA", "Content-Range: bytes 10-14/1000\r\n") + close, false, ""},
      {"no Content-Range", "\r\n--" + kB + "\r\nContent-Type: x\r\n\r\nAAAAA" + close, false, ""},
      {"more bytes than the range", kPart0 + "A" + close, false, ""},
      {"fewer bytes than the range", Part(kB, "bytes 10-14/1000", "AAAA") + close, false, ""},
      {"another boundary", Part("ORV_C", "bytes 10-14/1000", "AAAAA") + Close("ORV_C"), false, ""},
      {"a boundary that only begins like ours", Part(kB + "X", "bytes 10-14/1000", "AAAAA") + close, false, ""},
      {"a preamble", "preamble" + kPart0 + close, false, ""},
      {"bytes after the closing boundary", kPart0 + close + "x", false, ""},
      {"a second CRLF after the closing boundary", kPart0 + close + "\r\n", false, ""},
      {"no closing boundary", kPart0 + kPart1, false, ""},
      {"the body ends inside a part", kPart0 + kPart1.substr(0, kPart1.size() - 1), false, ""},
      {"the body ends inside a boundary", kPart0 + close.substr(0, 5), false, ""},
      {"no part at all", "--" + kB + "--\r\n", false, ""},
      {"an empty body", "", false, ""},
      {"padding after a boundary", "\r\n--" + kB + " \r\nContent-Range: bytes 10-14/1000\r\n\r\nAAAAA" + close, false,
       ""},
      {"a header line ended by LF alone", "\r\n--" + kB + "\r\nContent-Range: bytes 10-14/1000\n\r\nAAAAA" + close,
       false, ""},
      {"a CR inside a header line", "\r\n--" + kB + "\r\nContent-Range: bytes\r10-14/1000\r\n\r\nAAAAA" + close,
       false, ""},
      {"a folded header", Part(kB, "bytes 10-14/1000", "AAAAA", "X-A: 1\r\n continued\r\n") + close, false, ""},
      {"a header line without a name", Part(kB, "bytes 10-14/1000", "AAAAA", ": 1\r\n") + close, false, ""},
      {"a header line without a colon", Part(kB, "bytes 10-14/1000", "AAAAA", "X-A 1\r\n") + close, false, ""},
      {"a header line too long", Part(kB, "bytes 10-14/1000", "AAAAA", "X-A: " + std::string(1100, 'a') + "\r\n") + close,
       false, ""},
      {"too many header lines",
       [] {
         std::string many;
         for (int i = 0; i < 20; ++i) many += "X-A: 1\r\n";
         return Part(kB, "bytes 10-14/1000", "AAAAA", many);
       }() + close,
       false, ""},
      {"a Content-Range with a byte past ASCII", Part(kB, "bytes 10-14/1000\xC2\xA0", "AAAAA") + close, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and byte by byte: where the pieces of a body fall changes nothing.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      const Reading reading = Read(c.body, piece);
      EXPECT_EQ(reading.accepted, c.accepted) << "pieces of " << piece << ": " << reading.refusal;
      if (c.accepted) {
        EXPECT_EQ(reading.events, c.events) << "pieces of " << piece;
      } else {
        EXPECT_FALSE(reading.refusal.empty());
      }
    }
  }
}

TEST(MultipartRanges, MorePartsThanRangesAskedAreRefused) {
  Recorder recorder;
  MultipartRangesReader reader(kB, {{10, 5}}, kSize, recorder);
  const std::string body = kPart0 + "\r\n--" + kB + "\r\n";
  EXPECT_FALSE(reader.Feed(body.data(), body.size()));
  EXPECT_EQ(reader.Refusal(), "more parts than ranges asked");
}

// A sink that ends the reading is obeyed at once: nothing more reaches it.
TEST(MultipartRanges, TheSinkCanEndTheReading) {
  class StopAtSecond : public Recorder {
    bool PartBegins(std::size_t index) override { return index == 0 && Recorder::PartBegins(index); }
  } sink;
  MultipartRangesReader reader(kB, kAsked, kSize, sink);
  const std::string body = kPart0 + kPart1 + kPart2 + Close(kB);
  EXPECT_FALSE(reader.Feed(body.data(), body.size()));
  EXPECT_EQ(sink.events, "<0>AAAAA</0>");
  EXPECT_FALSE(reader.Finish());
  EXPECT_EQ(reader.Parts(), 2u);
}

TEST(MultipartRanges, BoundaryOfTheContentType) {
  struct Case {
    const wchar_t* contentType;
    std::optional<std::string> boundary;
  };
  const Case cases[] = {
      {L"multipart/byteranges; boundary=3d6b6a416f9b5", "3d6b6a416f9b5"},
      {L" MULTIPART/ByteRanges;BOUNDARY=abc ", "abc"},
      {L"multipart/byteranges; charset=x; boundary=\"a b:c\"", "a b:c"},
      {L"multipart/byteranges; boundary=\"a\\\"b\"", std::nullopt},  // a quote is no boundary character
      {L"multipart/byteranges; boundary=\"a\\bc\"", "abc"},
      {L"multipart/byteranges; boundary=\"ab \"", std::nullopt},  // ends with a blank
      {L"multipart/byteranges; boundary=\"\"", std::nullopt},
      {L"multipart/byteranges; boundary=", std::nullopt},
      {L"multipart/byteranges; boundary=a; boundary=b", std::nullopt},
      {L"multipart/byteranges; boundary=\"a", std::nullopt},
      {L"multipart/byteranges; boundary=a b", std::nullopt},
      {L"multipart/byteranges; boundary", std::nullopt},
      {L"multipart/byteranges", std::nullopt},
      {L"multipart/mixed; boundary=abc", std::nullopt},
      {L"application/octet-stream", std::nullopt},
      {L"multipart/byteranges; boundary=a@b", std::nullopt},
      {L"multipart/byteranges; boundary=\"a@b\"", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteRangesBoundary(c.contentType), c.boundary) << std::wstring(c.contentType).size();
  }
  EXPECT_EQ(ByteRangesBoundary(L"multipart/byteranges; boundary=" + std::wstring(70, L'a')), std::string(70, 'a'));
  EXPECT_EQ(ByteRangesBoundary(L"multipart/byteranges; boundary=" + std::wstring(71, L'a')), std::nullopt);
}

TEST(MultipartRanges, RequestHeadersAndHowManyRangesGoInOne) {
  const std::vector<ByteSpan> ranges = {{0, 10}, {100, 1}, {123456789, 1000}};
  EXPECT_EQ(ByteRangesRequestHeaders(ranges, L""), L"Range: bytes=0-9,100-100,123456789-123457788\r\n");
  EXPECT_EQ(ByteRangesRequestHeaders(std::span(ranges).first(1), L"\"e1\""),
            L"Range: bytes=0-9\r\nIf-Range: \"e1\"\r\n");
  EXPECT_EQ(ByteRangesRequestHeaders(ranges, L"bad\r\nX: y"), L"Range: bytes=0-9,100-100,123456789-123457788\r\n");

  std::vector<ByteSpan> many;
  for (std::uint64_t i = 0; i < 1000; ++i) many.push_back({i * 1000000000, 10});
  struct Case {
    std::size_t maxRanges, maxHeader, expected;
  };
  // "bytes=0-9" and then ",1000000000-1000000009" and so on: 124 of them
  // make 2991 characters, one more would pass 3000.
  const Case cases[] = {{64, 3000, 64}, {1000, 3000, 124}, {1000, 9 + 22, 2}, {1000, 9 + 21, 1}, {1000, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RangesForOneRequest(many, c.maxRanges, c.maxHeader), c.expected) << c.maxRanges << " " << c.maxHeader;
  }
  EXPECT_EQ(RangesForOneRequest({}, 64, 3000), 0u);
  // What is counted is what goes out.
  const std::size_t count = RangesForOneRequest(many);
  const std::wstring headers = ByteRangesRequestHeaders(std::span(many).first(count), L"");
  EXPECT_LE(headers.size() - std::wstring(L"Range: \r\n").size(), kMaxRangeHeaderLength);
}

}  // namespace
}  // namespace orv
