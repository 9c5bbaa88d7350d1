// Settings of the posix platform layer that only its tests make. Those that stand in for what
// Windows itself provides, which the tools make too, are in platform/stand_ins.h.
#pragma once

#include <string>

#include "platform/stand_ins.h"

// Pause returns at once instead of sleeping, so that a test walks a whole wait (a minute of
// retries) in no time.
void SetPausesSkipped(bool skipped);

// Files that another program holds open, as the Windows sharing rules let it hold them: one
// held `exclusively` (open for writing, no sharing) opens for nobody; one held shared (for
// reading, read sharing only) still opens for reading. Neither can be written, moved or
// deleted while it is held (LastFailureCause: in use); its status can be read. A file is held
// by what it is (device and inode), whatever name reaches it. ReleaseHeldFiles lets all go.
void HoldFile(const std::string& path, bool exclusively);
void ReleaseHeldFiles();
