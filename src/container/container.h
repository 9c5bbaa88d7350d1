// The patch container appended to the program file: found through the 8-byte trailer at the
// very end (in a signed file, before its certificate table: container/code_signature.h), a
// 78-byte header, then the body (stored, a raw deflate stream, or with our integrity record an
// LZMA2 stream) which is extracted once into the working file. The byte layout is in
// format/container_layout.h.
#pragma once

#include <cstdint>

#include "format/body_codec.h"
#include "format/branding.h"
#include "format/container_layout.h"
#include "format/integrity_record.h"
#include "platform/platform.h"
#include "state/process_state.h"

// Room for the prepared description: 1000 bytes and the terminator. A longer description
// is cut at 1000 bytes.
constexpr std::uint32_t kDescriptionCapacity = 1001;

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
};

extern PatchContainer Container;

// The most bytes that extraction puts into the working file: 0xFFFFFFFF, since the script's
// offsets and sizes are 32-bit. A variable so that tests can reach it without 4 GiB of disk.
extern std::uint32_t WorkingFileLimit;

// Opens ProgramPath, reads the trailer and header, extracts the body into a new working file,
// reads past the two text blocks and prepares the description. On success returns 0 with both
// files open and the working file positioned at scriptStart. Failures:
//   15  the program file cannot be opened for reading
//   16  a trailer word or the header cannot be read (also: no container at all)
//   39  the working file cannot be created or written
//    1  the body cannot be read from the program file, the deflate or LZMA2 stream is corrupt
//       or cannot be initialised, or the body extracts to more than WorkingFileLimit bytes;
//       with an integrity record in the header (see format/integrity_record.h): the header's
//       flags, text lengths or D differ from the record's, it names a codec this reader cannot
//       read (CodecIsReadable), or the body does not extract to exactly the recorded size and
//       CRC (extraction stops at the recorded size)
//   14  the first text block or the description cannot be read from the working file
// With the record's kFeatureBranding bit the first text block must be a branding block
// (format/branding.h); one that is not gives 1, like any other damage the record reveals.
// After a failed extraction the working file is closed (and so deleted) at once; whatever
// else was opened before a failure stays open until ClosePatchContainer.
MessageNumber OpenPatchContainer();

// The codec of the opened container's body (ContainerBodyCodec of its header and, when it
// matched, its integrity record); valid once OpenPatchContainer has read the header.
BodyCodec OpenedContainerCodec();

// Fills a new working file from the body; programFile must be positioned right after the
// header, and containerHeader, bodyChecked and integrity filled. Returns 0, 1 or 39; leaves
// the working file at offset 0, or closed after a failure.
MessageNumber ExtractPatchBody();

// Closes both files (the working file is thereby deleted) and clears the state.
void ClosePatchContainer();
