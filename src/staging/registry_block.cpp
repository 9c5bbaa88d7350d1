#include "staging/registry_block.h"

#include <cstring>
#include <string>

#include "container/container.h"
#include "format/script_layout.h"
#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "platform/name_folding.h"
#include "platform/utf8_text.h"
#include "script/script_fields.h"
#include "state/engine_state.h"
#include "state/staging_state.h"

namespace {

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ: their data is text, UTF-8 in a UTF-8 patch.
bool IsStringValueType(std::uint32_t type) { return type == 1 || type == 2 || type == 7; }

// The one open key of a block: replacing it or leaving the block closes the one before.
class CurrentKey {
 public:
  CurrentKey() = default;
  ~CurrentKey() { CloseRegistryKey(key_); }
  CurrentKey(const CurrentKey&) = delete;
  CurrentKey& operator=(const CurrentKey&) = delete;

  void Replace(RegistryKey key) {
    CloseRegistryKey(key_);
    key_ = key;
  }
  RegistryKey get() const { return key_; }

 private:
  RegistryKey key_ = 0;
};

// Shared by the condition value and every OpSetValue.
unsigned char dataBuffer[kMaxSetValueData];
// A value as it was before the run wrote it.
unsigned char beforeBuffer[kMaxRecordedValueData];

bool SameValue(const RecordedValue& v, std::uint32_t rootKey, const std::string& subKey, const std::string& name) {
  return v.rootKey == rootKey && FoldedPath(v.subKey) == FoldedPath(subKey) && FoldedPath(v.valueName) == FoldedPath(name);
}

// Notes what the value holds before the first write of this run to it (a later write would
// find the run's own data). A value too long to note (or that cannot be read) stays out of
// the record: an undo leaves it as the patch writes it.
void NoteValueBefore(int group, RegistryKey key, std::uint32_t rootKey, const std::string& subKey,
                     const RegistryOperationHead& op) {
  const std::string& name = op.valueName;
  std::vector<RecordedValue>& noted = CommitRun.valuesBefore[group];
  for (const RecordedValue& v : noted)
    if (SameValue(v, rootKey, subKey, name)) return;
  RecordedValue value;
  value.rootKey = rootKey;
  value.subKey = subKey;
  value.valueName = name;
  std::uint32_t size = 0;
  value.existed = QueryRegistryValue(key, name.c_str(), &value.type, nullptr, &size);
  if (value.existed) {
    if (size > kMaxRecordedValueData || !QueryRegistryValue(key, name.c_str(), &value.type, beforeBuffer, &size))
      return;
    value.data.assign(reinterpret_cast<const char*>(beforeBuffer), size);
    // A write of what the value already holds changes nothing (a second run of the patch).
    if (value.type == op.valueType && size == op.dataLength && std::memcmp(beforeBuffer, dataBuffer, size) == 0)
      return;
  } else {
    value.type = 0;
  }
  noted.push_back(value);
}

}  // namespace

MessageNumber ApplyRegistryRecord(int group, RecordKind kind) {
  if (!PassActsOn(RecordPass::kRegistry, kind)) return 0;
  if (SeekFromStart(Container.workingFile, CurrentRecord.dataOffset) != CurrentRecord.dataOffset)
    return kMsgPatchBroken;

  RegistryCondition condition;
  if (!ReadRegistryCondition(&condition)) return kMsgPatchBroken;
  const std::uint32_t rootKey = condition.rootKey;
  const std::string& subKey = condition.subKey;
  const std::string& valueName = condition.valueName;

  // The condition: the value must exist, fit the buffer and not be empty. A value of no bytes
  // at all counts as empty too, rather than being judged by what the buffer held before.
  CurrentKey current;
  std::uint32_t currentRoot = rootKey;
  std::string currentSubKey = subKey;
  current.Replace(OpenRegistryKey(rootKey, subKey.c_str(), kKeyRead));
  if (current.get() == 0) {
    DiagnoseRegistryCondition("registry block condition", rootKey, subKey, valueName, false);
    return kResultRegistryConditionUnmet;
  }
  std::uint32_t type = 0, size = kMaxSetValueData;
  if (!QueryRegistryValue(current.get(), valueName.c_str(), &type, dataBuffer, &size) || size == 0 ||
      dataBuffer[0] == 0) {
    DiagnoseRegistryCondition("registry block condition", rootKey, subKey, valueName, true);
    return kResultRegistryConditionUnmet;
  }

  for (;;) {
    RegistryOperationHead op;
    if (!ReadRegistryOperationHead(&op)) return kMsgPatchBroken;
    if (op.code == kOpEnd) return 0;
    if (op.code == kOpOpenKey) {
      // The key must exist: nothing is created.
      current.Replace(OpenRegistryKey(op.rootKey, op.subKey.c_str(), kKeyAllAccess));
      if (current.get() == 0) return kMsgRegistryAccessFailed;
      currentRoot = op.rootKey;
      currentSubKey = op.subKey;
    } else if (op.code == kOpSetValue) {
      // More than the buffer holds is a damaged block: refused before anything is read into
      // the buffer or written.
      if (op.dataLength > kMaxSetValueData) return kMsgPatchBroken;
      if (op.dataLength > 0 && !ReadScriptBytes(dataBuffer, op.dataLength)) return kMsgPatchBroken;
      if (Utf8Names() && IsStringValueType(op.valueType) &&
          !IsWellFormedUtf8(std::string(reinterpret_cast<const char*>(dataBuffer), op.dataLength)))
        return kMsgPatchBroken;
      NoteValueBefore(group, current.get(), currentRoot, currentSubKey, op);
      if (!SetRegistryValue(current.get(), op.valueName.c_str(), op.valueType, dataBuffer, op.dataLength))
        return kMsgRegistryAccessFailed;
    }
    // Codes 3 to 255 carry no operands and are passed over one byte at a time.
  }
}
