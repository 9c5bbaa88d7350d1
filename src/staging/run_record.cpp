/*
 * Turns a RunRecord into bytes and back, and keeps those bytes in a group's backup folder under
 * one of two names. EncodeRunRecord and DecodeRunRecord mirror each other field by field, so a
 * change to one needs the same change in the other. Reading starts with ReadRecordFile, which
 * judges the file itself; DecodeRunRecord then checks the header and CRC, the entries through one
 * FieldReader, and last whether the record belongs to the caller's patch. Writing goes through
 * PutRecordBytes, which removes the old record only once the new one is flushed.
 */
#include "staging/run_record.h"

#include <cstring>
#include <new>
#include <set>

#include "format/crc.h"
#include "platform/byte_order.h"
#include "platform/platform.h"
#include "staging/backup_path.h"
#include "staging/file_walks.h"
#include "staging/safe_names.h"

namespace {

const char kMagic[4] = {'V', 'L', 'U', 'R'};
// DecodeRunRecord accepts this number alone, so a record with any other version reads as Damaged.
constexpr std::uint16_t kLayoutVersion = 1;
// The fixed fields take 4 + 2 + 1 + 1 + 4 + 4 + 4 + 4 = 24 bytes; the backup folder's name starts
// right after them.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kCrcOffset = 12;
// A record larger than this is not one of ours: every value at its largest, a few thousand
// files.
constexpr std::uint32_t kMaxRecordSize = 16u * 1024 * 1024;

// Holds for groups 0 to 99: 7 gives "07" and 12 gives "12".
std::string TwoDigits(int group) {
  return std::string(1, static_cast<char>('0' + group / 10)) + static_cast<char>('0' + group % 10);
}

__attribute__((noinline)) void Put32(std::string* out, std::uint32_t v) { PutLe32(out, v); }

// The name must be at most 65535 bytes long, which is what its u16 length can tell.
__attribute__((noinline)) void PutName16(std::string* out, const std::string& name) {
  PutLe16(out, static_cast<std::uint16_t>(name.size()));
  *out += name;
}

// Takes the bytes by value, so zeroing the CRC field changes only a copy. Encoding and checking
// therefore get the same result, whatever that field holds at the time.
std::uint32_t RecordCrc(std::string bytes) {
  bytes.replace(kCrcOffset, 4, 4, '\0');
  return CrcUpdate(kCrcRegisterStart, bytes.data(), bytes.size());
}

// Reads fields in order from the bytes of a record; every read fails once the bytes end. Its
// reads stay calls (not inlined at each field): velumor.exe carries them.
struct FieldReader {
  // A reference, not a copy: the string must outlive the reader and stay unchanged while it reads.
  const std::string& bytes;
  std::size_t at;
  bool ok = true;

  // Once false, ok stays false, so a caller may read several fields and test it once at the end.
  // The comparison subtracts rather than computing at + n, which a huge n could overflow; this
  // needs at never to pass the end, and the reads keep to that.
  bool Has(std::size_t n) { return ok = ok && bytes.size() - at >= n; }
  // The next `size` bytes (1 to 4) as a little-endian number.
  __attribute__((noinline)) std::uint32_t Number(std::size_t size) {
    std::uint32_t value = 0;
    if (!Has(size)) return 0;
    // Goes from the last byte down, so the bytes 34 12 (hex) give first 0x12 and then 0x1234.
    for (std::size_t i = size; i > 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i - 1]);
    at += size;
    return value;
  }
  std::uint32_t U8() { return Number(1); }
  std::uint32_t U16() { return Number(2); }
  std::uint32_t U32() { return Number(4); }
  // A failed read gives an empty string, just as a name of length 0 does; only ok tells the two
  // apart.
  __attribute__((noinline)) std::string Bytes(std::size_t n) {
    if (!Has(n)) return std::string();
    at += n;
    return bytes.substr(at - n, n);
  }
};

// Whether a separator starts at byte `at` of `name` (not the trail byte of a two-byte
// character).
bool IsSeparatorAt(const std::string& name, std::size_t at) {
  // Walks whole characters from the start, because a trail byte can have the value of a backslash.
  // With a two-byte character at 0, i goes from 0 to 2, so at = 1 is not matched.
  std::size_t i = 0;
  while (i < at && i < name.size()) i += CharacterLength(name.c_str() + i);
  return i == at && at < name.size() && (name[at] == '\\' || name[at] == '/');
}

