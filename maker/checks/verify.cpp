#include "maker/checks/verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "container/container.h"
#include "engine/apply_run.h"
#include "engine/location_records.h"
#include "engine/script_reader.h"
#include "engine/target_roots.h"
#include "format/script_layout.h"
#include "maker/cli/interrupt.h"
#include "maker/planning/folder_patch.h"
#include "maker/planning/input_files.h"
#include "maker/planning/script_text.h"
#include "maker/writers/container_writer.h"
#include "messages/front_end.h"
#include "messages/message_text.h"
#include "messages/progress_log.h"
#include "platform/name_folding.h"
#include "platform/platform.h"
#include "platform/stand_ins.h"
#include "platform/tool_platform.h"
#include "platform/utf8_text.h"
#include "staging/commit.h"
#include "staging/work_folder.h"
#include "state/engine_state.h"

namespace fs = std::filesystem;

namespace {

// A private folder in the temporary folder ($TMPDIR or /tmp; %TEMP% on Windows) for the patch
// file and the copies; removed with everything in it when the check ends, whichever way it ends.
class ScratchTree {
 public:
  ScratchTree() = default;
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;
  ~ScratchTree() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  bool Create(std::string* error) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
      *error = "cannot find the temporary folder for the verification: " + ec.message();
      return false;
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string leaf = "velumor-verify-";
      for (int i = 0; i < 6; ++i) leaf += letters[pick() % (sizeof letters - 1)];
      const fs::path candidate = base / leaf;
      const std::string path = Utf8Path(candidate);
      // Registered before it exists, so that an interrupt never leaves it behind.
      guard_.emplace(path);
      if (!fs::create_directory(candidate, ec)) {
        guard_.reset();
        if (!ec) continue;  // taken: another name
        *error = "cannot create a temporary folder for the verification in " + Utf8Path(base) + ": " + ec.message();
        return false;
      }
      // The copies are the user's files: for the user alone, as a private temporary folder.
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      root_ = candidate;
      HoldForTest("verify");
      return true;
    }
    *error = "cannot create a temporary folder for the verification in " + Utf8Path(base);
    return false;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::optional<RemovedOnInterrupt> guard_;
};

// The runs' progress log is not shown; a front end that takes every line and answers no.
void Ignore() {}
void IgnoreLine(const std::string&) {}
void IgnoreIndex(int) {}
void IgnoreRedraw(bool) {}
bool AnswerNo(const std::string&, const std::string&) { return false; }
void IgnoreText(WindowHandle, const std::string&) {}
std::string NoText(WindowHandle, int) { return std::string(); }

// Puts a front end in place for the check and the one before back afterwards.
class QuietFrontEnd {
 public:
  QuietFrontEnd() : before_(ActiveFrontEnd()) {
    InstallFrontEnd(FrontEnd{Ignore, IgnoreLine, Ignore, IgnoreIndex, IgnoreRedraw, AnswerNo,
                             Ignore, IgnoreText, NoText});
  }
  QuietFrontEnd(const QuietFrontEnd&) = delete;
  QuietFrontEnd& operator=(const QuietFrontEnd&) = delete;
  ~QuietFrontEnd() {
    if (before_.appendLine != nullptr) InstallFrontEnd(before_);
  }

 private:
  FrontEnd before_;
};

// The first record whose handler failed, while CurrentRecord still is that record.
struct Failure {
  MessageNumber number = 0;
  int group = -1;
  std::string fileName;  // as the script holds it (Big5)
  std::string text;      // the message the log shows, Big5
} failure;

RecordHandler wrappedHandler = nullptr;

MessageNumber RecordingHandler(int group, RecordKind kind) {
  const MessageNumber r = wrappedHandler(group, kind);
  if (r != 0 && failure.number == 0) failure = Failure{r, group, CurrentRecord.fileName, GetMessageText(r)};
  return r;
}

MessageNumber Pass(RecordHandler handler, bool stopOnError) {
  wrappedHandler = handler;
  return ForEachGroup(RecordingHandler, stopOnError);
}

