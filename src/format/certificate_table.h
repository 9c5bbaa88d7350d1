// What a program file's security directory (PE data directory entry 4) says, and where the
// patch container therefore ends: container/code_signature.h finds them, and the record of
// the opened patch (state/container_state.h) keeps what it found.
#pragma once

#include <cstdint>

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
