#include "maker/writers/script_writer.h"

#include "format/container_layout.h"
#include "format/script_layout.h"

namespace {

bool FitsLength(std::size_t length, std::string* error) {
  if (length == static_cast<std::uint32_t>(length)) return true;
  *error = "a length does not fit in 32 bits";
  return false;
}

bool AppendLength(std::string* out, std::size_t length, std::string* error) {
  if (!FitsLength(length, error)) return false;
  AppendU32(out, static_cast<std::uint32_t>(length));
  return true;
}

template <std::size_t N>
void AppendBytes(std::string* out, const std::uint8_t (&bytes)[N]) {
  out->append(reinterpret_cast<const char*>(bytes), N);
}

void AppendWindow(std::string* out, std::uint32_t start, std::uint32_t length) {
  std::uint8_t bytes[kWindowFieldsSize];
  WriteLe32(bytes + kWindowStartOffset, start);
  WriteLe32(bytes + kWindowLengthOffset, length);
  AppendBytes(out, bytes);
}

bool AppendVersion(std::string* out, const ScriptVersion& version, bool hasWindows,
                   std::string* error) {
  if (!AppendScriptString(out, version.oldName, error)) return false;
  for (const std::string* stream : {&version.numberStream, &version.bitsA, &version.bitsB,
                                    &version.runStream, &version.literalStream})
    if (!FitsLength(stream->size(), error)) return false;
  VersionHeader header;
  header.oldCrc = version.oldCrc;
  header.oldSize = version.oldSize;
  SetStreamLengths(version, &header);
  header.literalPeriod = version.literalPeriod;
  header.deltaFlags = version.deltaFlags;
  header.runChunk = version.runChunk;
  std::uint8_t bytes[kVersionHeaderSize];
  StoreVersionHeader(header, bytes);
  AppendBytes(out, bytes);
  if (hasWindows) AppendWindow(out, version.windowStart, version.windowLength);
  *out += version.numberStream;
  *out += version.bitsA;
  *out += version.bitsB;
  *out += version.runStream;
  *out += version.literalStream;
  return true;
}

bool AppendOperation(std::string* out, const RegistryOperation& op, std::string* error) {
  AppendU8(out, op.code);
  switch (op.code) {
    case kOpOpenKey:
      AppendU32(out, op.rootKey);
      return AppendScriptString(out, op.subKey, error);
    case kOpSetValue:
      if (!AppendScriptString(out, op.valueName, error)) return false;
      AppendU32(out, op.valueType);
      if (!AppendLength(out, op.data.size(), error)) return false;
      *out += op.data;
      return true;
    default:
      return true;
  }
}

// Runs `build` on a scratch string and appends the result only when it succeeded.
template <typename Build>
bool AppendWhole(std::string* out, Build build) {
  std::string bytes;
  if (!build(&bytes)) return false;
  *out += bytes;
  return true;
}

}  // namespace

void SetStreamLengths(const DeltaStreams& streams, VersionHeader* header) {
  header->numberLength = static_cast<std::uint32_t>(streams.numberStream.size());
  header->bitsALength = static_cast<std::uint32_t>(streams.bitsA.size());
  header->bitsBLength = static_cast<std::uint32_t>(streams.bitsB.size());
  header->runLength = static_cast<std::uint32_t>(streams.runStream.size());
  header->literalLength = static_cast<std::uint32_t>(streams.literalStream.size());
}

void AppendU8(std::string* out, std::uint8_t value) { out->push_back(static_cast<char>(value)); }