// The engine's pass sequence over roots that are already in Groups, watched by Pass. Registry
// blocks are left out: their condition values and keys live in the user's registry, which a
// maker has no copy of (the engine's registry pass is proven by its own tests). The paths are
// those of the copies, not the user's, so they are neither measured nor checked for links.
// Nothing can be in use in private copies, so a commit that gives 7 is a failure here like
// any other.
MessageNumber RunPassesOnCopies() {
  PassSequence onCopies;
  onCopies.runPass = Pass;
  onCopies.checkTargetPaths = false;
  onCopies.registryPass = false;
  onCopies.deferFilesInUse = false;
  onCopies.writeRunRecord = false;
  return RunPassSequence(onCopies);
}

// Reads the location records and finds where every group body starts, as the run does, but
// resolves no root: the check puts its copies there instead.
// `roots` gets each group's RootIdentity: groups alike in it share one root at the user's end.
MessageNumber FindGroupsWithoutRoots(std::vector<std::string>* roots) {
  roots->clear();
  auto note = [roots](int g, const LocationRecord& record) -> MessageNumber {
    ScriptLocation location;
    location.kind = record.kind;
    location.rootKey = record.rootKey;
    location.subKey = record.subKey;
    location.valueName = record.valueName;
    // A location of another kind keeps the root the group before it had.
    const bool known = record.kind == kGivenFolder || record.kind == kRegistryPath || record.kind == kWindowsFolder ||
                       record.kind == kSystemFolder;
    roots->push_back(known || roots->empty() ? RootIdentity(location) : roots->back());
    Groups.lastGroup = g;
    return 0;
  };
  const MessageNumber r = WalkLocationRecords(note);
  return r != 0 ? r : FindGroupBodies();
}

std::string Utf8Of(const std::string& big5) {
  std::string utf8;
  if (ShownTextOf(big5, &utf8)) return utf8;
  return big5;
}

// The name a verification copy holds a version folder's file under: Big5 with '\'
// separators, as the script names it. Unlike the maker's checked ScriptName this never fails:
// the maker has refused names that Big5 cannot hold before it gets here, and such a name is
// kept as it is.
std::string CopyName(const std::string& relative) {
  std::string name = relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  std::string big5;
  return ScriptTextOf(name, &big5) ? big5 : name;
}

// The engine takes names in the ANSI code page (on the posix layer as bytes), and the script's
// names are Big5; so a copy holds every file under the name the engine gives its Big5 name, as
// an installation under code page 950 would (PathOfEngineName).
// Files are found by the key Windows finds them under (FoldedPath of the Big5 name), since on
// Windows, and in the case-folding mode the check runs the engine in, a name reaches the file
// whatever the letter case of either.
struct ListedFile {
  std::string name;  // script name, as spelled on disk
  fs::path path;
};
using FileMap = std::map<std::string, ListedFile>;  // key -> file

// Lists every regular file below `root`; `onDiskInBig5` when the names on disk already are
// script names (a copy), else they are UTF-8.
bool ListTree(const fs::path& root, bool onDiskInBig5, FileMap* files, std::string* error) {
  std::vector<std::string> relatives;
  if (!ListRegularFiles(Utf8Path(root), &relatives, error)) return false;
  for (const std::string& relative : relatives) {
    std::string name;
    if (onDiskInBig5) {
      if (!EngineNameOf(NativePath(relative), &name)) name = relative;
      std::replace(name.begin(), name.end(), '/', '\\');
    } else {
      name = CopyName(relative);
    }
    (*files)[FoldedPath(name)] = ListedFile{name, (root / NativePath(relative)).make_preferred()};
  }
  return true;
}

// The path on disk of a '\' separated name: separators are the '\' bytes that are not the
// trail byte of a double-byte character.
fs::path OnDisk(const fs::path& root, const std::string& name) {
  std::string native;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      native += name[i];
      native += name[++i];
    } else {
      native += c == '\\' ? '/' : name[i];
    }
  }
  return root / PathOfEngineName(native);
}

// The folder `to` as it is filled, one group after another where groups share it: what is in
// it by key (files and folders), as spelled on disk.
using CopyContents = std::map<std::string, std::string>;

