#include "engine/target_roots.h"

#include <cstring>

#include "container/container.h"
#include "engine/location_records.h"
#include "engine/script_reader.h"
#include "format/script_layout.h"
#include "messages/diagnostics.h"
#include "messages/front_end.h"
#include "messages/progress_log.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "staging/file_walks.h"
#include "state/engine_state.h"

namespace {

// Registry values and system folder names are read into buffers of this size.
constexpr std::uint32_t kRootBufferSize = 1024;

MessageNumber RootFromRegistry(const LocationRecord& location) {
  const std::uint32_t rootKey = location.rootKey;
  const std::string& subKey = location.subKey;
  const std::string& valueName = location.valueName;
  const RegistryKey key = OpenRegistryKey(rootKey, subKey.c_str(), kKeyRead);
  if (key == 0) {
    DiagnoseRegistryCondition("install path", rootKey, subKey, valueName, false);
    return kMsgInstallPathNotFound;
  }
  char buffer[kRootBufferSize];
  buffer[0] = '\0';
  std::uint32_t type = 0, size = kRootBufferSize;
  const bool read = QueryRegistryValue(key, valueName.c_str(), &type, buffer, &size);
  CloseRegistryKey(key);
  if (!read || size == 0 || buffer[0] == '\0') {
    DiagnoseRegistryCondition("install path", rootKey, subKey, valueName, true);
    return kMsgInstallPathNotFound;
  }
  CurrentTargetRoot.assign(buffer, strnlen(buffer, size));
  FolderOfFile();
  return 0;
}

}  // namespace

// The group bodies follow the location records back to back (see format/script_layout.h):
// group g + 1 starts where group g's EndOfGroup left off.
MessageNumber FindGroupBodies() {
  Groups.groupStart[0] = FilePosition(Container.workingFile);
  for (int g = 0; g < Groups.lastGroup; ++g) {
    const MessageNumber r = SkipGroupBody();
    if (r != 0) return r;
    Groups.groupStart[g + 1] = FilePosition(Container.workingFile);
  }
  return 0;
}

void FolderOfFile() {
  if (!FileOpensForReading(CurrentTargetRoot.c_str())) return;
  std::string folder, pending;
  const char* text = CurrentTargetRoot.c_str();
  for (std::size_t i = 0; i < CurrentTargetRoot.size();) {
    const int n = CharacterLength(text + i);
    pending.append(text + i, n);
    if (n == 1 && (text[i] == '\\' || text[i] == '/')) {
      folder += pending;
      pending.clear();
    }
    i += n;
  }
  CurrentTargetRoot = folder.empty() ? "." : folder;
}

namespace {

// Gives group g the root its location record names, and notes where the record ends.
MessageNumber ResolveLocation(int g, const LocationRecord& location, void*) {
  switch (location.kind) {
    case kGivenFolder:
      CurrentTargetRoot = NameFormOfAnsi(TargetFolder);
      FolderOfFile();
      break;
    case kRegistryPath: {
      const MessageNumber r = RootFromRegistry(location);
      if (r != 0) return r;
      break;
    }
    case kWindowsFolder:
      CurrentTargetRoot = WindowsFolderPath();
      break;
    case kSystemFolder:
      CurrentTargetRoot = SystemFolderPath();
      break;
    default:  // the previous group's root, or what the previous run left
      break;
  }
  // Paths are root + "\" + name: an empty root would make every one of them absolute, at
  // the root of the current drive. Nothing that the user gave or the system named: 40; an
  // empty root reused (a first location of another kind, before any run): 37.
  if (CurrentTargetRoot.empty()) return location.kind <= kSystemFolder ? kResultTargetFolderUnknown : kMsgStructureError;
  Groups.groupStart[g] = FilePosition(Container.workingFile);
  Groups.targetRoot[g] = CurrentTargetRoot;
  SetControlText(TargetBox, CurrentTargetRoot);
  Groups.lastGroup = g;
  return 0;
}

}  // namespace

MessageNumber ResolveTargetRoots() {
  const MessageNumber r = WalkLocationRecords(ResolveLocation, nullptr);
  if (r != 0) return r;
  return Groups.lastGroup > 0 ? FindGroupBodies() : 0;
}
