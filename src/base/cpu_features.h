// What the CPU offers beyond the instructions every build may use. Platform-free.
#pragma once

namespace orv {

// True on an x86 CPU with the SHA extensions and the SSSE3 and SSE4.1
// shuffles that go with them (CPUID leaf 7 EBX bit 29, leaf 1 ECX bits 9 and
// 19); false on any other.
bool CpuHasSha256Instructions();

}  // namespace orv
