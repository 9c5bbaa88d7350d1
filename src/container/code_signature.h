// Where the patch container ends in a program file that carries a code signature.
//
// Signing a PE file (Authenticode) appends a certificate table after its last byte, first
// padding the file with zero bytes to a multiple of 8, and points the optional header's
// security data directory (entry 4: file offset and size) at it. The container, which is
// found through the trailer at its end, then ends where that padding starts, not at the end
// of the file. In any other file (not a PE, or a PE with no certificate table) the container
// ends at the end of the file. docs/formats.md has the rules as a table.
#pragma once

#include <cstdint>

#include "format/certificate_table.h"
#include "platform/platform.h"
#include "state/container_state.h"

// Finds where the container ends in `file`, of `fileSize` bytes, reading it only within its
// bounds. False when one of those reads fails.
bool FindContainerEnd(FileHandle file, std::uint32_t fileSize, ContainerEnd* found);

// Whether the security directory is there but unusable (the container is then looked for at
// the end of the file).
bool IsBadCertificateTable(CertificateTable table);

// What was found, as one English phrase for the Linux tools' output, for example "the
// certificate table does not end at the end of the file".
const char* CertificateTableText(CertificateTable table);

// What OpenPatchContainer found in ProgramPath's file is ProgramContainerEnd
// (state/container_state.h).