// Copies the regular files of `from` into `to` under their script names, into the folders
// already there that fold alike (as Windows would find them). `take(key)` says whether a file
// already there under a name that folds alike gives way to this one; otherwise it stays.
bool CopyInto(const fs::path& from, const fs::path& to, CopyContents* present,
              const std::function<bool(const std::string&)>& take, std::string* error) {
  std::vector<std::string> relatives;
  if (!ListRegularFiles(Utf8Path(from), &relatives, error)) return false;
  std::error_code ec;
  fs::create_directories(to, ec);
  for (const std::string& relative : relatives) {
    if (ec) break;
    const std::string name = CopyName(relative);
    // Each folder on the way as the copy already spells it, or as this name does.
    std::string spelled;
    for (std::size_t i = 0, start = 0; i <= name.size(); ++i) {
      if (i < name.size() && IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
        ++i;
        continue;
      }
      if (i < name.size() && name[i] != '\\') continue;
      const std::string component = name.substr(start, i - start);
      const std::string asGiven = spelled.empty() ? component : spelled + "\\" + component;
      const std::string key = FoldedPath(asGiven);
      const auto found = present->find(key);
      if (i == name.size()) {
        if (found != present->end()) {
          if (!take(key)) break;
          fs::remove(OnDisk(to, found->second), ec);
          if (ec) break;
          present->erase(found);
        }
        fs::create_directories(OnDisk(to, asGiven).parent_path(), ec);
        if (!ec) fs::copy_file((from / NativePath(relative)).make_preferred(), OnDisk(to, asGiven), ec);
        (*present)[key] = asGiven;
        break;
      }
      spelled = found != present->end() ? found->second : asGiven;
      (*present)[key] = spelled;
      start = i + 1;
    }
    if (ec) break;
  }
  if (ec) {
    *error = "cannot copy " + Utf8Path(from) + " for the verification: " + ec.message();
    return false;
  }
  return true;
}

bool ReadAll(const fs::path& path, std::string* bytes) {
  ReadProblem ignored;
  return ReadWholeFile(Utf8Path(path), 0xFFFFFFFFu, bytes, &ignored);
}

// The keys of UTF-8 names (relative, '\\' separated).
std::set<std::string> KeysOf(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& n : names) {
    std::string big5;
    out.insert(FoldedPath(ScriptTextOf(n, &big5) ? big5 : n));
  }
  return out;
}

// Compares a group's result with its new folder; `source` is what the copy was made from.
// Names are compared as Windows compares them, bytes exactly: the engine gives a file it
// replaces the record's spelling (the new version's), but a folder on its way and a file
// that needs no change keep the spelling they have at the user's end. `othersClaims` are the
// keys of files that other groups on the same root have records for, when there are such
// groups: this group's result is then its own files only. Returns the problem, empty when
// there is none.
std::string CompareWithNew(const fs::path& result, const fs::path& source, const VerifyGroup& group,
                           const std::string& backupFolderName, const std::string& workFolder,
                           const std::set<std::string>* othersClaims) {
  std::string error;
  FileMap inNew, inResult, inSource;
  if (!ListTree(NativePath(group.newFolder), false, &inNew, &error) || !ListTree(result, true, &inResult, &error) ||
      !ListTree(source, false, &inSource, &error))
    return error;

  std::set<std::string> names;
  if (!group.files.empty()) {
    names = KeysOf(group.files);
  } else if (othersClaims != nullptr) {
    for (const auto& n : inNew) names.insert(n.first);
    for (const auto& n : inSource) names.insert(n.first);
    for (const std::string& key : *othersClaims) names.erase(key);
  } else {
    const std::string backupPrefix = FoldedPath(backupFolderName) + "\\";
    for (const auto& n : inNew) names.insert(n.first);
    for (const auto& n : inResult)
      if (n.first.compare(0, backupPrefix.size(), backupPrefix) != 0) names.insert(n.first);
  }
  const std::set<std::string> optional = KeysOf(group.optionalFiles);

  for (const std::string& key : names) {
    const auto wanted = inNew.find(key), there = inResult.find(key);
    const std::string name = wanted != inNew.end() ? wanted->second.name : there != inResult.end() ? there->second.name : key;
    if (wanted != inNew.end() && there == inResult.end()) {
      if (optional.count(key) != 0 && inSource.count(key) == 0) continue;
      return Utf8Of(name) + " is missing";
    }
    if (wanted == inNew.end() && there != inResult.end())
      return Utf8Of(there->second.name) + " is still there, though the new version has no such file";
    if (wanted == inNew.end()) continue;
    std::string expected, got;
    if (!ReadAll(wanted->second.path, &expected) || !ReadAll(there->second.path, &got))
      return "cannot read " + Utf8Of(name) + " to compare it";
    if (expected != got)
      return Utf8Of(name) + " differs from the new version's (" + std::to_string(got.size()) +
             " bytes where the new file has " + std::to_string(expected.size()) + ")";
  }
  if (!workFolder.empty()) {
    std::error_code ignored;
    const std::size_t cut = workFolder.find_last_of('\\');
    const std::string leaf = cut == std::string::npos ? workFolder : workFolder.substr(cut + 1);
    if (fs::exists(result / leaf, ignored))
      return "the work folder " + leaf + " is left behind";
  }
  return std::string();
}

