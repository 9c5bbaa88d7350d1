/*
 * Reports diffing progress and step messages on standard error. A terminal gets one line rewritten
 * in place, other outputs get whole lines at coarser intervals, and Step clears the live line
 * before printing.
 */
#include "maker/cli/progress_display.h"

#include <cstdio>

FolderPatchProgress ProgressDisplay::Reporter() {
  if (!enabled_) return FolderPatchProgress();
  // The callback captures `this`, so the display must outlive every copy of it.
  return [this](const std::string& name, std::uint64_t done, std::uint64_t total) { Show(name, done, total); };
}

void ProgressDisplay::Show(const std::string& name, std::uint64_t done, std::uint64_t total) {
  // An empty file counts as 100%, which also avoids dividing by zero.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  const auto now = std::chrono::steady_clock::now();
  const bool newFile = name != name_;
  if (!newFile && done == done_) return;
  if (terminal_) {
    if (!newFile && done != total && now - shown_ < std::chrono::milliseconds(200)) return;
    std::fprintf(stderr, "\r\033[Kdiffing %s: %llu of %llu bytes (%d%%)", name.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent);
    lineShown_ = true;
  } else {
    // One line per tenth: after 37%, 39% is skipped and 40% is printed.
    if (!newFile && percent / 10 == tenth_) return;
    std::fprintf(stderr, "diffing %s: %llu of %llu bytes (%d%%)\n", name.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent);
  }
  std::fflush(stderr);
  name_ = name;
  done_ = done;
  tenth_ = percent / 10;
  shown_ = now;
}

void ProgressDisplay::Step(const std::string& text) {
  if (!enabled_) return;
  if (lineShown_) std::fputs("\r\033[K", stderr);
  lineShown_ = false;
  if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}
