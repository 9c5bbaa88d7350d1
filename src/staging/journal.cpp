#include "staging/journal.h"

#include <algorithm>
#include <cstring>

#include "format/crc.h"
#include "messages/diagnostics.h"
#include "platform/byte_order.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "staging/backup_path.h"
#include "staging/file_walks.h"
#include "staging/safe_names.h"
#include "staging/work_folder.h"

const char kJournalName[] = "VELUMOR.JNL";

namespace {

const char kMagic[4] = {'V', 'L', 'J', '1'};
constexpr std::uint32_t kHeaderSize = 16;
constexpr std::uint32_t kStateOffset = 4;
constexpr std::uint32_t kCountOffset = 8;
constexpr char kNamesUtf8 = 1;  // the byte after the state: the names are UTF-8
// A journal larger than this is not one of ours (20 groups of at most a few thousand files).
constexpr std::uint32_t kMaxJournalSize = 64u * 1024 * 1024;

std::string JournalPath(const std::string& workFolder) { return workFolder + "\\" + kJournalName; }

// Writes `bytes` at `offset` of an open file.
bool WriteAt(FileHandle file, std::uint32_t offset, const std::string& bytes) {
  return SeekFromStart(file, offset) == offset &&
         WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// The same, flushed through.
bool WriteThrough(FileHandle file, std::uint32_t offset, const std::string& bytes) {
  return WriteAt(file, offset, bytes) && FlushFile(file);
}

// An open file's whole contents: Readable, Damaged when it is larger than kMaxJournalSize,
// Unreadable when a read fails.
JournalRead ReadAll(FileHandle file, std::string* bytes) {
  const std::uint32_t length = FileLength(file);
  if (length == kFailedPosition) return JournalRead::Unreadable;
  if (length > kMaxJournalSize) return JournalRead::Damaged;
  bytes->assign(length, '\0');
  const bool read = length == 0 || (SeekFromStart(file, 0) == 0 && ReadBlock(file, &(*bytes)[0], length));
  return read ? JournalRead::Readable : JournalRead::Unreadable;
}

// Whether a separator starts at byte `at` of `name` (not the trail byte of a two-byte
// character).
bool IsSeparatorAt(const std::string& name, std::size_t at) {
  std::size_t i = 0;
  while (i < at && i < name.size()) i += CharacterLength(name.c_str() + i);
  return i == at && at < name.size() && (name[at] == '\\' || name[at] == '/');
}

// Whether every name of a journal read from the disk is one a patch could have given: the
// journal may have been planted by whoever can write into the target root, and its names are
// joined to the root, the backup folder and the work folder as they are. So they are held to
// the rules of a patch's names (safe_names.h), and `created` must end at a separator of the
// name, as the commit writes it.
bool NamesAreSafe(const Journal& journal) {
  if (!IsSafeBackupFolderName(journal.backupFolderName)) return false;
  for (const JournalEntry& e : journal.entries) {
    if (e.fileName.empty() || !IsSafeRelativeName(e.fileName)) return false;
    if ((e.flags & ~(kEntryHadTarget | kEntryStaged | kEntryUndo)) != 0) return false;
    // An undo never waits for the restart.
    if ((e.flags & kEntryUndo) != 0 && journal.state == JournalState::Deferred) return false;
    if (e.created != 0 && !IsSeparatorAt(e.fileName, e.created)) return false;
  }
  return true;
}

bool ParseBody(const std::string& bytes, std::uint32_t count, Journal* journal) {
  std::size_t at = kHeaderSize;
  auto take = [&](std::size_t n) { return bytes.size() - at >= n; };
  if (!take(2)) return false;
  const std::uint32_t backupLength = ReadLe16(bytes, at);
  at += 2;
  if (!take(backupLength)) return false;
  journal->backupFolderName = bytes.substr(at, backupLength);
  at += backupLength;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!take(6)) return false;
    JournalEntry e;
    // Only the kinds of file records have entries.
    const bool fileKind = RecordKindOf(static_cast<std::uint8_t>(bytes[at]), &e.kind) && IsFileRecord(e.kind);
    e.flags = static_cast<std::uint8_t>(bytes[at + 1]);
    e.created = ReadLe16(bytes, at + 2);
    const std::uint32_t nameLength = ReadLe16(bytes, at + 4);
    at += 6;
    if (!take(nameLength) || e.created > nameLength || !fileKind) return false;
    e.fileName = bytes.substr(at, nameLength);
    at += nameLength;
    journal->entries.push_back(e);
  }
  return at == bytes.size();
}

