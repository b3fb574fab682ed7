// The zstd stream read as a byte source: exactly its bytes in reads of any
// size, with or without a reference, a limit far above any window (a diff's
// control stream) accepted, and a stream that lies (cut short, corrupt,
// longer than allowed, trailing bytes) a failed read with its reason.
#include <gtest/gtest.h>

#include <string>

#include "support/patterned_bytes.h"
#include "support/zstd_fixtures.h"
#include "win/zstd_reader.h"

namespace orv::win {
namespace {

// After a failed read `bytes` keeps what earlier reads delivered, and `error` holds the reader's
// reason.
struct Read {
  bool ok = false;
  std::string bytes;
  std::wstring error;
};

// `piece` must not be 0: a read into an empty buffer could not be told from the end of the stream.
Read ReadAll(const std::string& stream, std::uint64_t limit, const std::string& reference = {}, std::size_t piece = 1000) {
  MemoryByteSource compressed(stream);
  ZstdReader reader(compressed, limit,
                    {reinterpret_cast<const std::uint8_t*>(reference.data()), reference.size()});
  Read read;
  std::string buffer(piece, '\0');
  for (;;) {
    // Three answers are kept apart: no value is a failure, 0 is the proper end, and any other
    // count may be smaller than the buffer, so only that many bytes are appended.
    const std::optional<std::size_t> got = reader.Read(buffer.data(), buffer.size());
    if (!got) {
      read.error = reader.Error();
      return read;
    }
    if (*got == 0) break;
    read.bytes.append(buffer.data(), *got);
  }
  read.ok = true;
  return read;
}

TEST(ZstdReaderTest, ReadsExactlyTheStreamOrSaysWhyNot) {
  const std::string bytes = test::TextLines(300000, 1);
  const std::string stream = test::ZstdCompressed(bytes, 3);
  const std::string earlier = test::PatternedBytes(200000, 2);
  // Inserting 8 bytes shifts everything after offset 150,000, so the patch has to copy from the
  // reference at two different distances.
  const std::string patched = earlier.substr(0, 150000) + "a change" + earlier.substr(150000);
  const std::string patch = test::ZstdPatch(earlier, patched, 3);
  std::string corrupt = stream;
  // Starts past the frame header, which takes at most 18 bytes, so the stream is still recognised
  // as zstd and the damage lies in its body.
  for (std::size_t at = 30; at < corrupt.size(); at += 50) corrupt[at] = static_cast<char>(corrupt[at] ^ 0x55);
  const struct {
    const char* what;
    std::string stream, reference;
    std::uint64_t limit;
    std::size_t piece;
    const std::string* expected;  // null: refused
    // This field alone decides the branch: null means the read must succeed. The empty stream's
    // frame has both pointers null and is compared with an empty string.
    const wchar_t* reason;
  } cases[] = {
      {"in reads of a byte", stream, "", bytes.size(), 1, &bytes, nullptr},
      {"in large reads", stream, "", bytes.size(), 1 << 20, &bytes, nullptr},
      {"a limit far above any window", stream, "", 3ull << 30, 4096, &bytes, nullptr},
      {"against its reference", patch, earlier, patched.size(), 777, &patched, nullptr},
      {"an empty stream's frame", test::ZstdCompressed("", 3), "", 0, 10, nullptr, nullptr},
      {"one byte past the limit", stream, "", bytes.size() - 1, 4096, nullptr, L"expands past its limit"},
      {"cut short", stream.substr(0, stream.size() - 3), "", bytes.size(), 4096, nullptr, L"ends before its frame"},
      {"bytes after the frame", stream + "x", "", bytes.size(), 4096, nullptr, L"bytes follow the end"},
      {"corrupt", corrupt, "", bytes.size(), 4096, nullptr, L"corrupt"},
      {"not zstd at all", "plain text, not a frame", "", 100, 4096, nullptr, L"corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = ReadAll(c.stream, c.limit, c.reference, c.piece);
    if (!c.reason) {
      ASSERT_TRUE(read.ok) << std::string(read.error.begin(), read.error.end());
      EXPECT_TRUE(read.bytes == (c.expected ? *c.expected : std::string()));
      continue;
    }
    EXPECT_FALSE(read.ok);
    // A refusal may follow good reads, so some bytes are allowed here.
    EXPECT_LE(read.bytes.size(), c.limit) << "nothing past the limit is handed out";
    // Matches a part of the message, which leaves the words around it free to change but ties each
    // case to its own cause.
    EXPECT_NE(read.error.find(c.reason), std::wstring::npos) << std::string(read.error.begin(), read.error.end());
  }
}

}  // namespace
}  // namespace orv::win
