/*
 * Encodes the delta between two byte strings and, only once that has succeeded, fills `version`
 * from it.
 */
#include "maker/encoder/version_encoder.h"

#include <utility>

#include "format/crc.h"
#include "maker/encoder/delta_encoder.h"

bool EncodeVersionDelta(const std::string& oldBytes, const std::string& newBytes, ScriptVersion* version,
                        std::string* error) {
  return EncodeVersionDelta(oldBytes, newBytes, DeltaEncodeOptions(), version, error);
}

bool EncodeVersionDelta(const std::string& oldBytes, const std::string& newBytes,
                        const DeltaEncodeOptions& options, ScriptVersion* version,
                        std::string* error) {
  EncodedDelta delta;
  if (!EncodeDelta(oldBytes, newBytes, options, &delta, error)) return false;
  // This CRC takes in every old byte, whatever window `options` names; BuildGroupRecords replaces
  // oldCrc with one that leaves the window out.
  FillScriptVersion(std::move(delta), CrcUpdate(kCrcRegisterStart, oldBytes.data(), oldBytes.size()), version);
  return true;
}
