// Fuzzes the manifest reader over arbitrary text: any input must be taken or refused with a
// reason, never crash, throw, leak or hang, and a refused one leaves no plan behind.
#include <cstdint>
#include <string>

#include "maker/planning/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  std::string error;
  const bool ok = ParseManifest(text, "/nonexistent-manifest-folder", &manifest, &error);
  if (ok ? manifest.plan.groups.empty() || manifest.plan.groups.size() > 20
         : error.empty() || !manifest.plan.groups.empty())
    __builtin_trap();
  return 0;
}
