// The execution level that Windows starts a patch with, chosen by the patch author.
//
// velumor.exe's application manifest keeps its level in a slot of fixed size: the element's
// first attribute, level="asInvoker", then blanks up to the next attribute, room enough for
// the longest level. The maker rewrites that slot in its copy of the stub; every other byte
// keeps its place, and the manifest its length, so the resource directory stays valid and the
// manifest well formed. The slot is found by its element's opening text, which must occur in
// the stub exactly once.
#pragma once

#include <memory>
#include <string>

#include "maker/cli/interrupt.h"
#include "maker/writers/stub_identity.h"

// asInvoker, highestAvailable or requireAdministrator.
bool IsExecutionLevel(const std::string& name);

// The levels, for messages: "asInvoker, highestAvailable or requireAdministrator".
std::string ExecutionLevelChoices();

// Writes `level` (one of the three) into the slot of `stub`, the stub file's bytes. False with
// the reason when the bytes hold no slot, or more than one, or one too small for every level;
// the bytes are then unchanged.
bool SetExecutionLevel(std::string* stub, const std::string& level, std::string* reason);

// The level that the manifest in `bytes` (a program, or the start of a patch file) asks for:
// the value of the level attribute that opens its requestedExecutionLevel element, "" when
// there is no such element.
std::string ExecutionLevelIn(const std::string& bytes);

// Whether the stub at `stubPath` can take an execution level: "the stub STUB has no
// execution-level slot (reason)" when it cannot (or "cannot read the stub STUB").
bool CheckExecutionLevelSlot(const std::string& stubPath, std::string* error);

// What can be told of the stub's copy before the long work: it is made as PatchStub makes it,
// and not written. `warning` says when the stub is signed (its signature is taken off).
bool CheckPatchStub(const std::string& stubPath, const std::string& level, const StubIdentity& identity,
                    std::string* warning, std::string* error);

// The stub to append a patch to: the file itself when nothing is to change in it (copied
// untouched), else a copy of it written beside `outPath` (OUT.stub.partial) and removed when
// this object goes, or when the run is interrupted. The copy has the stub's signature taken
// off (a signature does not hold for a file with a patch appended), the vendor's version
// texts and icon (maker/writers/stub_identity.h), then the execution level.
class PatchStub {
 public:
  PatchStub() = default;
  ~PatchStub();
  PatchStub(const PatchStub&) = delete;
  PatchStub& operator=(const PatchStub&) = delete;

  bool Prepare(const std::string& stubPath, const std::string& level, const StubIdentity& identity,
               const std::string& outPath, std::string* error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string copy_;
  std::unique_ptr<RemovedOnInterrupt> guard_;
};
