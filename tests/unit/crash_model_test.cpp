// What a crash leaves of the posix layer's changes (crash_model.h), and what the layer makes
// durable itself: a move is on the disk when MoveFileTo returns, and a folder CreateFolder
// made is there with what was flushed into it.
#include <filesystem>
#include <functional>

#include "platform/platform.h"
#include "platform/posix/crash_model.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Files as path -> contents, folders as "path/" -> "".
Tree ReadWithFolders(const std::string& root) {
  Tree tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    // The generic form has forward slashes, so names in sub-folders match keys such as "sub/a.txt"
    // in the cases below.
    const std::string name = fs::relative(e.path(), root).generic_string();
    // The trailing slash makes an empty folder show up in the comparison and keeps it distinct
    // from an empty file of the same name.
    if (e.is_directory())
      tree[name + "/"] = "";
    else
      tree[name] = ReadFile(e.path().string());
  }
  return tree;
}

// The chain stops at the first step that fails, so true means the bytes were written at `offset`
// and, if asked for, flushed.
bool WriteAt(const std::string& path, std::uint32_t offset, const std::string& bytes, bool flush) {
  const FileHandle file = OpenFileReadWrite(path.c_str());
  const bool written = file != 0 && SeekFromStart(file, offset) == offset &&
                       WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) &&
                       (!flush || FlushFile(file));
  // Closing is not a flush: the first case closes the file here and still expects "old" after the
  // crash.
  CloseFile(file);
  return written;
}

// Flushes the new file's data but not the folder that holds it, so a case that expects the file to
// survive has to call FlushFolder itself.
bool Create(const std::string& path, const std::string& bytes) {
  const FileHandle file = CreateNewFile(path.c_str());
  const bool written = file != 0 && WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) &&
                       FlushFile(file);
  CloseFile(file);
  return written;
}

struct CrashCase {
  const char* name;
  CrashWrites writes;
  std::function<bool(const std::string& root)> changes;
  Tree after;  // besides the folder "sub/" and what it held before
};

TEST(CrashModel, ACrashKeepsWhatWasFlushedAndNothingElse) {
  using W = CrashWrites;
  // Fills offsets 3 and 4: "old" ends at 2 and "W" lands at 5, while the earlier "NE" is lost. The
  // count is given because a literal would end at its first zero byte.
  const std::string zeros(2, '\0');
  const CrashCase cases[] = {
      {"an unflushed write is lost", W::AllLost, [](const std::string& r) { return WriteAt(r + "/a.txt", 0, "NEW", false); },
       {{"a.txt", "old"}}},
      {"a flushed write stays", W::AllLost, [](const std::string& r) { return WriteAt(r + "/a.txt", 0, "NEW", true); },
       {{"a.txt", "NEW"}}},
      {"the last write alone reached the disk: the gap before it reads as zeros", W::LastKept,
       [](const std::string& r) { return WriteAt(r + "/a.txt", 0, "NE", false) && WriteAt(r + "/a.txt", 5, "W", false); },
       {{"a.txt", "old" + zeros + "W"}}},
      {"a file created in a folder not flushed since is gone, its data flushed or not", W::AllLost,
       [](const std::string& r) { return Create(r + "/n.dat", "data"); }, {{"a.txt", "old"}}},
      {"once its folder is flushed it stays", W::AllLost,
       [](const std::string& r) { return Create(r + "/n.dat", "data") && FlushFolder(r.c_str()); },
       {{"a.txt", "old"}, {"n.dat", "data"}}},
      {"a move is on the disk when MoveFileTo returns", W::AllLost,
       [](const std::string& r) { return MoveFileTo((r + "/a.txt").c_str(), (r + "/sub/a.txt").c_str()); },
       {{"sub/a.txt", "old"}}},
      {"a folder CreateFolder made stays with a file flushed into it", W::AllLost,
       [](const std::string& r) {
         // Only the new folder is flushed, not the root that lists it, so "new/" surviving depends
         // on CreateFolder itself.
         return CreateFolder((r + "/new").c_str()) && Create(r + "/new/f", "in it") && FlushFolder((r + "/new").c_str());
       },
       {{"a.txt", "old"}, {"new/", ""}, {"new/f", "in it"}}},
      {"a deleted file comes back, with what was flushed of it", W::AllLost,
       [](const std::string& r) { return WriteAt(r + "/a.txt", 0, "NEW", true) && ForceDeleteFile((r + "/a.txt").c_str()); },
       {{"a.txt", "NEW"}}},
      {"a removed folder comes back", W::AllLost,
       [](const std::string& r) { return CreateFolder((r + "/e").c_str()) && FlushFolder(r.c_str()) && RemoveFolder((r + "/e").c_str()); },
       {{"a.txt", "old"}, {"e/", ""}}},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    WriteFile(scratch / "a.txt", "old");
    fs::create_directory(scratch / "sub");
    // Started after the setup, so that "old" and "sub/" are the state a crash falls back to and
    // not changes it could undo.
    StartCrashModel();
    EXPECT_TRUE(c.changes(scratch.path()));
    CrashNow(c.writes);
    Tree expected = c.after;
    expected["sub/"] = "";
    EXPECT_EQ("", Differences(expected, ReadWithFolders(scratch.path())));
  }
  // The checks in the loop are EXPECTs, which do not return, so a failed case still gets here and
  // the model does not stay on for later tests.
  StopCrashModel();
}

}  // namespace