// "the old version DIR" or "the new version DIR", and the group when there are several.
std::string Describe(const std::vector<VerifyGroup>& groups, std::size_t g, std::size_t round) {
  const VerifyGroup& group = groups[g];
  std::string text = round < group.oldFolders.size()
                         ? "the old version " + group.oldFolders[round] + " (old version " +
                               std::to_string(round + 1) + " of " +
                               std::to_string(group.oldFolders.size()) + ")"
                         : "the new version " + group.newFolder + " (which must come out unchanged)";
  if (groups.size() > 1) text = "location group " + std::to_string(g + 1) + ", " + text;
  return text;
}

// Turns the case-folding mode on for the check, and back as it was afterwards (on Windows the
// file system folds letter case itself, and the mode is always on).
class CaseFoldingOn {
 public:
  CaseFoldingOn() : before_(CaseFolding()) { SetCaseFolding(true); }
  ~CaseFoldingOn() { SetCaseFolding(before_); }
  CaseFoldingOn(const CaseFoldingOn&) = delete;
  CaseFoldingOn& operator=(const CaseFoldingOn&) = delete;

 private:
  bool before_;
};

// The span of the engine's run on a round's copies, which nothing else changes meanwhile: the
// case-folding mode keeps the names of the folders it lists (a run over many files of one
// folder would list it again and again; on Windows nothing is kept).
class RunOnCopies {
 public:
  RunOnCopies() { StartKeepingFolderNames(); }
  ~RunOnCopies() { StopKeepingFolderNames(); }
  RunOnCopies(const RunOnCopies&) = delete;
  RunOnCopies& operator=(const RunOnCopies&) = delete;
};

// A stand-in program file with `container` appended, opened with the applier's container
// reader; closed again, and the engine's tables cleared, when this goes.
class OpenedPatch {
 public:
  OpenedPatch() = default;
  OpenedPatch(const OpenedPatch&) = delete;
  OpenedPatch& operator=(const OpenedPatch&) = delete;
  ~OpenedPatch() {
    ClosePatchContainer();
    ResetEngineState();
  }

  bool Open(const ScratchTree& scratch, const std::vector<std::uint8_t>& container, std::string* error) {
    const fs::path patchPath = scratch.root() / "patch.exe";
    {
      std::ofstream out(patchPath, std::ios::binary);
      out << "MZ";
      out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
      if (!out.flush()) {
        *error = "cannot write " + Utf8Path(patchPath) + " for the verification";
        return false;
      }
    }
    std::string enginePath;
    if (!EnginePathOf(patchPath, &enginePath) || enginePath.size() >= kPathCapacity) {
      *error = "the temporary folder's path is too long for the verification, or has characters that the "
               "system's code page cannot hold: " + Utf8Path(patchPath);
      return false;
    }
    ClosePatchContainer();
    std::strcpy(ProgramPath, enginePath.c_str());
    const MessageNumber r = OpenPatchContainer();
    if (r != 0) {
      *error = "verification: the patch container cannot be opened (message " + std::to_string(r) + ")";
      return false;
    }
    return true;
  }
};

}  // namespace

bool VerifyContainer(const std::vector<std::uint8_t>& container, const std::string& script,
                     std::string* error) {
  ScratchTree scratch;
  if (!scratch.Create(error)) return false;
  QuietFrontEnd quiet;
  OpenedPatch opened;
  if (!opened.Open(scratch, container, error)) return false;
  const std::uint32_t length = FileLength(Container.workingFile) - Container.scriptStart;
  std::string extracted(length, '\0');
  SeekFromStart(Container.workingFile, Container.scriptStart);
  if (length > 0 && !ReadBlock(Container.workingFile, &extracted[0], length)) {
    *error = "verification: the patch script cannot be read back from the container";
    return false;
  }
  if (extracted != script) {
    std::size_t at = 0;
    while (at < extracted.size() && at < script.size() && extracted[at] == script[at]) ++at;
    *error = "verification failed: the container gives back " + std::to_string(extracted.size()) +
             " bytes of script for " + std::to_string(script.size()) + ", differing from byte " +
             std::to_string(at) + " on";
    return false;
  }
  return true;
}

