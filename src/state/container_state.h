// The container layer's records: the patch container opened from the program file, where it
// ends in that file, and how far extraction may go. container/container.cpp and
// container/code_signature.cpp write them; state/engine_state.h lists every record.
#pragma once

#include <cstdint>

#include "format/branding.h"
#include "format/run_options.h"
#include "format/certificate_table.h"
#include "format/container_layout.h"
#include "format/integrity_record.h"
#include "platform/platform.h"

// Room for the prepared description: 1000 bytes and the terminator. A longer description
// is cut at 1000 bytes.
constexpr std::uint32_t kDescriptionCapacity = 1001;

// Opened by OpenPatchContainer once for the process, and cleared by ClosePatchContainer (which
// closes its files): the engine's reset leaves it alone, since it holds open files and the
// runs after a reset read the same patch (the maker's verification rounds, for one).
struct PatchContainer {
  FileHandle programFile = 0;  // read access, read sharing; open for the whole process
  FileHandle workingFile = 0;  // the extracted body; deleted by the system when closed
  std::uint8_t containerHeader[kContainerHeaderSize] = {};
  std::uint32_t scriptStart = 0;                   // offset of the patch script in workingFile
  char descriptionText[kDescriptionCapacity] = {};  // NULs of the stored text become 0x01
  // Whether the header carries our integrity record, and the record: then the extracted body
  // has been checked against it.
  bool bodyChecked = false;
  IntegrityRecord integrity;
  // The author's caption, vendor line and web address: read from the first text block only
  // when the checked record has kFeatureBranding; empty fields keep the program's own texts.
  bool branded = false;
  Branding branding;
  // How the window starts its run: read from the first text block's run-options section only
  // when the checked record has kFeatureRunOptions; the defaults otherwise.
  RunOptions runOptions;
  // S: where the container ends. The size of the program file when it was opened, or where a
  // code signature's certificate table starts (container/code_signature.h).
  std::uint32_t programFileSize = 0;
};

extern PatchContainer Container;

// What OpenPatchContainer found in ProgramPath's file; cleared by ClosePatchContainer, and
// like Container left alone by the engine's reset.
extern ContainerEnd ProgramContainerEnd;

// The most bytes that extraction puts into the working file: 0xFFFFFFFF, since the script's
// offsets and sizes are 32-bit. A variable so that tests can reach it without 4 GiB of disk;
// the engine's reset puts it back.
constexpr std::uint32_t kWorkingFileLimit = 0xFFFFFFFFu;
extern std::uint32_t WorkingFileLimit;
