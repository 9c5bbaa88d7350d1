#include "staging/deferred.h"

#include <utility>
#include <vector>

#include "platform/platform.h"
#include "staging/commit.h"
#include "staging/file_walks.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace {

constexpr std::uint32_t kNineXFamily = 0x80000000u;  // GetVersion's high-order bit
constexpr std::uint32_t kPathBufferSize = 501;
const char kProfileFile[] = "WININIT.INI";
const char kRenameSection[] = "rename";

// Rooted ("\x", also "/x", which the system reads alike) or with a drive ("C:...").
bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() >= 2 && path[1] == ':');
}

// folder + "\" + name, without doubling the separator of a root folder such as "C:\" (its
// last character, not the trail byte of a two-byte one).
std::string Joined(const std::string& folder, const std::string& name) {
  bool endsInSeparator = false;
  for (const char* p = folder.c_str(); *p != '\0';) {
    const int n = CharacterLength(p);
    endsInSeparator = n == 1 && (*p == '\\' || *p == '/');
    p += n;
  }
  return endsInSeparator ? folder + name : folder + "\\" + name;
}

// The start reads a line as the destination up to its first '=' and the source from there to
// the line's end: a key with '=', or a control byte in either text, would be read back as a
// different move.
bool ReadsBackAsOneMove(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty() || key.find('=') != std::string::npos) return false;
  for (const std::string* text : {&key, &value})
    for (char c : *text)
      if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

enum class LineState {
  Ready,       // key and value hold the line
  NoSource,    // nothing lies at the source: there is nothing to move
  Impossible,  // the source is there, but no line would move exactly it to the destination
};

// The line that the 9x family's start carries out as this move.
LineState RenameLine(const std::string& source, const std::string& destination, std::string* key,
                     std::string* value) {
  std::string from = source;
  if (!IsAbsolute(from)) {
    std::string folder;
    if (!CurrentFolderPath(kPathBufferSize, &folder)) return LineState::Impossible;
    from = Joined(folder, from);
  }
  if (!ShortPathName(from.c_str(), kPathBufferSize, value))
    return FileIsPresent(from.c_str()) ? LineState::Impossible : LineState::NoSource;
  // The destination need not exist yet, so only the current folder in front of a relative one
  // is shortened; an absolute one is written as it is, long names included.
  *key = destination;
  if (!IsAbsolute(destination)) {
    std::string folder, shortFolder;
    if (!CurrentFolderPath(kPathBufferSize, &folder) ||
        !ShortPathName(folder.c_str(), kPathBufferSize, &shortFolder))
      return LineState::Impossible;
    *key = Joined(shortFolder, destination);
  }
  return ReadsBackAsOneMove(*key, *value) ? LineState::Ready : LineState::Impossible;
}

// The 9x family's start replaces what lies at a destination. So the lines of a record go in
// together or not at all: the staged file's line alone would overwrite the target with no
// copy in the backup folder, and the target's line alone would leave no file at the target
// after the start. A move whose source is not there has nothing to move and needs no line.
bool WriteRenameLines(const std::vector<DeferredMove>& moves) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const DeferredMove& move : moves) {
    std::string key, value;
    const LineState state = RenameLine(move.source, move.destination, &key, &value);
    if (state == LineState::Impossible) return false;
    if (state == LineState::Ready) lines.emplace_back(key, value);
  }
  bool written = true;
  for (const auto& [key, value] : lines)
    written = WriteProfileEntry(kRenameSection, key.c_str(), value.c_str(), kProfileFile) && written;
  return written;
}

// Delayed moves never replace their destination, so an old backup left at the backup path by
// an earlier run would stop the target from moving aside, and with it the staged file from
// moving in (ClearStaleBackup, as in the commit pass). It goes only once the moves are
// scheduled, and only when a target is there to take its place.
void RemoveStaleBackup(const std::string& targetPath, const std::string& backupPath) {
  if (FileIsPresent(targetPath.c_str())) ClearStaleBackup(backupPath);
}

}  // namespace

bool ScheduleMoves(const std::vector<DeferredMove>& moves) {
  if ((SystemVersion() & kNineXFamily) != 0) return WriteRenameLines(moves);
  bool recorded = true;
  for (const DeferredMove& move : moves)
    recorded = ScheduleDelayedMove(move.source.c_str(), move.destination.c_str()) && recorded;
  return recorded;
}

void ScheduleMove(const std::string& source, const std::string& destination) {
  ScheduleMoves({DeferredMove{source, destination}});
}

MessageNumber DeferRecord(int group, RecordKind kind) {
  if (!PassActsOn(RecordPass::kDefer, kind)) return 0;
  const std::string targetPath = TargetPath();
  const std::string backupPath = BackupPath();

  if (!BringsNewFile(kind)) {
    // One that the commit pass already moved aside is no longer there. Asked without opening
    // it, as the commit asks: one that another program holds open for writing is there, and
    // waits for the restart like any file in use. A file this run moved in is not obsolete.
    // One whose backup path holds what this run moved there (the same name backed up twice)
    // gets no move, as below: the 9x family's start would replace that only copy.
    if (!FileIsPresent(targetPath.c_str()) || MovedByThisRun(targetPath) || IsBackupOfThisRun(backupPath)) return 0;
    const bool scheduled = ScheduleMoves({DeferredMove{targetPath, backupPath}});
    ForceFolders(backupPath.c_str());
    if (scheduled) RemoveStaleBackup(targetPath, backupPath);
    return 0;
  }

  // A staged file that is gone was committed before the commit pass stopped (or nothing was
  // staged). Whether it is there must not depend on opening it just now, as in the commit.
  const std::string staged = StagedFilePath(group);
  if (!FileIsPresent(staged.c_str())) return 0;
  // A file this run already moved to the backup path blocks the target's move there (a delayed
  // move never replaces, and it must not be deleted): scheduling the staged file's move alone
  // would find the target still in its place, so neither is scheduled and the old one stays.
  if (IsBackupOfThisRun(backupPath) && FileIsPresent(targetPath.c_str())) return 0;
  // The start makes no folders: a new file in a folder the old version lacks needs it made now.
  ForceFolders(targetPath.c_str());
  const bool scheduled =
      ScheduleMoves({DeferredMove{targetPath, backupPath}, DeferredMove{staged, targetPath}});
  ForceFolders(backupPath.c_str());  // the backup folder must exist when the system starts
  if (scheduled) RemoveStaleBackup(targetPath, backupPath);
  return 0;
}