// A file entry as a patch's record could give it: a file kind, known flags that fit the kind
// (an obsolete file leaves nothing, an added or patched one always its new version), a safe
// name, and `created` at a separator of it.
bool ReadFileEntry(FieldReader* in, RecordedFile* f) {
  const std::uint32_t kindByte = in->U8();
  f->flags = static_cast<std::uint8_t>(in->U8());
  f->created = static_cast<std::uint16_t>(in->U16());
  // The length is read first and then that many bytes. After a failed read the length is 0 and the
  // later fields are 0 too, which the test of ok below catches before any of them is used.
  f->fileName = in->Bytes(in->U16());
  f->beforeSize = in->U32();
  f->beforeCrc = in->U32();
  f->afterSize = in->U32();
  f->afterCrc = in->U32();
  if (!in->ok || !RecordKindOf(static_cast<std::uint8_t>(kindByte), &f->kind) || !IsFileRecord(f->kind)) return false;
  if ((f->flags & ~(kRecordedBefore | kRecordedAfter)) != 0) return false;
  const bool after = (f->flags & kRecordedAfter) != 0;
  // The after flag must be set exactly for the kinds that bring a new file, and the other kinds
  // need the before flag. A flags byte of 0 is therefore refused for every kind.
  if (after != BringsNewFile(f->kind) || (!after && (f->flags & kRecordedBefore) == 0)) return false;
  if (f->fileName.empty() || !IsSafeRelativeName(f->fileName)) return false;
  return f->created == 0 || (after && IsSeparatorAt(f->fileName, f->created));
}

// The predefined root keys a patch's registry block may name (platform.h).
bool IsRootKey(std::uint32_t key) { return key >= 0x80000000u && key <= 0x80000005u && key != 0x80000004u; }

bool ReadValueEntry(FieldReader* in, RecordedValue* v) {
  v->rootKey = in->U32();
  v->subKey = in->Bytes(in->U16());
  v->valueName = in->Bytes(in->U16());
  const std::uint32_t existed = in->U8();
  v->type = in->U32();
  const std::uint32_t length = in->U32();
  // The length is held to its limit before the data is read. A value that did not exist must have
  // type 0 and no data.
  if (!in->ok || existed > 1 || length > kMaxRecordedValueData || (existed == 0 && (length != 0 || v->type != 0)))
    return false;
  v->existed = existed == 1;
  v->data = in->Bytes(length);
  // Names go to the registry as C strings: a NUL in one would name another key or value.
  return in->ok && IsRootKey(v->rootKey) && v->subKey.find('\0') == std::string::npos &&
         v->valueName.find('\0') == std::string::npos;
}

bool ParseEntries(FieldReader* in, RunRecord* record) {
  std::set<std::string> names;
  // A count that cannot be read comes back as 0 with ok false: the loops are skipped and the final
  // test refuses the record.
  for (std::uint32_t n = in->U16(); in->ok && n > 0; --n) {
    RecordedFile f;
    // One file named twice would be brought back twice, the second time over the first.
    if (!ReadFileEntry(in, &f) || !names.insert(FoldedPath(f.fileName)).second) return false;
    record->files.push_back(f);
  }
  for (std::uint32_t n = in->U16(); in->ok && n > 0; --n) {
    RecordedValue v;
    if (!ReadValueEntry(in, &v)) return false;
    record->values.push_back(v);
  }
  // Bytes left over after the last value make the record invalid, just as missing ones do.
  return in->ok && in->at == in->bytes.size();
}

std::string RecordPathIn(const std::string& targetRoot, const std::string& backupFolderName, const std::string& name) {
  return BackupPathIn(targetRoot, backupFolderName, name);
}

