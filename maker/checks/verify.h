// Verification of a patch script before anything is written: the script is applied with the
// applier's own engine (through the posix platform layer) to a temporary copy of every old
// folder it was made from and of the new folder, and each result is compared byte for byte
// with the new folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One location group of the script, in the script's order.
struct VerifyGroup {
  std::vector<std::string> oldFolders;  // oldest first
  std::string newFolder;
  // Relative names ('\' separated) of the files the group's records are about. Empty: every
  // file of the new folder must come out equal and every file of an old folder that the new
  // one lacks must be gone from its place. Given (a manifest that patches a selection): only
  // these names are compared, each equal to the new folder's file or, when the new folder
  // has none, gone; other files are left out of the comparison.
  std::vector<std::string> files;
  // Relative names of Optional patched files: one that an old folder lacks may stay absent.
  std::vector<std::string> optionalFiles;
};

// Applies `script` to a temporary copy of every old folder and of the new folder of every
// group (a group whose root is a registry value, the Windows or the System folder gets its
// temporary copy as its root as well) and compares the results with the new folders. Groups
// that share a root at the user's end (RootIdentity) share one copy, filled with each group's
// folder in script order, and the run takes them in that order, as the applier does. The
// engine runs in the posix layer's case-folding mode, and names are compared as Windows
// compares them (bytes exactly): the engine gives a file it replaces the new version's
// spelling, but a folder keeps the spelling it has at the user's end. False
// with `error` naming the file and the folder (old version) that failed; the temporary
// folders are removed either way. Registry blocks are not carried out: they need the user's
// registry, and nothing here may touch a real one. `deltaFeatures` are the feature bits the
// script's deltas need (DeltaFeatures of maker/planning/folder_patch.h), named in the test
// container's integrity record as in the patch's.
bool VerifyPatch(const std::string& script, const std::vector<VerifyGroup>& groups,
                 std::string* error, std::uint32_t deltaFeatures = 0);

// Opens `container` (appended to a stand-in program file) with the applier's own container
// reader, as the patch program will, and checks that the script it extracts is `script` byte
// for byte: the compression of the body is proven as well. False with `error` saying what
// differs.
bool VerifyContainer(const std::vector<std::uint8_t>& container, const std::string& script,
                     std::string* error);