// Moves a backup back to its target and takes the backup folders it empties with it.
bool BringBack(const std::string& backup, const std::string& target, const std::string& targetRoot) {
  if (!MoveFileTo(backup.c_str(), target.c_str())) return false;
  RemoveEmptyParentsBelow(backup.c_str(), targetRoot);
  return true;
}

// Moves a committed file back to its staged path.
bool TakeBackToStaged(const std::string& target, const std::string& staged) {
  ForceFolders(staged.c_str());
  return MoveFileTo(target.c_str(), staged.c_str());
}

bool Known(PathKind kind) { return kind != PathKind::Unknown; }

enum class DeferredState { Waiting, Settled, Failed };

// A folder whose staged files were left for the moves scheduled for the restart. While any of
// those moves still waits, nothing may touch it. Once the start has been (none waits any
// more), a staged file still there is one whose move did not happen: where the start moved
// the target aside but not the new file in, the new file goes in now; where the target never
// moved, it stays as it is and the staged file goes with the folder (a run then updates it).
DeferredState SettleDeferred(const std::string& targetRoot, const std::string& workFolder, const Journal& journal) {
  std::vector<const JournalEntry*> left;
  for (const JournalEntry& e : journal.entries) {
    if ((e.flags & kEntryStaged) == 0) continue;
    const std::string staged = workFolder + "\\" + e.fileName;
    const PathKind atStaged = PathStatus(staged.c_str());
    if (!Known(atStaged)) return DeferredState::Failed;
    if (atStaged == PathKind::Absent) continue;
    if (MoveStillScheduled(staged.c_str())) return DeferredState::Waiting;
    left.push_back(&e);
  }
  for (const JournalEntry* e : left) {
    const std::string target = targetRoot + "\\" + e->fileName;
    const std::string staged = workFolder + "\\" + e->fileName;
    const PathKind atTarget = PathStatus(target.c_str());
    if (!Known(atTarget)) return DeferredState::Failed;
    if (atTarget != PathKind::Absent) continue;
    // The start makes no folders: a new file in a folder that the old version lacks finds
    // none there when the run did not make it, and goes in now.
    ForceFolders(target.c_str());
    if (!MoveFileTo(staged.c_str(), target.c_str())) return DeferredState::Failed;
  }
  return DeferredState::Settled;
}

}  // namespace

bool CreateJournal(const std::string& workFolder) {
  const std::string path = JournalPath(workFolder);
  const FileHandle file = CreateNewFile(path.c_str());
  if (file == 0) return false;
  std::string header(kMagic, sizeof kMagic);
  header.push_back(static_cast<char>(JournalState::Staging));
  header.push_back(Utf8Names() ? kNamesUtf8 : '\0');
  header.append(2, '\0');
  PutLe32(&header, 0);
  PutLe32(&header, 0);
  const bool written = WriteThrough(file, 0, header);
  CloseFile(file);
  return written;
}