namespace {

// The patch's groups as the run finds them, with what the check needs of each: the identity
// of its root (groups alike in it share one folder) and its backup folder name.
struct PatchGroups {
  GroupTables found;
  std::vector<std::string> roots;
  std::vector<std::string> backupNames;
};

bool ReadPatchGroups(std::size_t folderGroups, PatchGroups* patch, std::string* error) {
  const MessageNumber r = FindGroupsWithoutRoots(&patch->roots);
  if (r != 0) {
    *error = "verification: the patch's location records cannot be read (message " + std::to_string(r) + ")";
    return false;
  }
  if (static_cast<std::size_t>(Groups.lastGroup) + 1 != folderGroups) {
    *error = "verification: the patch has " + std::to_string(Groups.lastGroup + 1) +
             " location groups, but folders for " + std::to_string(folderGroups) + " were given";
    return false;
  }
  patch->found = Groups;
  patch->backupNames.assign(folderGroups, std::string());
  for (std::size_t g = 0; g < folderGroups; ++g) {
    SeekFromStart(Container.workingFile, patch->found.groupStart[g]);
    ReadScriptString(&patch->backupNames[g]);
  }
  return true;
}

// One round's folders: each group's source (its old version of the round, or the new one) and
// the copy the run works on.
struct RoundFolders {
  std::vector<fs::path> sources, copies;
  std::vector<bool> shared;  // the group's root is another group's too
};

// Groups on one root get one copy, as they get one folder at the user's end: the first
// group's copy, filled with each group's source in script order. A file that a group has a
// record for is its source's; of others, the first group's that has one.
bool MakeRoundCopies(const std::vector<VerifyGroup>& groups, const PatchGroups& patch, const ScratchTree& scratch,
                     std::size_t round, RoundFolders* folders, std::string* error) {
  const std::size_t n = groups.size();
  folders->sources.assign(n, fs::path());
  folders->copies.assign(n, fs::path());
  folders->shared.assign(n, false);
  std::vector<std::size_t> firstOnRoot(n);
  std::map<std::size_t, CopyContents> filled;  // by the first group on the root
  for (std::size_t g = 0; g < n; ++g) {
    folders->sources[g] = NativePath(round < groups[g].oldFolders.size() ? groups[g].oldFolders[round] : groups[g].newFolder);
    firstOnRoot[g] = g;
    for (std::size_t h = 0; h < g && firstOnRoot[g] == g; ++h)
      if (patch.roots[h] == patch.roots[g]) firstOnRoot[g] = h;
    folders->shared[g] = std::count(patch.roots.begin(), patch.roots.end(), patch.roots[g]) > 1;
    folders->copies[g] = scratch.root() / ("round" + std::to_string(round) + "-group" + std::to_string(firstOnRoot[g]));
    if (!CopyInto(folders->sources[g], folders->copies[g], &filled[firstOnRoot[g]],
                  [](const std::string&) { return false; }, error))
      return false;
    if (!EnginePathOf(folders->copies[g], &Groups.targetRoot[g])) {
      *error = "the temporary folder's path has characters that the system's code page cannot hold: " +
               Utf8Path(folders->copies[g]);
      return false;
    }
  }
  for (std::size_t g = 0; g < n; ++g) {
    if (!folders->shared[g] || groups[g].files.empty()) continue;
    const std::set<std::string> own = KeysOf(groups[g].files);
    if (!CopyInto(folders->sources[g], folders->copies[g], &filled[firstOnRoot[g]],
                  [&](const std::string& key) { return own.count(key) != 0; }, error))
      return false;
  }
  return true;
}

// Why the round's run failed with `r`, naming the folder and the file.
std::string RunFailure(const std::vector<VerifyGroup>& groups, std::size_t round, MessageNumber r) {
  std::size_t g = 0;
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (CurrentTargetRoot == Groups.targetRoot[i]) g = i;
  if (failure.group >= 0) g = static_cast<std::size_t>(failure.group);
  std::string message = failure.number != 0 ? failure.text : GetMessageText(r);
  std::replace(message.begin(), message.end(), '\r', ' ');
  std::string text = "verification failed: applying the patch to " + Describe(groups, g, round) +
                     (failure.number != 0 ? " fails at " + Utf8Of(failure.fileName) : std::string(" fails")) +
                     " with message " + std::to_string(r) + " (" + Utf8Of(message) + ")";
  const unsigned codePage = AnsiCodePage();
  if (codePage != 950)
    text += "; the check reaches files through this system's code page for non-Unicode programs, " +
            std::to_string(codePage) + ", where a Big5 name may not be the same name: make the patch on a system " +
            "set to code page 950 (Chinese, Traditional) or on Linux";
  return text;
}

// Compares every group's copy with its new folder after the round's run.
bool CheckRoundResults(const std::vector<VerifyGroup>& groups, const PatchGroups& patch, const RoundFolders& folders,
                       std::size_t round, std::string* error) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::set<std::string> othersClaims;
    for (std::size_t h = 0; h < groups.size(); ++h)
      if (h != g && patch.roots[h] == patch.roots[g])
        for (const std::string& key : KeysOf(groups[h].files)) othersClaims.insert(key);
    const std::string problem = CompareWithNew(folders.copies[g], folders.sources[g], groups[g], patch.backupNames[g],
                                               WorkFolders[g].path, folders.shared[g] ? &othersClaims : nullptr);
    if (!problem.empty()) {
      *error = "verification failed: after applying the patch to " + Describe(groups, g, round) + ", " + problem;
      return false;
    }
  }
  return true;
}