// The whole file at `path` below `targetRoot` into *bytes, read as strictly as RunRecordRead
// says.
RunRecordRead ReadRecordFile(const std::string& targetRoot, const std::string& relative, std::string* bytes) {
  const std::string path = targetRoot + "\\" + relative;
  std::string link;
  const LinkCheck links = FindLinkBelow(targetRoot.c_str(), relative.c_str(), &link);
  if (links == LinkCheck::Unknown) return RunRecordRead::Unreadable;
  if (links == LinkCheck::Link) return RunRecordRead::Damaged;
  const PathKind kind = PathStatus(path.c_str());
  if (kind == PathKind::Absent) return RunRecordRead::Missing;
  if (kind == PathKind::Unknown) return RunRecordRead::Unreadable;
  // A folder or another account's file counts as Damaged, not Missing, so ReadRunRecord does not
  // go on to the new name.
  if (kind != PathKind::File || !OwnedByThisAccount(path.c_str())) return RunRecordRead::Damaged;
  const FileHandle file = OpenFileRead(path.c_str());
  if (file == 0) return RunRecordRead::Unreadable;
  const std::uint32_t length = FileLength(file);
  RunRecordRead result = RunRecordRead::Readable;
  // The failure value is tested before the size limit, and both before the buffer is made, so no
  // length beyond kMaxRecordSize is ever allocated.
  if (length == kFailedPosition) {
    result = RunRecordRead::Unreadable;
  } else if (length > kMaxRecordSize) {
    result = RunRecordRead::Damaged;
  } else {
    bytes->assign(length, '\0');
    // An empty file skips the read and counts as Readable here; DecodeRunRecord then refuses it as
    // too short.
    if (length > 0 && !(SeekFromStart(file, 0) == 0 && ReadBlock(file, &(*bytes)[0], length)))
      result = RunRecordRead::Unreadable;
  }
  CloseFile(file);
  return result;
}

// A failed write or flush leaves the file behind; the next PutRecordBytes clears the new name
// before it writes.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
  const FileHandle file = CreateNewFile(path.c_str());
  if (file == 0) return false;
  const bool written = WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) && FlushFile(file);
  CloseFile(file);
  return written;
}

// Whether nothing lies at `path` now (deleting the file that did).
bool Cleared(const std::string& path) {
  // Only a plain file is deleted. A folder, or a path whose status is unknown, gives false and
  // stays.
  const PathKind kind = PathStatus(path.c_str());
  return kind == PathKind::Absent || (kind == PathKind::File && ForceDeleteFile(path.c_str()));
}

// Writes `bytes` under the new name, flushed, and moves it to the record's name, whatever lay
// there gone first.
bool PutRecordBytes(const std::string& targetRoot, int group, const std::string& backupFolderName,
                    const std::string& bytes) {
  const std::string path = RecordPathIn(targetRoot, backupFolderName, RunRecordName(group));
  const std::string fresh = RecordPathIn(targetRoot, backupFolderName, NewRunRecordName(group));
  ForceFolders(path.c_str());
  // The order matters: the old record goes only after the new bytes and their folder are flushed.
  // A stop before that leaves the old record in place; a stop between the removal and the move
  // leaves a complete one under the new name, where ReadRunRecord looks next.
  return Cleared(fresh) && WriteNewFile(fresh, bytes) && FlushFolder(ParentFolder(fresh).c_str()) && Cleared(path) &&
         MoveFileTo(fresh.c_str(), path.c_str());
}

}  // namespace

// The object keeps its address, but references to its strings or entries are no longer valid
// afterwards.
void ForgetRunRecord(RunRecord* record) {
  record->~RunRecord();
  ::new (record) RunRecord();
}

std::string RunRecordName(int group) { return "VELUMOR.U" + TwoDigits(group); }
std::string NewRunRecordName(int group) { return "VELUMOR.N" + TwoDigits(group); }

std::string EncodeRunRecord(const RunRecord& record) {
  std::string out(kMagic, sizeof kMagic);
  PutLe16(&out, kLayoutVersion);
  out.push_back(static_cast<char>(record.group));
  out.push_back('\0');
  Put32(&out, 0);  // the length, set below
  Put32(&out, 0);  // the CRC, set below
  Put32(&out, record.patchBodyCrc);
  Put32(&out, record.patchBodySize);
  PutName16(&out, record.backupFolderName);
  // The count has 16 bits, so a record can hold at most 65535 files; the same goes for the values
  // below.
  PutLe16(&out, static_cast<std::uint16_t>(record.files.size()));
  for (const RecordedFile& f : record.files) {
    out.push_back(static_cast<char>(KindByte(f.kind)));
    out.push_back(static_cast<char>(f.flags));
    PutLe16(&out, f.created);
    PutName16(&out, f.fileName);
    // ReadFileEntry reads these four in the same order.
    for (std::uint32_t v : {f.beforeSize, f.beforeCrc, f.afterSize, f.afterCrc}) Put32(&out, v);
  }
  PutLe16(&out, static_cast<std::uint16_t>(record.values.size()));
  for (const RecordedValue& v : record.values) {
    Put32(&out, v.rootKey);
    PutName16(&out, v.subKey);
    PutName16(&out, v.valueName);
    out.push_back(v.existed ? '\1' : '\0');
    Put32(&out, v.type);
    Put32(&out, static_cast<std::uint32_t>(v.data.size()));
    out += v.data;
  }
  // The length goes in before the CRC is computed, because the CRC covers it.
  std::string length;
  Put32(&length, static_cast<std::uint32_t>(out.size()));
  out.replace(8, 4, length);
  std::string crc;
  Put32(&crc, RecordCrc(out));
  out.replace(kCrcOffset, 4, crc);
  return out;
}