bool WriteCommitEntries(const std::string& workFolder, const std::string& backupFolderName,
                        const std::vector<JournalEntry>& entries) {
  std::string body;
  PutLe16(&body, static_cast<std::uint16_t>(backupFolderName.size()));
  body += backupFolderName;
  for (const JournalEntry& e : entries) {
    body.push_back(static_cast<char>(KindByte(e.kind)));
    body.push_back(static_cast<char>(e.flags));
    PutLe16(&body, e.created);
    PutLe16(&body, static_cast<std::uint16_t>(e.fileName.size()));
    body += e.fileName;
  }
  std::string countAndCrc;
  PutLe32(&countAndCrc, static_cast<std::uint32_t>(entries.size()));
  PutLe32(&countAndCrc, CrcUpdate(kCrcRegisterStart, body.data(), body.size()));
  const std::string state(1, static_cast<char>(JournalState::Committing));

  const FileHandle file = OpenFileReadWrite(JournalPath(workFolder).c_str());
  if (file == 0) return false;
  // The entries, their count and CRC reach the disk before the state is written. While the
  // state reads Staging they are never read, so they need no order among themselves.
  const bool written = WriteAt(file, kHeaderSize, body) && WriteThrough(file, kCountOffset, countAndCrc) &&
                       WriteThrough(file, kStateOffset, state);
  CloseFile(file);
  return written;
}

bool SetJournalState(const std::string& workFolder, JournalState state) {
  const FileHandle file = OpenFileReadWrite(JournalPath(workFolder).c_str());
  if (file == 0) return false;
  const bool written = WriteThrough(file, kStateOffset, std::string(1, static_cast<char>(state)));
  CloseFile(file);
  return written;
}

JournalRead ReadJournal(const std::string& workFolder, Journal* journal) {
  *journal = Journal{};
  const std::string path = JournalPath(workFolder);
  const PathKind kind = PathStatus(path.c_str());
  if (kind == PathKind::Absent) return JournalRead::Missing;
  if (kind == PathKind::Unknown) return JournalRead::Unreadable;
  if (kind != PathKind::File) return JournalRead::Damaged;
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) return JournalRead::Unreadable;
  std::string bytes;
  const JournalRead read = ReadAll(file, &bytes);
  CloseFile(file);
  if (read != JournalRead::Readable) return read;
  // The header goes to the disk in one flushed write right after the file is made: a journal
  // shorter than it was cut short there, before anything was staged.
  if (bytes.size() < kHeaderSize) {
    if (bytes.compare(0, bytes.size(), kMagic, std::min<std::size_t>(bytes.size(), sizeof kMagic)) != 0)
      return JournalRead::Damaged;
    journal->state = JournalState::Staging;
    return JournalRead::Readable;
  }
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return JournalRead::Damaged;
  const std::uint8_t state = static_cast<std::uint8_t>(bytes[kStateOffset]);
  if (state > static_cast<std::uint8_t>(JournalState::Deferred)) return JournalRead::Damaged;
  journal->state = static_cast<JournalState>(state);
  // Entries may have been half appended while the state still read Staging: they mean nothing.
  if (journal->state == JournalState::Staging) return JournalRead::Readable;
  // Names of the other form would reach other files than the ones the run that wrote them
  // moved: such a journal is not this run's to settle.
  const char form = bytes[kStateOffset + 1];
  if ((form != '\0' && form != kNamesUtf8) || (form == kNamesUtf8) != Utf8Names()) return JournalRead::Damaged;
  const std::string body = bytes.substr(kHeaderSize);
  if (CrcUpdate(kCrcRegisterStart, body.data(), body.size()) != ReadLe32(bytes, kCountOffset + 4) ||
      !ParseBody(bytes, ReadLe32(bytes, kCountOffset), journal) || !NamesAreSafe(*journal))
    return JournalRead::Damaged;
  return JournalRead::Readable;
}

