#include "staging/registry_block.h"

#include <string>

#include "container/container.h"
#include "container/script_fields.h"
#include "format/script_layout.h"
#include "messages/diagnostics.h"
#include "platform/platform.h"
#include "state/engine_state.h"

namespace {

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

}  // namespace

MessageNumber ApplyRegistryRecord(int, std::uint8_t kind) {
  if (kind != kRegistryBlock) return 0;
  if (SeekFromStart(Container.workingFile, CurrentRecord.dataOffset) != CurrentRecord.dataOffset)
    return kMsgPatchBroken;

  std::uint32_t rootKey = 0, trimCount = 0;
  std::uint8_t reserved = 0;
  std::string subKey, valueName;
  if (!ReadU32(&rootKey) || !ReadScriptString(&subKey) || !ReadScriptString(&valueName) ||
      !ReadU32(&trimCount) || !ReadU8(&reserved))
    return kMsgPatchBroken;

  // The condition: the value must exist, fit the buffer and not be empty. A value of no bytes
  // at all counts as empty too, rather than being judged by what the buffer held before.
  CurrentKey current;
  current.Replace(OpenRegistryKey(rootKey, subKey.c_str(), kKeyRead));
  if (current.get() == 0) {
    DiagnoseRegistryCondition("registry block condition", rootKey, subKey, valueName, false);
    return kMsgInstallPathNotFound;
  }
  std::uint32_t type = 0, size = kMaxSetValueData;
  if (!QueryRegistryValue(current.get(), valueName.c_str(), &type, dataBuffer, &size) || size == 0 ||
      dataBuffer[0] == 0) {
    DiagnoseRegistryCondition("registry block condition", rootKey, subKey, valueName, true);
    return kMsgInstallPathNotFound;
  }

  for (;;) {
    std::uint8_t code = 0;
    if (!ReadU8(&code)) return kMsgPatchBroken;
    if (code == kOpEnd) return 0;
    if (code == kOpOpenKey) {
      if (!ReadU32(&rootKey) || !ReadScriptString(&subKey)) return kMsgPatchBroken;
      // The key must exist: nothing is created.
      current.Replace(OpenRegistryKey(rootKey, subKey.c_str(), kKeyAllAccess));
      if (current.get() == 0) return kMsgRegistryAccessFailed;
    } else if (code == kOpSetValue) {
      std::uint32_t valueType = 0, dataLength = 0;
      if (!ReadScriptString(&valueName) || !ReadU32(&valueType) || !ReadU32(&dataLength)) return kMsgPatchBroken;
      // More than the buffer holds is a damaged block: refused before anything is read into
      // the buffer or written.
      if (dataLength > kMaxSetValueData) return kMsgPatchBroken;
      if (dataLength > 0 && !ReadScriptBytes(dataBuffer, dataLength)) return kMsgPatchBroken;
      if (!SetRegistryValue(current.get(), valueName.c_str(), valueType, dataBuffer, dataLength))
        return kMsgRegistryAccessFailed;
    }
    // Codes 3 to 255 carry no operands and are passed over one byte at a time.
  }
}
