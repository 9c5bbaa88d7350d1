// Fuzzes the container reader over arbitrary program-file tails: any input must end in a
// message number, with no crash, leak or hang; a body checked against an integrity record is
// exactly the recorded size, and branding is taken only from a checked body and in its form.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "container/container.h"
#include "fuzz_files.h"

namespace {

// The program file the inputs are written to, in the temporary folder; removed after each
// input, so that a run leaves nothing behind (a trapped input keeps it, for a look).
const std::string& ProgramFile() {
  static const std::string path = TempFolder() + "/velumor-fuzz-container-" + std::to_string(getpid()) + ".exe";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ProgramFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fputs("MZ stub of the program", f);
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::strcpy(ProgramPath, path.c_str());
  const MessageNumber r = OpenPatchContainer();
  if (r != 0 && r != kMsgPatchBroken && r != kMsgNoPatchInside && r != kMsgCannotOpenPatchProgram &&
      r != kMsgNotAPatchProgram && r != kMsgTemporaryDiskFull)
    __builtin_trap();
  if (r == 0 && Container.bodyChecked && FileLength(Container.workingFile) != Container.integrity.bodySize)
    __builtin_trap();
  // Branding is taken only checked, and only in the form the window and the launcher can hold.
  if (r == 0 && Container.branded) {
    const Branding& b = Container.branding;
    if (!Container.bodyChecked || b.caption.size() > kMaxCaptionBytes || b.vendor.size() > kMaxVendorBytes ||
        !IsBrandingText(b.caption) || !IsBrandingText(b.vendor) || (!b.url.empty() && !IsSafeBrandingUrl(b.url)))
      __builtin_trap();
  }
  ClosePatchContainer();
  std::remove(path.c_str());
  return 0;
}
