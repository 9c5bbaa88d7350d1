// Moves deferred to the next system start, on Linux. Nothing here restarts anything: the
// posix layer writes each move that ScheduleDelayedMove is given into a pending-moves file,
// and CompletePendingMoves carries them out later, standing in for the restart.
//
// The pending-moves file is text, one move per line, in the order of the calls:
//
//   # velumor pending moves: SOURCE<TAB>DESTINATION per line, carried out in order
//   /srv/app/a.dll<TAB>/srv/app/BACKUP/a.dll
//   /srv/app/PATCH0.TMP/a.dll<TAB>/srv/app/a.dll
//
// Both paths are absolute Linux paths (relative ones are taken against the current folder
// when the move is scheduled, '\' turned into '/' as everywhere in this layer). The bytes '%',
// TAB, CR, LF and the other control bytes below 0x20 are written as %XX (two upper-case hex
// digits); every other byte, Big5 included, stands for itself. Lines starting with '#' and
// empty lines are comments. A move is appended by writing the whole new file beside the old
// one and renaming it over it, so a reader never sees half a file.
//
// The posix layer also stands in for the 9x family's calls, for tests: GetVersion's value can
// be set, path components can be given short names, and profile entries are written into the
// profile file in the Windows folder (SetWindowsFolderPath).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where ScheduleDelayedMove writes. Empty (the default): moves cannot be recorded and
// ScheduleDelayedMove returns false.
void SetPendingMovesPath(const std::string& path);
const std::string& PendingMovesPath();

// Moves that ScheduleDelayedMove could not record since the start or ClearUnrecordedMoves,
// and why the last of them was not (the file and the reason). The engine takes such a move
// as simply missing at the next start, as it does with the system's own call; velumor-apply
// reads this so that it reports the failure instead of ending as if the moves were scheduled.
std::uint32_t UnrecordedMoveCount();
const std::string& UnrecordedMoveReason();
void ClearUnrecordedMoves();

struct PendingMove {
  std::string from;
  std::string to;
};

// The moves the pending-moves file holds, in order. A missing file holds none. False when the
// file cannot be read or has a line that is not understood.
bool ReadPendingMoves(const std::string& path, std::vector<PendingMove>* moves);

struct PendingMoveOutcome {
  PendingMove move;
  bool moved = false;
  std::string reason;  // why it did not move (empty when it did)
};

// Carries out every move of the file in order, as the NT family does at its start: a move
// never replaces what lies at its destination and creates no folder; a move that fails is
// reported and the next one is tried. Then the file is removed, failed entries included. A
// missing file is no moves and true. False (and nothing moved) when the file cannot be read or
// is not understood, with the reason in `error`; false also when it cannot be removed after
// the moves.
bool CompletePendingMoves(const std::string& path, std::vector<PendingMoveOutcome>* outcomes,
                          std::string* error);

// What SystemVersion (GetVersion) returns; the NT family's value by default.
constexpr std::uint32_t kPosixNtFamilyVersion = 0x1DB10106u;   // 6.1, build 7601
constexpr std::uint32_t kPosixNineXFamilyVersion = 0xC0000A04u;  // 4.10, high bit set
void SetSystemVersion(std::uint32_t version);

// Linux file systems have no short names: a path component is its own short name (as on a
// Windows volume without 8.3 names) unless it was given one here. ShortPathName replaces every
// component that has one, compared case-insensitively in ASCII; and, as on Windows, a path
// that names a short name where its long one lies reaches the long one (LongNameOf tells it).
// Clear with an empty map.
void SetShortNames(const std::vector<std::pair<std::string, std::string>>& longToShort);
const std::vector<std::pair<std::string, std::string>>& ShortNames();