void AppendU16(std::string* out, std::uint16_t value) {
  std::uint8_t bytes[2];
  WriteLe16(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void AppendU32(std::string* out, std::uint32_t value) {
  std::uint8_t bytes[4];
  WriteLe32(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool AppendScriptString(std::string* out, const std::string& text, std::string* error) {
  if (text.size() > kMaxScriptStringLength) {
    *error = "the text \"" + text.substr(0, 40) + "...\" is longer than 255 bytes";
    return false;
  }
  AppendU8(out, static_cast<std::uint8_t>(text.size()));
  *out += text;
  return true;
}

bool AppendPatchedFile(std::string* out, const PatchedFileRecord& record, std::string* error) {
  if (record.versions.size() > 0xFFFF) {
    *error = "more old versions than versionCount can hold";
    return false;
  }
  return AppendWhole(out, [&](std::string* bytes) {
    const bool hasWindows = (record.flags & kHasCrcWindows) != 0;
    AppendU8(bytes, KindByte(RecordKind::kPatchedFile));
    std::uint8_t header[kPatchedFileHeaderSize];
    WriteLe32(header + kNewCrcOffset, record.newCrc);
    WriteLe32(header + kNewSizeOffset, record.newSize);
    WriteLe32(header + kNewTimeOffset, record.newTime);
    WriteLe16(header + kPatchedFileReservedOffset, record.reserved);
    WriteLe16(header + kVersionCountOffset, static_cast<std::uint16_t>(record.versions.size()));
    WriteLe16(header + kPatchedFileFlagsOffset, record.flags);
    AppendBytes(bytes, header);
    if (hasWindows) AppendWindow(bytes, record.newWindowStart, record.newWindowLength);
    if (!AppendScriptString(bytes, record.fileName, error)) return false;
    for (const ScriptVersion& version : record.versions)
      if (!AppendVersion(bytes, version, hasWindows, error)) return false;
    return true;
  });
}

bool AppendAddedFile(std::string* out, const AddedFileRecord& record, std::string* error) {
  return AppendWhole(out, [&](std::string* bytes) {
    AppendU8(bytes, KindByte(RecordKind::kAddedFile));
    if (!AppendScriptString(bytes, record.fileName, error)) return false;
    if (!FitsLength(record.contents.size(), error)) return false;
    std::uint8_t fields[kAddedFileFieldsSize];
    WriteLe32(fields + kDataLengthOffset, static_cast<std::uint32_t>(record.contents.size()));
    WriteLe32(fields + kFileTimeOffset, record.fileTime);
    WriteLe16(fields + kAddedFileReservedOffset, record.reserved);
    AppendBytes(bytes, fields);
    *bytes += record.contents;
    return true;
  });
}

bool AppendObsoleteFile(std::string* out, const ObsoleteFileRecord& record, std::string* error) {
  return AppendWhole(out, [&](std::string* bytes) {
    AppendU8(bytes, KindByte(RecordKind::kObsoleteFile));
    return AppendScriptString(bytes, record.fileName, error);
  });
}

bool AppendRegistryBlock(std::string* out, const RegistryBlockRecord& record, std::string* error) {
  std::string block;
  AppendU32(&block, record.rootKey);
  if (!AppendScriptString(&block, record.subKey, error) ||
      !AppendScriptString(&block, record.valueName, error))
    return false;
  AppendU32(&block, record.trimCount);
  AppendU8(&block, record.reserved);
  for (const RegistryOperation& op : record.operations)
    if (!AppendOperation(&block, op, error)) return false;
  AppendU8(&block, kOpEnd);
  return AppendWhole(out, [&](std::string* bytes) {
    AppendU8(bytes, KindByte(RecordKind::kRegistryBlock));
    if (!AppendLength(bytes, block.size(), error)) return false;
    *bytes += block;
    return true;
  });
}

bool AppendLocationRecord(std::string* out, const ScriptLocation& location, bool moreLocations,
                          std::string* error) {
  return AppendWhole(out, [&](std::string* bytes) {
    AppendU8(bytes, location.kind);
    AppendU8(bytes, static_cast<std::uint8_t>((location.otherFlagBits & ~kMoreLocations) |
                                              (moreLocations ? kMoreLocations : 0)));
    if (location.kind != kRegistryPath) return true;
    AppendU32(bytes, location.rootKey);
    return AppendScriptString(bytes, location.subKey, error) &&
           AppendScriptString(bytes, location.valueName, error);
  });
}

bool AppendGroupBody(std::string* out, const ScriptGroup& group, std::string* error) {
  return AppendWhole(out, [&](std::string* bytes) {
    if (!AppendScriptString(bytes, group.backupFolderName, error)) return false;
    *bytes += group.records;
    AppendU8(bytes, KindByte(RecordKind::kEndOfGroup));
    return true;
  });
}

bool BuildScript(const std::vector<ScriptGroup>& groups, std::string* script, std::string* error) {
  if (groups.empty()) {
    *error = "a script needs at least one location";
    return false;
  }
  std::string bytes;
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (!AppendLocationRecord(&bytes, groups[g].location, g + 1 < groups.size(), error))
      return false;
  for (const ScriptGroup& group : groups)
    if (!AppendGroupBody(&bytes, group, error)) return false;
  *script = bytes;
  return true;
}