RunRecordRead DecodeRunRecord(const std::string& bytes, std::uint32_t bodyCrc, std::uint32_t bodySize, int group,
                              const std::string& backupFolderName, RunRecord* record) {
  // The record is emptied before the other arguments are used, so backupFolderName must not refer
  // to a string inside *record.
  ForgetRunRecord(record);
  // The smallest size let through is 26: the header and the u16 length of the folder name. This
  // keeps the fixed offsets read below within the bytes.
  if (bytes.size() < kHeaderSize + 2 || bytes.size() > kMaxRecordSize) return RunRecordRead::Damaged;
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || ReadLe16(bytes, 4) != kLayoutVersion ||
      bytes[7] != '\0' || ReadLe32(bytes, 8) != bytes.size() || ReadLe32(bytes, kCrcOffset) != RecordCrc(bytes))
    return RunRecordRead::Damaged;
  record->group = static_cast<std::uint8_t>(bytes[6]);
  record->patchBodyCrc = ReadLe32(bytes, 16);
  record->patchBodySize = ReadLe32(bytes, 20);
  FieldReader in{bytes, kHeaderSize};
  record->backupFolderName = in.Bytes(in.U16());
  if (!in.ok || !IsSafeBackupFolderName(record->backupFolderName) || !ParseEntries(&in, record)) {
    // ParseEntries may have added entries before it failed, so none of them may reach the caller.
    ForgetRunRecord(record);
    return RunRecordRead::Damaged;
  }
  // Compared only after the whole record has proved sound, so a broken record is Damaged whichever
  // patch it names. On OtherPatch, *record keeps what was decoded.
  if (record->patchBodyCrc != bodyCrc || record->patchBodySize != bodySize || record->group != group ||
      FoldedPath(record->backupFolderName) != FoldedPath(backupFolderName))
    return RunRecordRead::OtherPatch;
  return RunRecordRead::Readable;
}

RunRecordRead ReadRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName,
                            std::uint32_t bodyCrc, std::uint32_t bodySize, RunRecord* record) {
  ForgetRunRecord(record);
  std::string bytes;
  RunRecordRead read = ReadRecordFile(targetRoot, BackupPathBelowRoot(backupFolderName, RunRecordName(group)), &bytes);
  // Only Missing leads to the new name; a damaged or unreadable record under its own name is the
  // final answer.
  if (read == RunRecordRead::Missing)
    read = ReadRecordFile(targetRoot, BackupPathBelowRoot(backupFolderName, NewRunRecordName(group)), &bytes);
  if (read != RunRecordRead::Readable) return read;
  return DecodeRunRecord(bytes, bodyCrc, bodySize, group, backupFolderName, record);
}

bool ReplaceRunRecord(const std::string& targetRoot, const RunRecord& record, std::string* previous) {
  previous->clear();
  // Read before PutRecordBytes removes the file. A failed read can leave *previous filled with
  // zero bytes, so any result but Readable empties it; the new record is written either way.
  if (ReadRecordFile(targetRoot, BackupPathBelowRoot(record.backupFolderName, RunRecordName(record.group)), previous) !=
      RunRecordRead::Readable)
    previous->clear();
  return PutRecordBytes(targetRoot, record.group, record.backupFolderName, EncodeRunRecord(record));
}

bool RestoreRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName,
                      const std::string& bytes) {
  if (bytes.empty()) return RemoveRunRecord(targetRoot, group, backupFolderName);
  return PutRecordBytes(targetRoot, group, backupFolderName, bytes);
}

bool RemoveRunRecord(const std::string& targetRoot, int group, const std::string& backupFolderName) {
  // The result is kept rather than returned at once, so the new name is cleared even when this one
  // stays. A file left there would be taken by ReadRunRecord as the group's record.
  const bool own = Cleared(RecordPathIn(targetRoot, backupFolderName, RunRecordName(group)));
  return Cleared(RecordPathIn(targetRoot, backupFolderName, NewRunRecordName(group))) && own;
}
