/*
 * Decides once per process whether SHA-256 runs on the x86 SHA instructions, joining a CPUID probe
 * with an environment switch; builds for other processors answer no.
 */
#include "base/cpu_features.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orv {

bool CpuHasSha256Instructions() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 7 is only meaningful when the highest basic leaf reaches it.
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(1, 0, eax, ebx, ecx, edx);
  const bool ssse3 = (ecx >> 9) & 1;
  const bool sse41 = (ecx >> 19) & 1;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool sha = (ebx >> 29) & 1;
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

bool WantSha256Instructions(bool cpuHasThem, const char* noExtensionsValue) {
  const bool switchedOff =
      noExtensionsValue != nullptr && noExtensionsValue[0] != '\0' && std::strcmp(noExtensionsValue, "0") != 0;
  return cpuHasThem && !switchedOff;
}

bool UseSha256Instructions() {
  // Initialised on the first call, so changing the variable later has no effect.
  static const bool use = WantSha256Instructions(CpuHasSha256Instructions(), std::getenv(kSha256NoExtensionsVariable));
  return use;
}

}  // namespace orv
