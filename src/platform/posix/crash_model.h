// A model of what a crash (a power loss, a kernel panic) takes away, for tests (posix layer
// only). While it runs, the layer tells it every change it makes, and it keeps what is not yet
// on the disk as a file system that keeps no order promises it:
// - a file's writes, until FlushFile of that file (with the contents it had at its last flush
//   and its time then);
// - a change of a folder's entries (a file created, deleted or moved, a folder created or
//   removed), until that folder is flushed (FlushFolder, or the flushes that MoveFileTo and
//   CreateFolder make); a move involves two folders and is on the disk once both are.
// CrashNow then undoes all of that, the latest first, by inverse operations on the real files,
// so that what is left is what the disk could hold after the crash; the caller ends the
// process. A change that a later flushed one needs (a file flushed into a folder whose own
// creation never reached the disk) is lost with it, as the crash would lose it.
//
// One process uses it, a child that a test forks for one run: what a crash leaves is then
// examined, and run on, by the parent.
#pragma once

#include <cstdint>
#include <string>

// How the writes of a file that are not on the disk come out.
enum class CrashWrites {
  AllLost,   // every write since the file's last flush is lost
  LastKept,  // the latest write of each file reached the disk, the ones before it did not
             // (the disk writes blocks in any order); a gap it leaves reads as zeros
};

// Starts recording (what is on the disk now counts as durable), forgetting any earlier record.
void StartCrashModel();
// Undoes every change that is not durable, as `writes` says for file data; the record is
// forgotten. The caller ends the process next.
void CrashNow(CrashWrites writes);
// Forgets the record and stops recording.
void StopCrashModel();

// Inside the posix layer: the changes it makes, told to the model (nothing while it is off).
bool CrashModelOn();
// Native paths, as the layer hands them to the system; descriptors open for reading.
void ModelFileCreated(const std::string& path);
void ModelBeforeWrite(int fd);  // a write or a time change is about to be made
void ModelWritten(int fd, std::uint64_t offset, const void* data, std::uint32_t count);
void ModelFileFlushed(int fd);
void ModelMoved(const std::string& from, const std::string& to);
void ModelFolderMade(const std::string& path);
void ModelFolderRemoved(const std::string& path);
void ModelFolderFlushed(int folderFd);

// The deletion of a file (or link): made before it, so that the model can keep the file's
// contents, and told once it is done.
class ModelledDeletion {
 public:
  explicit ModelledDeletion(const std::string& path);
  ~ModelledDeletion();
  void Done();

  ModelledDeletion(const ModelledDeletion&) = delete;
  ModelledDeletion& operator=(const ModelledDeletion&) = delete;

 private:
  std::string path_;
  int held_ = -1;
  bool link_ = false;
  std::string linkTarget_;
};