bool UndoEntry(const std::string& targetRoot, const std::string& backupFolderName,
               const std::string& workFolder, const JournalEntry& entry) {
  const std::string target = targetRoot + "\\" + entry.fileName;
  const bool undo = (entry.flags & kEntryUndo) != 0;
  const std::string inBackupFolder = BackupPathIn(targetRoot, backupFolderName, entry.fileName);
  const std::string inWorkFolder = workFolder + "\\" + entry.fileName;
  const std::string& backup = undo ? inWorkFolder : inBackupFolder;
  const std::string& staged = undo ? inBackupFolder : inWorkFolder;
  const bool hadTarget = (entry.flags & kEntryHadTarget) != 0;
  const bool movesStaged = BringsNewFile(entry.kind) && (entry.flags & kEntryStaged) != 0;
  const PathKind atTarget = PathStatus(target.c_str());
  if (!Known(atTarget)) return false;
  // A staged file still there never moved in, and a target still there never moved aside:
  // nothing of the entry was done, whatever the backup path's status says (it may be one the
  // system cannot even ask for, as when that path is too long).
  PathKind atStaged = PathKind::Absent;
  if (movesStaged) {
    atStaged = PathStatus(staged.c_str());
    if (!Known(atStaged)) return false;
    if (atStaged == PathKind::File && !(hadTarget && atTarget == PathKind::Absent)) return true;
  }
  const PathKind atBackup = PathStatus(backup.c_str());
  if (!Known(atBackup)) return false;

  // The target went to the backup folder and nothing came in its place: it comes back.
  const bool onlyMovedAside = hadTarget && atTarget == PathKind::Absent && atBackup == PathKind::File;
  if (!movesStaged || atStaged == PathKind::File) {
    // An undo's taking out of an added file removed the folders the run made for it: they
    // come back with it.
    if (onlyMovedAside && undo && entry.created > 0) ForceFolders(target.c_str());
    return !onlyMovedAside || BringBack(backup, target, targetRoot);
  }
  if (atTarget != PathKind::File) return true;  // nothing moved in
  if (!hadTarget) {
    // Added where no file stood: it goes, and the folders made for it (those below the
    // outermost one's parent).
    if (!TakeBackToStaged(target, staged)) return false;
    if (entry.created > 0)
      RemoveEmptyParentsBelow(target.c_str(),
                              ParentFolder(targetRoot + "\\" + entry.fileName.substr(0, entry.created)));
    return true;
  }
  // The old version is nowhere to be had (the backup folder no longer holds it): the new one
  // stays rather than leave no file at all.
  if (atBackup != PathKind::File) return true;
  if (!TakeBackToStaged(target, staged)) return false;
  if (BringBack(backup, target, targetRoot)) return true;
  MoveFileTo(staged.c_str(), target.c_str());
  return false;
}

bool UndoJournal(const std::string& targetRoot, const std::string& workFolder, const Journal& journal) {
  bool undone = true;
  for (auto e = journal.entries.rbegin(); e != journal.entries.rend(); ++e)
    undone = UndoEntry(targetRoot, journal.backupFolderName, workFolder, *e) && undone;
  // Left half undone, the journal stays Committing, for the next run to finish.
  return undone && SetJournalState(workFolder, JournalState::Settled);
}

bool RemoveWorkFolderTree(const std::string& workFolder) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(workFolder.c_str(), &entries)) return PathStatus(workFolder.c_str()) == PathKind::Absent;
  bool removed = true;
  bool hasJournal = false;
  for (const FolderEntry& e : entries) {
    const std::string path = workFolder + "\\" + e.name;
    if (e.isFolder) {
      removed = RemoveWorkFolderTree(path) && removed;
    } else if (FoldedPath(e.name) == kJournalName) {
      hasJournal = true;
    } else if (!ForceDeleteFile(path.c_str()) && !(e.isLink && RemoveFolder(path.c_str()))) {
      removed = false;
    }
  }
  if (hasJournal && removed) removed = ForceDeleteFile(JournalPath(workFolder).c_str());
  return RemoveFolder(workFolder.c_str()) && removed;
}

