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
#include "state/container_state.h"
#include "state/process_state.h"

// The opened container is the record Container (state/container_state.h).

// Opens ProgramPath, reads the trailer and header, extracts the body into a new working file,
// reads past the two text blocks and prepares the description. On success returns 0 with both
// files open and the working file positioned at scriptStart. Failures:
//   kMsgCannotOpenPatchProgram  the program file cannot be opened for reading
//   kMsgNotAPatchProgram        a trailer word or the header cannot be read (also: no
//                               container at all)
//   kMsgTemporaryDiskFull       the working file cannot be created or written
//   kMsgPatchBroken             the body cannot be read from the program file, the deflate or
//       LZMA2 stream is corrupt or cannot be initialised, or the body extracts to more than
//       WorkingFileLimit bytes; with an integrity record in the header (see
//       format/integrity_record.h): the header's flags, text lengths or D differ from the
//       record's, it names a codec this reader cannot read (CodecIsReadable), or the body does
//       not extract to exactly the recorded size and CRC (extraction stops at the recorded size)
//   kMsgNoPatchInside           the first text block or the description cannot be read from
//                               the working file
// With the record's kFeatureBranding bit the first text block must begin with a branding
// block (format/branding.h), and with its kFeatureLanguage bit hold a language section
// (format/language_section.h) after it, naming a language of the program, which is then the
// one the texts are shown in (messages/language.h; until the section is read, the user's
// interface language's); with kFeatureRunOptions it must end with the run-options section
// (format/run_options.h). A first text block that is not exactly what its bits name gives
// kMsgPatchBroken, like any other damage the record reveals.
// After a failed extraction the working file is closed (and so deleted) at once; whatever
// else was opened before a failure stays open until ClosePatchContainer.
MessageNumber OpenPatchContainer();

// The codec of the opened container's body (ContainerBodyCodec of its header and, when it
// matched, its integrity record); valid once OpenPatchContainer has read the header.
BodyCodec OpenedContainerCodec();

// Fills a new working file from the body; programFile must be positioned right after the
// header, and containerHeader, bodyChecked and integrity filled. Returns 0, kMsgPatchBroken or
// kMsgTemporaryDiskFull; leaves the working file at offset 0, or closed after a failure.
MessageNumber ExtractPatchBody();

// Closes both files (the working file is thereby deleted) and clears the state.
void ClosePatchContainer();