// The applier reads the script from a container at the end of its program file; a stored
// body (no deflating) is the same script.
bool BuildVerifiedContainer(const std::string& script, std::uint32_t features, std::vector<std::uint8_t>* container,
                            std::string* error) {
  ContainerContents contents;
  contents.script = script;
  contents.codec = BodyCodec::kStored;
  contents.features = features;
  return BuildContainer(contents, container, error);
}

}  // namespace

bool VerifyPatch(const std::string& script, const std::vector<VerifyGroup>& groups,
                 std::string* error, std::uint32_t deltaFeatures) {
  if (groups.empty()) {
    *error = "verification: no folders to verify the patch with";
    return false;
  }
  ScratchTree scratch;
  if (!scratch.Create(error)) return false;

  // The engine reads the names in the form the maker chose, and closing the patch afterwards
  // must not change the maker's choice.
  const bool utf8 = Utf8Names();
  struct FormKept {
    bool utf8;
    ~FormKept() { SetUtf8Names(utf8); }
  } formKept{utf8};
  std::vector<std::uint8_t> container;
  if (!BuildVerifiedContainer(script, deltaFeatures | (utf8 ? kFeatureUtf8Texts : 0), &container, error))
    return false;
  QuietFrontEnd quiet;
  OpenedPatch opened;
  if (!opened.Open(scratch, container, error)) return false;
  // The engine holds the patch file open from here on (on Windows it cannot be deleted then).
  HoldForTest("verify-open");
  ResetEngineState();
  // The engine meets names as it meets them on Windows: letter case folded.
  const CaseFoldingOn folding;
  PatchGroups patch;
  if (!ReadPatchGroups(groups.size(), &patch, error)) return false;

  // Round k puts every group's k-th old version in place (its new version once it has no more),
  // so each old version is applied once; the last round has only new versions.
  std::size_t rounds = 0;
  for (const VerifyGroup& group : groups) rounds = std::max(rounds, group.oldFolders.size());
  ++rounds;
  for (std::size_t round = 0; round < rounds; ++round) {
    ResetEngineState();
    Groups = patch.found;
    RoundFolders folders;
    if (!MakeRoundCopies(groups, patch, scratch, round, &folders, error)) return false;
    failure = Failure{};
    MessageNumber r;
    {
      const RunOnCopies span;
      r = RunPassesOnCopies();
    }
    if (r != 0) {
      *error = RunFailure(groups, round, r);
      return false;
    }
    if (!CheckRoundResults(groups, patch, folders, round, error)) return false;
    std::error_code ignored;
    for (const fs::path& copy : folders.copies) fs::remove_all(copy, ignored);
  }
  return true;
}