namespace {

// Says which folder an administrator may look at, and why the run did not take it.
void DiagnoseLeftAlone(const std::string& folder, const std::string& why) {
  if (DiagnosticsWanted())
    Diagnose(folder + " " + why + ": the run leaves it as it is and works in a folder of its own; an "
             "administrator may remove it");
}

// Lists the work folders that earlier runs may have left in a target root, in number order;
// what lies at a work folder's name but is no folder is named in a diagnostic and left alone.
// Returns 0, or 8 when what lies at a name cannot be told.
MessageNumber FindWorkFolders(const std::string& targetRoot, std::vector<std::string>* folders) {
  // Work folders are numbered from 0 by the first free number; a run makes at most one a
  // group, so what earlier runs left lies among the first numbers, gaps included.
  constexpr unsigned kSearched = 64;
  const WorkFolderStatus status(targetRoot);
  for (unsigned long n = 0;; ++n) {
    // A run makes its work folders as folders: a link of that name is someone else's, and
    // what it leads to (perhaps outside the root) is never read as a journal.
    const bool link = status.ListedAsLink(n);
    const PathKind kind = link ? PathKind::File : status.Of(n);
    if (kind == PathKind::Unknown) {
      if (DiagnosticsWanted())
        Diagnose("what lies at " + WorkFolderPath(targetRoot, n) + " cannot be told: it may be an earlier run's "
                 "work folder, which this run cannot settle");
      return kResultEarlierRunUnsettled;
    }
    if (kind == PathKind::Folder)
      folders->push_back(WorkFolderPath(targetRoot, n));
    else if (kind == PathKind::File)
      DiagnoseLeftAlone(WorkFolderPath(targetRoot, n), link ? "is a link, not a work folder" : "is a file, not a work folder");
    else if (n >= kSearched)
      return 0;
  }
}

// Settles one work folder an earlier run left (RecoverWorkFolders tells how). Returns 0, or
// kResultEarlierRunUnsettled when it must stay for a later run.
MessageNumber SettleWorkFolder(const std::string& targetRoot, const std::string& folder, bool* waitingForRestart) {
  // A journal that reads as sound still says only what its writer wanted: one that someone
  // with fewer rights than this run planted, names and CRC in order, would have the run
  // move an installed file into the folder (and delete it with it) and the planter's file
  // into its place. A run makes its folder and journal as this account; others stay.
  const std::string journalPath = folder + "\\" + kJournalName;
  const PathKind atJournal = PathStatus(journalPath.c_str());  // Unknown: read below, and stops the run
  if (!OwnedByThisAccount(folder.c_str()) ||
      (atJournal == PathKind::File && !OwnedByThisAccount(journalPath.c_str()))) {
    DiagnoseLeftAlone(folder, "was not made by this account (another user may have put it there)");
    return 0;
  }
  Journal journal;
  switch (ReadJournal(folder, &journal)) {
    case JournalRead::Missing:
      // Only an empty one goes: another program's stays.
      if (!RemoveFolder(folder.c_str())) DiagnoseLeftAlone(folder, "holds no journal of this program's");
      return 0;
    case JournalRead::Damaged:
      // Nothing it says can be trusted, and it may have been planted to move files in or out
      // of the root: it is not settled, and blocks no run.
      DiagnoseLeftAlone(folder, std::string("holds a ") + kJournalName + " that is damaged or not this program's");
      return 0;
    case JournalRead::Unreadable:
      if (DiagnosticsWanted())
        Diagnose("the journal of " + folder + " cannot be read: it may tell of an interrupted run that only it "
                 "can undo, so the run stops");
      return kResultEarlierRunUnsettled;
    case JournalRead::Readable:
      break;
  }
  if (journal.state == JournalState::Deferred) {
    const DeferredState state = SettleDeferred(targetRoot, folder, journal);
    if (state == DeferredState::Waiting) *waitingForRestart = true;
    if (state == DeferredState::Failed) return kResultEarlierRunUnsettled;
    if (state != DeferredState::Settled) return 0;
  } else if (journal.state == JournalState::Committing && !UndoJournal(targetRoot, folder, journal)) {
    return kResultEarlierRunUnsettled;
  }
  return RemoveWorkFolderTree(folder) ? 0 : kResultEarlierRunUnsettled;
}

}  // namespace

MessageNumber RecoverWorkFolders(const std::string& targetRoot, bool* waitingForRestart) {
  std::vector<std::string> folders;
  MessageNumber result = FindWorkFolders(targetRoot, &folders);
  if (result != 0) return result;
  // The later folders belong to the later groups: undone first, as the commit went.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    const MessageNumber r = SettleWorkFolder(targetRoot, *folder, waitingForRestart);
    if (r != 0 && result == 0) result = r;
  }
  return result;
}
