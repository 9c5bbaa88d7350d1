/*
 * Decodes script fields by stacking small readers: integers and strings go through
 * ReadScriptBytes, and the registry readers chain those. Each read moves the shared file position,
 * so call order must match the byte layout.
 */
#include "script/script_fields.h"

#include "container/container.h"
#include "format/container_layout.h"
#include "format/script_layout.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"

bool ReadScriptBytes(void* buffer, std::uint32_t count) {
  return ReadBlock(Container.workingFile, buffer, count);
}

bool ReadU8(std::uint8_t* out) { return ReadScriptBytes(out, 1); }

bool ReadU16(std::uint16_t* out) {
  std::uint8_t bytes[2];
  // Going through a local array leaves *out untouched when the read fails.
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  *out = ReadLe16(bytes);
  return true;
}

bool ReadU32(std::uint32_t* out) {
  std::uint8_t bytes[4];
  if (!ReadScriptBytes(bytes, sizeof bytes)) return false;
  *out = ReadLe32(bytes);
  return true;
}

bool ReadScriptString(std::string* out) {
  std::uint8_t length = 0;
  if (!ReadU8(&length)) return false;
  char text[kMaxScriptStringLength];
  if (length > 0 && !ReadScriptBytes(text, length)) return false;
  // Length 5 with bytes "ab", NUL, "cd" yields "ab", though all five bytes are consumed.
  std::size_t used = 0;
  while (used < length && text[used] != '\0') ++used;
  // Assigned before the UTF-8 check, so malformed text returns false with *out already changed.
  out->assign(text, used);
  // A UTF-8 patch's strings are well-formed: anything else is a damaged patch.
  return !Utf8Names() || IsWellFormedUtf8(*out);
}

bool ReadRegistryCondition(RegistryCondition* out) {
  // && reads left to right and stops at the first failure, leaving earlier fields filled.
  return ReadU32(&out->rootKey) && ReadScriptString(&out->subKey) && ReadScriptString(&out->valueName) &&
         ReadU32(&out->trimCount) && ReadU8(&out->reserved);
}

bool ReadRegistryOperationHead(RegistryOperationHead* out) {
  if (!ReadU8(&out->code)) return false;
  // Fields belonging to other codes keep their previous values when a head is reused.
  if (out->code == kOpOpenKey) return ReadU32(&out->rootKey) && ReadScriptString(&out->subKey);
  if (out->code == kOpSetValue)
    return ReadScriptString(&out->valueName) && ReadU32(&out->valueType) && ReadU32(&out->dataLength);
  return true;
}
