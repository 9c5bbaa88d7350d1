// Progress on standard error while a folder patch is made: the file being diffed with the
// bytes done, and a line for each step after the diffing (verifying, compressing, signing).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "maker/planning/folder_patch.h"

class ProgressDisplay {
 public:
  // Nothing is shown unless `enabled`. On a `terminal` the diffing is one line rewritten in
  // place, a few times a second; elsewhere a line per tenth of each file.
  ProgressDisplay(bool enabled, bool terminal) : enabled_(enabled), terminal_(terminal) {}

  bool enabled() const { return enabled_; }

  // Where the planning reports how far a file's deltas are (empty when nothing is shown).
  // The display must outlive what it returns.
  FolderPatchProgress Reporter();

  // The bytes of `name`'s new versions encoded so far, of `total`.
  void Show(const std::string& name, std::uint64_t done, std::uint64_t total);

  // Ends the progress line, with what comes next when there is something to say.
  void Step(const std::string& text);

 private:
  bool enabled_ = false;
  bool terminal_ = false;
  bool lineShown_ = false;
  std::string name_;
  std::uint64_t done_ = 0;
  int tenth_ = -1;
  std::chrono::steady_clock::time_point shown_;
};
