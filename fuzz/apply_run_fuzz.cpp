// Fuzzes the whole apply run over arbitrary patch scripts (in stored and LZMA2 bodies) in a
// scratch folder: any script must end in a message number, with no crash, leak or hang, and
// nothing may change outside the scratch folder: every change of the disk the platform layer
// is asked for is checked against it before it happens (the temporary files included, which
// go into the scratch folder too).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "container/container.h"
#include "engine/apply_run.h"
#include "fuzz_scratch.h"
#include "maker/writers/container_writer.h"
#include "messages/progress_log.h"
#include "platform/stand_ins.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = fs::temp_directory_path() / ("velumor-fuzz-run-" + std::to_string(getpid()));
  static const fs::path root = base / "root";
  static const std::string program = (base / "Patchname.exe").string();
  static bool prepared = false;
  if (!prepared) {
    PrepareScratchFolder(base);
    SetWindowsFolderPath((root / "win").string());
    SetSystemFolderPath((root / "win" / "system").string());
    prepared = true;
  }
  // The clean-up removes empty folders at any height, the root itself included.
  fs::create_directories(root);
  fs::current_path(root);

  // Scripts of odd length come in an LZMA2 body, the others stored: the run reads both through
  // the same extraction. Half of each name wide deltas (kFeatureWideDelta), so that the reader
  // takes a version with runChunk 0 in the one and refuses it in the other.
  ContainerContents contents;
  contents.codec = size % 2 == 1 ? BodyCodec::kLzma2 : BodyCodec::kStored;
  if (size / 2 % 2 == 1) contents.features = kFeatureWideDelta;
  contents.lzma2Always = true;
  contents.script.assign(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> container;
  std::string error;
  if (!BuildContainer(contents, &container, &error)) return 0;
  std::FILE* f = std::fopen(program.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fputs("MZ stub", f);
  std::fwrite(container.data(), 1, container.size(), f);
  std::fclose(f);
  std::strcpy(ProgramPath, program.c_str());

  ResetEngineState();
  TargetFolder = root.string();
  if (OpenPatchContainer() == 0) {
    const MessageNumber r = ApplyRun();
    if (r < 0 || r > kMsgRegistryAccessFailed || r == 2) __builtin_trap();  // 2 has no text
  }
  ClosePatchContainer();

  // Nothing but the program file, the root and the temporary folder may be in the scratch folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(base))
    if (entry.path() != root && entry.path() != program && entry.path() != base / "tmp") __builtin_trap();
  if (fs::exists(root))
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  return 0;
}
