// The SHA-256 compression function (FIPS 180-4, 6.2.2) over whole 64-byte
// blocks, in two builds: one in plain C++, one on the x86 SHA extensions.
// Platform-free; the second is for CPUs that CpuHasSha256Instructions() says
// have them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

inline constexpr std::size_t kSha256BlockSize = 64;

// The working hash value H0..H7 between blocks.
using Sha256State = std::array<std::uint32_t, 8>;

// Folds `count` consecutive blocks starting at `blocks` into `state`.
using Sha256Blocks = void (*)(Sha256State& state, const unsigned char* blocks, std::size_t count);

void Sha256BlocksPortable(Sha256State& state, const unsigned char* blocks, std::size_t count);
// Only where CpuHasSha256Instructions(); off x86 it is the portable one.
void Sha256BlocksShaNi(Sha256State& state, const unsigned char* blocks, std::size_t count);

// The fastest of the two this CPU runs (the portable one when the extensions
// are switched off by kSha256NoExtensionsVariable), decided once.
Sha256Blocks FastestSha256Blocks();

}  // namespace orv
