// What the CPU offers beyond the instructions every build may use. Platform-free.
#pragma once

namespace orv {

// True on an x86 CPU with the SHA extensions and the SSSE3 and SSE4.1
// shuffles that go with them (CPUID leaf 7 EBX bit 29, leaf 1 ECX bits 9 and
// 19); false on any other.
bool CpuHasSha256Instructions();

// The environment variable that makes SHA-256 take the path of a CPU without
// the extensions, so that path can be measured on any machine: set to
// anything but empty or "0".
inline constexpr char kSha256NoExtensionsVariable[] = "ORV_SHA256_NO_EXTENSIONS";

// Whether SHA-256 runs on the extensions, given whether the CPU has them and
// the variable's value (null when it is not set).
bool WantSha256Instructions(bool cpuHasThem, const char* noExtensionsValue);
// The same for this process: the CPU and the variable are read once.
bool UseSha256Instructions();

}  // namespace orv
