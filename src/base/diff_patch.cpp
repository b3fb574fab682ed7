#include "base/diff_patch.h"

#include <algorithm>
#include <vector>

namespace orv {
namespace {

void PutNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetNumber(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

void PutLeb128(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads a stream through a fixed buffer.
class BufferedStream {
 public:
  explicit BufferedStream(ByteSource& source) : source_(source), buffer_(kBuffer) {}

  // The next up to `wanted` bytes, at least one unless the stream ended;
  // nullopt when reading failed.
  std::optional<std::string_view> Next(std::size_t wanted) {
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

enum class NumberRead : std::uint8_t { kRead, kEnd, kMalformed, kFailed };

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

}  // namespace

std::string WriteDiffHeader(const DiffHeader& header) {
  std::string out(kDiffMagic);
  for (const std::uint64_t value :
       {header.oldSize, header.newSize, header.controlBytes, header.diffBytes, header.extraBytes}) {
    PutNumber(out, value);
  }
  return out;
}

std::optional<DiffHeader> ParseDiffHeader(std::string_view bytes) {
  if (bytes.size() < kDiffHeaderSize || !bytes.starts_with(kDiffMagic)) return std::nullopt;
  return DiffHeader{GetNumber(bytes, 8), GetNumber(bytes, 16), GetNumber(bytes, 24), GetNumber(bytes, 32),
                    GetNumber(bytes, 40)};
}

std::optional<DiffHeader> ReadDiffHeader(std::string_view bytes, std::uint64_t patchSize, std::uint64_t oldSize,
                                         std::uint64_t newSize, std::wstring& problem) {
  const std::optional<DiffHeader> parsed = ParseDiffHeader(bytes);
  if (!parsed || patchSize < kDiffHeaderSize) {
    problem = L"it is not a diff of this updater's kind";
    return std::nullopt;
  }
  const DiffHeader& header = *parsed;
  if (header.oldSize != oldSize || header.newSize != newSize) {
    problem = L"it joins files of other sizes than the installed and the signed one";
    return std::nullopt;
  }
  // Each size at most the patch's, so the sum cannot wrap.
  const std::uint64_t room = patchSize - kDiffHeaderSize;
  if (header.controlBytes > room || header.diffBytes > room || header.extraBytes > room ||
      header.controlBytes + header.diffBytes + header.extraBytes != room) {
    problem = L"its streams do not fill it exactly";
    return std::nullopt;
  }
  return header;
}

std::string EncodeDiffControls(std::span<const DiffControl> controls) {
  std::string out;
  for (const DiffControl& control : controls) {
    PutLeb128(out, control.diffLength);
    PutLeb128(out, control.extraLength);
    const auto seek = static_cast<std::uint64_t>(control.seek);
    PutLeb128(out, (seek << 1) ^ (control.seek < 0 ? ~std::uint64_t{0} : 0));
  }
  return out;
}

DiffApplication ApplyDiff(ByteSource& control, ByteSource& diff, ByteSource& extra,
                          std::span<const std::uint8_t> oldFile, std::uint64_t newSize, ByteSink& sink,
                          const std::function<bool()>& stop) {
  BufferedStream controls(control), diffs(diff), extras(extra);
  std::vector<char> out(1 << 16);
  std::uint64_t written = 0;
  std::uint64_t oldAt = 0;
  std::wstring error;
  for (bool first = true;; first = false) {
    if (stop && stop()) return {DiffApplication::Outcome::kStopped, {}};
    std::uint64_t numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
      const NumberRead read = ReadLeb128(controls, numbers[i], i == 0);
      if (read == NumberRead::kEnd) {
        if (written != newSize) return Refused(L"its controls end before the file does");
        for (BufferedStream* stream : {&diffs, &extras}) {
          const std::optional<bool> end = stream->AtEnd();
          if (!end) return Refused(L"its streams cannot be read");
          if (!*end) return Refused(L"its streams hold bytes that no control uses");
        }
        return {DiffApplication::Outcome::kApplied, {}};
      }
      if (read == NumberRead::kFailed) return Refused(L"its control stream cannot be read");
      if (read == NumberRead::kMalformed) return Refused(L"its control stream is malformed");
    }
    const std::uint64_t diffLength = numbers[0], extraLength = numbers[1];
    const bool backwards = (numbers[2] & 1) != 0;
    const std::uint64_t seekBy = backwards ? (numbers[2] >> 1) + 1 : numbers[2] >> 1;

    // Every number against the sizes before anything is read or written.
    if (diffLength == 0 && extraLength == 0 && !first) return Refused(L"a control writes nothing");
    if (diffLength > newSize - written || extraLength > newSize - written - diffLength) {
      return Refused(L"a control writes past the file's signed size");
    }
    if (diffLength > oldFile.size() - oldAt) return Refused(L"a control reads past the end of the installed file");
    const std::uint64_t oldAfter = oldAt + diffLength;
    if (backwards ? seekBy > oldAfter : seekBy > oldFile.size() - oldAfter) {
      return Refused(L"a control seeks outside the installed file");
    }

    for (std::uint64_t left = diffLength; left > 0;) {
      if (stop && stop()) return {DiffApplication::Outcome::kStopped, {}};
      const std::optional<std::string_view> bytes = diffs.Next(std::min<std::uint64_t>(left, out.size()));
      if (!bytes) return Refused(L"its diff stream cannot be read");
      if (bytes->empty()) return Refused(L"its diff stream ends early");
      for (std::size_t i = 0; i < bytes->size(); ++i) {
        out[i] = static_cast<char>(static_cast<std::uint8_t>((*bytes)[i]) + oldFile[oldAt + i]);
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
      if (!sink.Write(bytes->data(), bytes->size(), error)) return Refused(error);
      written += bytes->size();
      left -= bytes->size();
    }
    oldAt = backwards ? oldAt - seekBy : oldAt + seekBy;
  }
}

}  // namespace orv
