// Turns the location records at the head of the patch script into one target root per
// location group: the given folder, a folder from a registry value, the Windows or the System
// folder. Each root is shown in the target box.
#pragma once

#include "state/process_state.h"

// Reads every location record from scriptStart and fills Groups (groupStart, targetRoot,
// lastGroup). Returns 0; kMsgPatchBroken when a location record cannot be read or there are
// more than 20; kMsgInstallPathNotFound when a registry location's key or value is missing or
// empty, and kResultTargetFolderUnknown (the same number) when a given, Windows or System
// folder location comes out empty; kMsgStructureError when a location of another kind would
// reuse an empty root (the first one, before any run has set one); with several groups also
// what finding the group bodies gives (kMsgPatchBroken or kMsgStructureError, see
// SkipGroupBody). No group ever gets an empty root. On failure the tables keep the groups
// resolved so far.
MessageNumber ResolveTargetRoots();

// With the working file just past the last location record and Groups.lastGroup set, finds
// where every group body starts (Groups.groupStart). Returns 0, or what SkipGroupBody gives
// for a body that cannot be walked (kMsgPatchBroken or kMsgStructureError).
MessageNumber FindGroupBodies();

// Replaces CurrentTargetRoot by the folder that holds it when it names a file that opens for
// reading ("." for a bare file name); a folder, a missing path and a file that does not open
// now stay as they are. Both '\' and '/' separate: Windows
// takes either, and a value written with '/' must not turn into the current folder.
void FolderOfFile();
