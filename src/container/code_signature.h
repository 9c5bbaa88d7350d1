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

#include "platform/platform.h"

// What the security directory says.
enum class CertificateTable {
  NotPe,        // no PE headers, or headers that do not parse: not signed
  Absent,       // a PE file with no security directory, or a zero entry: not signed
  AtEnd,        // the table ends the file: signed, the container ends before it
  // A bad entry: the container is looked for at the end of the file, as in an unsigned one
  // (so a signed stub with a container appended afterwards still opens).
  OutsideFile,  // the table starts or ends past the end of the file
  TooSmall,     // smaller than the 8 bytes of one WIN_CERTIFICATE header
  NotAtEnd,     // the table ends before the end of the file
  InHeaders,    // the table starts inside the PE headers
};

struct ContainerEnd {
  CertificateTable table = CertificateTable::NotPe;
  std::uint32_t tableOffset = 0;  // the security directory entry as found (PE files only)
  std::uint32_t tableSize = 0;
  std::uint32_t end = 0;      // where the container's trailer ends
  std::uint32_t padding = 0;  // zero bytes between `end` and the table (AtEnd only)
};

// Finds where the container ends in `file`, of `fileSize` bytes, reading it only within its
// bounds. False when one of those reads fails.
bool FindContainerEnd(FileHandle file, std::uint32_t fileSize, ContainerEnd* found);

// Whether the security directory is there but unusable (the container is then looked for at
// the end of the file).
bool IsBadCertificateTable(CertificateTable table);

// What was found, as one English phrase for the Linux tools' output, for example "the
// certificate table does not end at the end of the file".
const char* CertificateTableText(CertificateTable table);

// What OpenPatchContainer found in ProgramPath's file; cleared by ClosePatchContainer.
extern ContainerEnd ProgramContainerEnd;
