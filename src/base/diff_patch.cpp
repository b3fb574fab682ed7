/*
 * Writes and reads the patch header, encodes controls, and replays decoded streams against the old
 * file. ApplyDiff takes three numbers per control through ReadLeb128, checks them against both
 * file sizes, then sends the run's differences added to old bytes, and the extra bytes, to the
 * sink. BufferedStream reads each stream in fixed blocks, and Differences hides whether zeros are
 * stored or counted. A view either of them returns must be used before the next call on the same
 * stream, which may refill the buffer.
 */
#include "base/diff_patch.h"

#include <algorithm>
#include <vector>

namespace orv {
namespace {

void PutNumber(std::string& out, std::uint64_t value) {
  // Shifting puts the low byte first whatever the machine's own byte order: 0x1234 is stored as 34
  // 12 and six zero bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must have made sure that eight bytes exist from `at`; ParseDiffHeader does so by
// checking the length first.
std::uint64_t GetNumber(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Reads a stream through a fixed buffer.
class BufferedStream {
 public:
  explicit BufferedStream(ByteSource& source) : source_(source), buffer_(kBuffer) {}

  // The next up to `wanted` bytes, at least one unless the stream ended;
  // nullopt when reading failed.
  std::optional<std::string_view> Next(std::size_t wanted) {
    // The buffer is refilled only once it is used up, so a call can return fewer bytes than wanted
    // in mid-stream: with 10 left, a request for 100 gets 10. Callers therefore loop, and take
    // only an empty view as the end.
    if (at_ == filled_) {
      const std::optional<std::size_t> read = source_.Read(buffer_.data(), buffer_.size());
      if (!read) return std::nullopt;
      at_ = 0;
      filled_ = *read;
    }
    const std::size_t count = std::min(wanted, filled_ - at_);
    const std::string_view bytes(buffer_.data() + at_, count);
    at_ += count;
    return bytes;
  }
  // True when the stream has no byte left; nullopt when reading failed.
  std::optional<bool> AtEnd() {
    const std::optional<std::string_view> next = Next(1);
    if (!next) return std::nullopt;
    if (next->empty()) return true;
    // Gives the byte back. Next(1) has just moved at_ past it in the same buffer, so at_ is at
    // least 1 here.
    --at_;
    return false;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

// kEnd is an end where a new record could have begun; an end inside a number or record is
// kMalformed.
enum class NumberRead : std::uint8_t { kRead, kEnd, kMalformed, kFailed };

// Seven bits per byte, lowest first, with the top bit set while more follow: AC 02 is 0x2C + (2 <<
// 7) = 300. `first` says that the stream may end before this number.
NumberRead ReadLeb128(BufferedStream& stream, std::uint64_t& value, bool first) {
  value = 0;
  for (int shift = 0;; shift += 7) {
    const std::optional<std::string_view> next = stream.Next(1);
    if (!next) return NumberRead::kFailed;
    if (next->empty()) return first && shift == 0 ? NumberRead::kEnd : NumberRead::kMalformed;
    const auto byte = static_cast<std::uint8_t>((*next)[0]);
    // Ten bytes hold 64 bits; the tenth may carry only the top one.
    if (shift == 63 && byte > 1) return NumberRead::kMalformed;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return NumberRead::kRead;
    if (shift == 63) return NumberRead::kMalformed;
  }
}

DiffApplication Refused(std::wstring why) { return {DiffApplication::Outcome::kRefused, std::move(why)}; }

// The differences in order: the diff stream as it is in the first form, or
// expanded by the zero runs. Next and AtEnd as BufferedStream's; nullopt with
// `problem` when a stream fails or a zero run is malformed.
class Differences {
 public:
  Differences(ByteSource* zeroRuns, ByteSource& diff) : values_(diff) {
    // An empty runs_ marks the first form from here on.
    if (zeroRuns) runs_.emplace(*zeroRuns);
  }

  std::optional<std::string_view> Next(std::size_t wanted) {
    if (!runs_) return Values(wanted);
    // A pair is used up before the next is read. NextRun refuses a pair of two zeros, so after a
    // good read there is something to hand out.
    if (zerosLeft_ == 0 && valuesLeft_ == 0) {
      const NumberRead read = NextRun();
      if (read == NumberRead::kEnd) return std::string_view();
      if (read != NumberRead::kRead) return std::nullopt;
    }
    if (zerosLeft_ > 0) {
      static constexpr char kZeros[1 << 12] = {};
      // Long zero runs come in pieces from one shared block: 10000 zeros, if that many are wanted,
      // arrive as 4096, 4096 and 1808.
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>({wanted, zerosLeft_, sizeof kZeros}));
      zerosLeft_ -= count;
      return std::string_view(kZeros, count);
    }
    const std::optional<std::string_view> values = Values(std::min<std::uint64_t>(wanted, valuesLeft_));
    // Lowered by what arrived, not by what was asked, since the stream may return less.
    if (values) valuesLeft_ -= values->size();
    return values;
  }

  std::optional<bool> AtEnd() {
    // Counts still owed mean the end is not reached, even if the diff stream has run dry. After
    // that both streams have to be empty.
    if (runs_ && (zerosLeft_ > 0 || valuesLeft_ > 0)) return false;
    if (runs_) {
      const std::optional<bool> end = runs_->AtEnd();
      if (!end) problem = L"its zero-run stream cannot be read";
      if (!end || !*end) return end;
    }
    const std::optional<bool> end = values_.AtEnd();
    if (!end) problem = L"its diff stream cannot be read";
    return end;
  }

  // Set when Next or AtEnd returns nullopt, and read by ApplyDiff for its refusal.
  std::wstring problem;

 private:
  std::optional<std::string_view> Values(std::size_t wanted) {
    const std::optional<std::string_view> bytes = values_.Next(wanted);
    if (!bytes) problem = L"its diff stream cannot be read";
    return bytes;
  }

  // The next pair of counts; kEnd where the runs end between pairs.
  NumberRead NextRun() {
    NumberRead read = ReadLeb128(*runs_, zerosLeft_, true);
    // Passing false makes a zero count without its partner malformed instead of a normal end.
    if (read == NumberRead::kRead) read = ReadLeb128(*runs_, valuesLeft_, false);
    if (read == NumberRead::kRead && zerosLeft_ == 0 && valuesLeft_ == 0) read = NumberRead::kMalformed;
    if (read == NumberRead::kFailed) problem = L"its zero-run stream cannot be read";
    if (read == NumberRead::kMalformed) problem = L"its zero-run stream is malformed";
    return read;
  }

  std::optional<BufferedStream> runs_;
  BufferedStream values_;
  std::uint64_t zerosLeft_ = 0;
  std::uint64_t valuesLeft_ = 0;
};

}  // namespace

void AppendLeb128(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    // The top bit says that another byte follows. Zero skips the loop and still takes one byte.
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::string WriteDiffHeader(const DiffHeader& header) {
  // The order of the numbers must match ParseDiffHeader's offsets: 8 + 6 * 8 = 56 bytes, or 8 + 5
  // * 8 = 48 in the first form.
  std::string out(header.firstForm ? kDiffMagicV1 : kDiffMagic);
  PutNumber(out, header.oldSize);
  PutNumber(out, header.newSize);
  PutNumber(out, header.controlBytes);
  if (!header.firstForm) PutNumber(out, header.zeroRunBytes);
  PutNumber(out, header.diffBytes);
  PutNumber(out, header.extraBytes);
  return out;
}

std::optional<DiffHeader> ParseDiffHeader(std::string_view bytes) {
  if (bytes.size() >= kDiffHeaderSize && bytes.starts_with(kDiffMagic)) {
    // Filled by position, so the order of DiffHeader's fields matters here and in the first form
    // below, where a literal 0 stands in for zeroRunBytes.
    return DiffHeader{GetNumber(bytes, 8),  GetNumber(bytes, 16), GetNumber(bytes, 24),
                      GetNumber(bytes, 32), GetNumber(bytes, 40), GetNumber(bytes, 48)};
  }
  if (bytes.size() >= kDiffHeaderSizeV1 && bytes.starts_with(kDiffMagicV1)) {
    return DiffHeader{GetNumber(bytes, 8), GetNumber(bytes, 16), GetNumber(bytes, 24), 0,
                      GetNumber(bytes, 32), GetNumber(bytes, 40), true};
  }
  return std::nullopt;
}

std::optional<DiffHeader> ReadDiffHeader(std::string_view bytes, std::uint64_t patchSize, std::uint64_t oldSize,
                                         std::uint64_t newSize, std::wstring& problem) {
  const std::optional<DiffHeader> parsed = ParseDiffHeader(bytes);
  // patchSize is checked apart from `bytes`, which may be only the front of the patch. This also
  // keeps the subtraction for `room` from wrapping.
  if (!parsed || patchSize < parsed->Size()) {
    problem = L"it is not a diff of this updater's kind";
    return std::nullopt;
  }
  const DiffHeader& header = *parsed;
  if (header.oldSize != oldSize || header.newSize != newSize) {
    problem = L"it joins files of other sizes than the installed and the signed one";
    return std::nullopt;
  }
  // Each size at most the patch's, so the sum cannot wrap.
  const std::uint64_t room = patchSize - header.Size();
  if (header.controlBytes > room || header.zeroRunBytes > room || header.diffBytes > room || header.extraBytes > room ||
      header.controlBytes + header.zeroRunBytes + header.diffBytes + header.extraBytes != room) {
    problem = L"its streams do not fill it exactly";
    return std::nullopt;
  }
  return header;
}

std::string EncodeDiffControls(std::span<const DiffControl> controls) {
  std::string out;
  for (const DiffControl& control : controls) {
    AppendLeb128(out, control.diffLength);
    AppendLeb128(out, control.extraLength);
    const auto seek = static_cast<std::uint64_t>(control.seek);
    // Zigzag puts the sign in the lowest bit so that small seeks stay short: 3 becomes 6 and -3
    // becomes 5.
    AppendLeb128(out, (seek << 1) ^ (control.seek < 0 ? ~std::uint64_t{0} : 0));
  }
  return out;
}

DiffApplication ApplyDiff(ByteSource& control, ByteSource* zeroRuns, ByteSource& diff, ByteSource& extra,
                          std::span<const std::uint8_t> oldFile, std::uint64_t newSize, ByteSink& sink,
                          const std::function<bool()>& stop) {
  BufferedStream controls(control), extras(extra);
  Differences diffs(zeroRuns, diff);
  const bool carries = zeroRuns != nullptr;
  std::vector<char> out(1 << 16);
  std::uint64_t written = 0;
  std::uint64_t oldAt = 0;
  std::wstring error;
  for (bool first = true;; first = false) {
    if (stop && stop()) return {DiffApplication::Outcome::kStopped, {}};
    std::uint64_t numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
      // Only the first number of a triple may meet the end of the stream.
      const NumberRead read = ReadLeb128(controls, numbers[i], i == 0);
      if (read == NumberRead::kEnd) {
        // The one way to success: the controls end between triples, the whole size is written, and
        // the other streams are used up.
        if (written != newSize) return Refused(L"its controls end before the file does");
        const std::optional<bool> diffsEnd = diffs.AtEnd();
        if (!diffsEnd) return Refused(diffs.problem);
        const std::optional<bool> extrasEnd = extras.AtEnd();
        if (!extrasEnd) return Refused(L"its streams cannot be read");
        if (!*diffsEnd || !*extrasEnd) return Refused(L"its streams hold bytes that no control uses");
        return {DiffApplication::Outcome::kApplied, {}};
      }
      if (read == NumberRead::kFailed) return Refused(L"its control stream cannot be read");
      if (read == NumberRead::kMalformed) return Refused(L"its control stream is malformed");
    }
    const std::uint64_t diffLength = numbers[0], extraLength = numbers[1];
    const bool backwards = (numbers[2] & 1) != 0;
    // Undoes the zigzag without signed arithmetic: 6 is 3 forwards, 5 is (5 >> 1) + 1 = 3
    // backwards. The largest distance, 2^63, still fits.
    const std::uint64_t seekBy = backwards ? (numbers[2] >> 1) + 1 : numbers[2] >> 1;

    // Every number against the sizes before anything is read or written.
    if (diffLength == 0 && extraLength == 0 && !first) return Refused(L"a control writes nothing");
    // Written as subtractions because sums of patch numbers could wrap. The order matters: the
    // second test is sound only once diffLength is known to fit. With 10 bytes to go and a diff
    // run of 6, the extra run may have 4.
    if (diffLength > newSize - written || extraLength > newSize - written - diffLength) {
      return Refused(L"a control writes past the file's signed size");
    }
    if (diffLength > oldFile.size() - oldAt) return Refused(L"a control reads past the end of the installed file");
    const std::uint64_t oldAfter = oldAt + diffLength;
    // The seek counts from the end of the diff run. Keeping it inside the file keeps oldAt at most
    // oldFile.size(), which the check of the next diff run relies on.
    if (backwards ? seekBy > oldAfter : seekBy > oldFile.size() - oldAfter) {
      return Refused(L"a control seeks outside the installed file");
    }

    // Lives outside the loop so that the result does not depend on how the stream is cut into
    // pieces. Old bytes F0 10 with differences 20 00 give 10 11: F0 + 20 wraps to 10 and carries 1
    // into the next byte.
    int carry = 0;  // from the byte before, within the run
    for (std::uint64_t left = diffLength; left > 0;) {
      if (stop && stop()) return {DiffApplication::Outcome::kStopped, {}};
      const std::optional<std::string_view> bytes = diffs.Next(std::min<std::uint64_t>(left, out.size()));
      if (!bytes) return Refused(diffs.problem);
      if (bytes->empty()) return Refused(L"its diff stream ends early");
      for (std::size_t i = 0; i < bytes->size(); ++i) {
        const std::uint8_t oldByte = oldFile[oldAt + i];
        // The sum is an int, so a carry of -1 works too: 0 + 0 - 1 narrows to FF.
        const auto newByte = static_cast<std::uint8_t>(static_cast<std::uint8_t>((*bytes)[i]) + oldByte + carry);
        out[i] = static_cast<char>(newByte);
        // In the first form the carry stays 0, since its differences were made without one.
        if (carries) carry = DiffCarry(oldByte, newByte);
      }
      if (!sink.Write(out.data(), bytes->size(), error)) return Refused(error);
      oldAt += bytes->size();
      written += bytes->size();
      left -= bytes->size();
    }
    for (std::uint64_t left = extraLength; left > 0;) {
      if (stop && stop()) return {DiffApplication::Outcome::kStopped, {}};
      const std::optional<std::string_view> bytes = extras.Next(std::min<std::uint64_t>(left, out.size()));
      if (!bytes) return Refused(L"its extra stream cannot be read");
      if (bytes->empty()) return Refused(L"its extra stream ends early");
      // Extra bytes go to the sink straight from the stream's buffer, without passing through
      // `out`.
      if (!sink.Write(bytes->data(), bytes->size(), error)) return Refused(error);
      written += bytes->size();
      left -= bytes->size();
    }
    // oldAt now equals the oldAfter that the seek was checked against, so neither branch leaves
    // the file.
    oldAt = backwards ? oldAt - seekBy : oldAt + seekBy;
  }
}

}  // namespace orv
