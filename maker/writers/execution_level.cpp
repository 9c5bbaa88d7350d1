#include "maker/writers/execution_level.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "maker/planning/input_files.h"
#include "maker/writers/pe_resources.h"
#include "platform/tool_platform.h"

namespace {

const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// The element's opening text up to its level's value; the slot starts at "level=".
const char kElement[] = "<requestedExecutionLevel ";
const char kLevelAttribute[] = "level=\"";

// The slot must hold the longest level and a blank after it, which keeps the next attribute
// apart from it.
std::size_t SlotNeeded() {
  std::size_t longest = 0;
  for (const char* level : kLevels) longest = std::max(longest, std::strlen(level));
  return std::strlen(kLevelAttribute) + longest + 2;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the slot is in `bytes`: [*start, *start + *length).
bool FindSlot(const std::string& bytes, std::size_t* start, std::size_t* length, std::string* reason) {
  const std::string marker = std::string(kElement) + kLevelAttribute;
  std::size_t found = 0, at = std::string::npos;
  for (std::size_t p = bytes.find(marker); p != std::string::npos; p = bytes.find(marker, p + 1)) {
    ++found;
    at = p;
  }
  if (found != 1) {
    *reason = found == 0 ? "no application manifest that opens its requestedExecutionLevel element "
                           "with the level attribute"
                         : "the text that opens its requestedExecutionLevel element occurs " +
                               std::to_string(found) + " times, where it must occur once";
    return false;
  }
  const std::size_t slot = at + std::strlen(kElement);
  const std::size_t value = at + marker.size();
  const std::size_t close = bytes.find('"', value);
  const std::string current = close == std::string::npos ? "" : bytes.substr(value, close - value);
  if (!IsExecutionLevel(current)) {
    *reason = "its level attribute does not hold one of " + ExecutionLevelChoices();
    return false;
  }
  std::size_t end = close + 1;
  while (end < bytes.size() && IsBlank(bytes[end])) ++end;
  if (end - slot < SlotNeeded()) {
    *reason = "its level attribute and the blanks after it take " + std::to_string(end - slot) +
              " bytes, " + std::to_string(SlotNeeded()) + " are needed for every level";
    return false;
  }
  *start = slot;
  *length = end - slot;
  return true;
}

}  // namespace

bool IsExecutionLevel(const std::string& name) {
  for (const char* level : kLevels)
    if (name == level) return true;
  return false;
}

std::string ExecutionLevelChoices() {
  return std::string(kLevels[0]) + ", " + kLevels[1] + " or " + kLevels[2];
}

std::string ExecutionLevelIn(const std::string& bytes) {
  const std::string marker = std::string(kElement) + kLevelAttribute;
  const std::size_t at = bytes.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t value = at + marker.size();
  const std::size_t close = bytes.find('"', value);
  return close == std::string::npos || close - value > 64 ? "" : bytes.substr(value, close - value);
}

bool SetExecutionLevel(std::string* stub, const std::string& level, std::string* reason) {
  if (!IsExecutionLevel(level)) {
    *reason = "the execution level is one of " + ExecutionLevelChoices();
    return false;
  }
  std::size_t start = 0, length = 0;
  if (!FindSlot(*stub, &start, &length, reason)) return false;
  std::string slot = kLevelAttribute + level + "\"";
  slot.resize(length, ' ');
  stub->replace(start, length, slot);
  return true;
}

bool CheckExecutionLevelSlot(const std::string& stubPath, std::string* error) {
  std::string bytes, reason;
  if (!ReadInputFile(stubPath, "the stub", 0xFFFFFFFFu, &bytes, error)) return false;
  std::size_t start = 0, length = 0;
  if (!FindSlot(bytes, &start, &length, &reason)) {
    *error = "the stub " + stubPath + " has no execution-level slot (" + reason + ")";
    return false;
  }
  return true;
}

PatchStub::~PatchStub() {
  std::error_code ignored;
  if (!copy_.empty()) std::filesystem::remove(NativePath(copy_), ignored);
}

namespace {

// The bytes of the stub as the patch carries it: `*changed` when they differ from the file's.
bool StubBytes(const std::string& stubPath, const std::string& level, const StubIdentity& identity,
               std::string* bytes, bool* changed, std::string* warning, std::string* error) {
  std::string reason;
  if (!ReadInputFile(stubPath, "the stub", 0xFFFFFFFFu, bytes, error)) return false;
  bool removed = false;
  if (!RemoveSignature(bytes, &removed, &reason)) {
    *error = "the stub " + stubPath + " cannot be used: " + reason;
    return false;
  }
  warning->clear();
  if (removed)
    *warning = "the stub " + stubPath + " is signed; the patch goes without that signature, which would not "
               "hold for it with the patch appended (sign the patch itself: --sign-cert and --sign-key)";
  if (identity.Any() && !SetStubIdentity(bytes, identity, &reason)) {
    *error = "the stub " + stubPath + " cannot take the version information and icon: " + reason;
    return false;
  }
  if (!level.empty() && !SetExecutionLevel(bytes, level, &reason)) {
    *error = "the stub " + stubPath + " has no execution-level slot (" + reason + ")";
    return false;
  }
  *changed = removed || identity.Any() || !level.empty();
  return true;
}

}  // namespace

bool CheckPatchStub(const std::string& stubPath, const std::string& level, const StubIdentity& identity,
                    std::string* warning, std::string* error) {
  std::string bytes;
  bool changed = false;
  return StubBytes(stubPath, level, identity, &bytes, &changed, warning, error);
}

bool PatchStub::Prepare(const std::string& stubPath, const std::string& level, const StubIdentity& identity,
                        const std::string& outPath, std::string* error) {
  path_ = stubPath;
  std::string bytes, warning;
  bool changed = false;
  if (!StubBytes(stubPath, level, identity, &bytes, &changed, &warning, error)) return false;
  if (!changed) return true;
  const std::string copy = outPath + ".stub.partial";
  guard_ = std::make_unique<RemovedOnInterrupt>(copy);
  copy_ = copy;
  std::ofstream out(NativePath(copy), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + copy + ": " + std::strerror(errno);
    return false;
  }
  path_ = copy;
  return true;
}
