/*
 * Lists an opened patch container as JSON or as plain text. ListPatch builds one JSON tree, first
 * a group for each location record and then each group's backup folder and records, and the text
 * form is rendered from that same tree. The reading goes through shared state: the position in
 * Container.workingFile, which runs from one part of the script to the next, and CurrentRecord,
 * which is copied into the tree before the next record is read. The first failure sets the error
 * text, and later steps test it to stop reading. Description, branding and codec come from the
 * fields of Container.
 */
#include "maker/checks/patch_listing.h"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "container/container.h"
#include "engine/location_records.h"
#include "engine/script_reader.h"
#include "format/script_layout.h"
#include "maker/planning/script_text.h"
#include "messages/diagnostics.h"
#include "platform/byte_order.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "state/engine_state.h"

using json = nlohmann::ordered_json;

namespace {

// Text that cannot be converted is returned as its original bytes, so the result need not be valid
// UTF-8, and whoever writes it out must allow for that.
std::string Utf8(const std::string& big5) {
  std::string text;
  return ShownTextOf(big5, &text) ? text : big5;
}

// A registry key as the listing shows it: the root key's name, '\\' and the sub key.
std::string KeyPath(std::uint32_t rootKey, const std::string& subKey) {
  return RegistryKeyName(rootKey, "") + "\\" + Utf8(subKey);
}

json Window(std::uint32_t start, std::uint32_t length) {
  return json{{"start", start}, {"length", length}};
}

// A registry block's bytes at the record's dataOffset: the condition value and the operations.
bool ReadRegistryBlock(json* block) {
  // This moves the working file away from the list of records; RecordOf puts the position back
  // afterwards.
  if (SeekFromStart(Container.workingFile, CurrentRecord.dataOffset) != CurrentRecord.dataOffset) return false;
  RegistryCondition condition;
  if (!ReadRegistryCondition(&condition)) return false;
  (*block)["condition"] = {{"key", KeyPath(condition.rootKey, condition.subKey)},
                           {"value", Utf8(condition.valueName)},
                           {"trimCount", condition.trimCount}};
  json operations = json::array();
  // Only kOpEnd ends the list normally. A head that cannot be read, or a value's data that is too
  // long or cut short, fails the whole block.
  for (;;) {
    RegistryOperationHead head;
    if (!ReadRegistryOperationHead(&head)) return false;
    const std::uint8_t code = head.code;
    if (code == kOpEnd) break;
    if (code == kOpOpenKey) {
      operations.push_back({{"op", "open key"}, {"key", KeyPath(head.rootKey, head.subKey)}});
    } else if (code == kOpSetValue) {
      const std::uint32_t type = head.valueType, length = head.dataLength;
      // The length comes from the script itself, so it is checked against the limit before that
      // much memory is taken.
      if (length > kMaxSetValueData) return false;
      std::string data(length, '\0');
      if (length > 0 && !ReadScriptBytes(&data[0], length)) return false;
      json op = {{"op", "set value"}, {"value", Utf8(head.valueName)}, {"type", type}, {"bytes", length}};
      // Types 1 and 2 are shown as text up to the first zero byte: the data "1.0\0" gives "1.0".
      // Without a zero byte, find returns npos and substr takes all of the data.
      if ((type == 1 || type == 2) && !data.empty()) op["text"] = Utf8(data.substr(0, data.find('\0')));
      // Only exactly 4 bytes are shown as a number, lowest byte first: 02 01 00 00 gives 258. Type
      // 4 with another length keeps just its type and byte count.
      if (type == 4 && length == 4)
        op["number"] = ReadLe32(data, 0);
      operations.push_back(op);
    } else {
      // For other codes nothing is read beyond the head, and the next head is read right after it.
      operations.push_back({{"op", "skipped"}, {"code", code}});
    }
  }
  (*block)["operations"] = operations;
  return true;
}

// Works on CurrentRecord, which ReadRecord has just filled, so it must be called before the next
// record is read. Only a registry block can set *error here, since it alone needs more reading
// from the file.
json RecordOf(RecordKind kind, std::string* error) {
  const ScriptRecord& r = CurrentRecord;
  json record = {{"kind", RecordKindName(kind)}};
  switch (kind) {
    case RecordKind::kPatchedFile: {
      record["name"] = Utf8(r.fileName);
      record["newSize"] = r.newSize;
      record["newCrc"] = HexText(r.newCrc);
      // A window of length 0 means there is none, so the field is left out; the same holds for the
      // old versions below.
      if (r.newWindowLength != 0) record["newWindow"] = Window(r.newWindowStart, r.newWindowLength);
      json versions = json::array();
      for (std::uint16_t v = 0; v < r.versionCount; ++v) {
        const OldVersion& old = r.versions[v];
        json version = {{"size", old.header.oldSize}, {"crc", HexText(old.header.oldCrc)}};
        // An old version gets a name of its own only where it differs from the record's file name,
        // which the text form then shows as "as NAME".
        if (old.oldName != r.fileName) version["name"] = Utf8(old.oldName);
        if (old.windowLength != 0) version["window"] = Window(old.windowStart, old.windowLength);
        versions.push_back(version);
      }
      record["oldVersions"] = versions;
      record["optional"] = r.optional;
      record["quiet"] = r.quiet;
      break;
    }
    case RecordKind::kAddedFile:
      record["name"] = Utf8(r.fileName);
      record["size"] = r.dataLength;
      break;
    case RecordKind::kObsoleteFile:
      record["name"] = Utf8(r.fileName);
      break;
    case RecordKind::kRegistryBlock: {
      // The next record starts at this position, while the block's bytes lie at dataOffset. The
      // position is restored after a failed read too; otherwise ReadRecord would go on from inside
      // the block.
      const std::uint32_t next = FilePosition(Container.workingFile);
      if (!ReadRegistryBlock(&record)) *error = "a registry block cannot be read";
      SeekFromStart(Container.workingFile, next);
      break;
    }
    case RecordKind::kEndOfGroup:  // ends the group's list: never a record of it
      break;
  }
  return record;
}

// Record kinds are told apart by the strings of RecordKindName, the function that RecordOf wrote
// them with, so a changed name stays in step. Windows are shown as start+length: start 1200 and
// length 300 give "1200+300".
std::string Text(const json& patch) {
  std::string out;
  for (const json& g : patch["groups"]) {
    out += "group " + std::to_string(g["group"].get<int>()) + ": " + g["location"].get<std::string>();
    // Only a group located through the registry has a key, and its value is set together with it
    // in ListLocations.
    if (g.contains("key")) out += " " + g["key"].get<std::string>() + ", value \"" + g["value"].get<std::string>() + "\"";
    out += "; backup folder \"" + g["backupFolder"].get<std::string>() + "\"\n";
    for (const json& r : g["records"]) {
      const std::string kind = r["kind"];
      if (kind == RecordKindName(RecordKind::kPatchedFile)) {
        out += "  patched   " + r["name"].get<std::string>() + ": new " + std::to_string(r["newSize"].get<std::uint32_t>()) +
               " bytes, CRC " + r["newCrc"].get<std::string>();
        if (r.contains("newWindow"))
          out += ", window " + std::to_string(r["newWindow"]["start"].get<std::uint32_t>()) + "+" +
                 std::to_string(r["newWindow"]["length"].get<std::uint32_t>());
        out += "; " + std::to_string(r["oldVersions"].size()) + " old version" + (r["oldVersions"].size() == 1 ? "" : "s") + " (";
        bool first = true;
        for (const json& v : r["oldVersions"]) {
          out += (first ? "" : ", ") + std::to_string(v["size"].get<std::uint32_t>()) + " bytes";
          if (v.contains("name")) out += " as " + v["name"].get<std::string>();
          if (v.contains("window"))
            out += " window " + std::to_string(v["window"]["start"].get<std::uint32_t>()) + "+" +
                   std::to_string(v["window"]["length"].get<std::uint32_t>());
          first = false;
        }
        out += ")";
        if (r["optional"].get<bool>()) out += ", optional";
        if (r["quiet"].get<bool>()) out += ", quiet";
        out += "\n";
      } else if (kind == RecordKindName(RecordKind::kAddedFile)) {
        out += "  added     " + r["name"].get<std::string>() + ": " + std::to_string(r["size"].get<std::uint32_t>()) + " bytes\n";
      } else if (kind == RecordKindName(RecordKind::kObsoleteFile)) {
        out += "  obsolete  " + r["name"].get<std::string>() + "\n";
      } else if (kind == RecordKindName(RecordKind::kRegistryBlock) && r.contains("condition")) {
        out += "  registry  if " + r["condition"]["key"].get<std::string>() + " value \"" +
               r["condition"]["value"].get<std::string>() + "\" is set:\n";
        for (const json& op : r["operations"]) {
          const std::string what = op["op"];
          if (what == "open key") out += "              open " + op["key"].get<std::string>() + "\n";
          else if (what == "set value") {
            out += "              set \"" + op["value"].get<std::string>() + "\" (type " +
                   std::to_string(op["type"].get<std::uint32_t>()) + ", " + std::to_string(op["bytes"].get<std::uint32_t>()) + " bytes)";
            if (op.contains("text")) out += " = \"" + op["text"].get<std::string>() + "\"";
            if (op.contains("number")) out += " = " + std::to_string(op["number"].get<std::uint32_t>());
            out += "\n";
          } else {
            out += "              code " + std::to_string(op["code"].get<int>()) + ", passed over\n";
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

std::string DescriptionUtf8() {
  // A copy is changed, so the container keeps its text. The byte 0x01 marks a line break;
  // replacing it before the conversion cannot split a character, as the second byte of a Big5
  // character is 0x40 or higher.
  std::string description = Container.descriptionText;
  for (char& c : description)
    if (c == '\x01') c = '\n';
  std::string utf8;
  return ShownTextOf(description, &utf8) ? utf8 : "(not valid Big5) " + description;
}

std::vector<BrandingLine> BrandingLines() {
  std::vector<BrandingLine> lines;
  if (!Container.branded) return lines;
  const Branding& b = Container.branding;
  // The pairs hold pointers into Container.branding, so the strings are not copied; the order here
  // is the order of the lines.
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"caption", &b.caption},
                                   {"vendor", &b.vendor}, {"url", &b.url}}) {
    if (value->empty()) continue;
    std::string utf8;
    lines.push_back({key, ShownTextOf(*value, &utf8) ? utf8 : *value});
  }
  return lines;
}

std::string BodyCodecText() {
  switch (OpenedContainerCodec()) {
    case BodyCodec::kStored: return "stored";
    case BodyCodec::kDeflate: return "raw deflate";
    case BodyCodec::kLzma2:
      return "LZMA2, dictionary of " + std::to_string(Container.integrity.codecParameter) + " bytes";
  }
  // Reached only with a codec value outside the cases above.
  return "";
}

namespace {

// The groups as their location records give them, until one cannot be read (*error says so).
json ListLocations(std::string* error) {
  json groups = json::array();
  // The callback returns 0 for every record, so a nonzero result of the walk below comes from the
  // walk itself.
  auto list = [&groups](int g, const LocationRecord& record) -> MessageNumber {
    json group = {{"group", g}};
    switch (record.kind) {
      case kGivenFolder: group["location"] = "the given folder"; break;
      case kWindowsFolder: group["location"] = "the Windows folder"; break;
      case kSystemFolder: group["location"] = "the System folder"; break;
      case kRegistryPath: {
        group["location"] = "the folder in the registry at";
        group["key"] = KeyPath(record.rootKey, record.subKey);
        group["value"] = Utf8(record.valueName);
        break;
      }
      // Every kind not named above is listed this way.
      default: group["location"] = "the previous group's folder"; break;
    }
    groups.push_back(group);
    return 0;
  };
  // Receives the number of the record the walk failed at. If that equals kMaxLocationGroups, the
  // message says there are too many records instead of naming one. Groups listed before the
  // failure stay in the result.
  int unreadable = 0;
  if (WalkLocationRecords(list, &unreadable) != 0)
    *error = unreadable == kMaxLocationGroups ? "more than 20 location records"
                                              : "location record " + std::to_string(unreadable) + " cannot be read";
  return groups;
}

// Each group's backup folder and records from its body, the bodies back to back after the
// location records, until one cannot be read (*error says so).
void ListGroupBodies(json* groups, std::string* error) {
  for (json& group : *groups) {
    // An error from ListLocations stops the loop as well: the bodies follow the last location
    // record, so their start is not reached if one of those cannot be read.
    if (!error->empty()) break;
    std::string backup;
    if (!ReadScriptString(&backup)) {
      *error = "group " + std::to_string(group["group"].get<int>()) + ": the backup folder name cannot be read";
      break;
    }
    group["backupFolder"] = Utf8(backup);
    json records = json::array();
    for (;;) {
      // Records are numbered from 0 in the message: a failure after two listed records names
      // record 2.
      RecordKind kind = RecordKind::kEndOfGroup;
      if (!ReadRecord(&kind)) {
        *error = "group " + std::to_string(group["group"].get<int>()) + ": record " +
                 std::to_string(records.size()) + " cannot be read";
        break;
      }
      if (kind == RecordKind::kEndOfGroup) break;
      // The record is added before the error is tested, so a registry block that failed still
      // appears in the JSON with its kind.
      records.push_back(RecordOf(kind, error));
      if (!error->empty()) break;
    }
    group["records"] = records;
  }
  // Groups that were not reached, or whose backup folder name could not be read, get empty fields,
  // because Text reads both from every group.
  for (json& group : *groups)
    if (!group.contains("records")) group["records"] = json::array(), group["backupFolder"] = "";
}

// What the JSON listing tells of the container besides the script.
void AddContainerFields(json* patch) {
  (*patch)["description"] = DescriptionUtf8();
  (*patch)["scriptStart"] = Container.scriptStart;
  (*patch)["scriptBytes"] = FileLength(Container.workingFile) - Container.scriptStart;
  (*patch)["integrity"] = Container.bodyChecked
                              ? json{{"bodySize", Container.integrity.bodySize}, {"bodyCrc", HexText(Container.integrity.bodyCrc)}}
                              : json();
  (*patch)["body"] = BodyCodecText();
  (*patch)["texts"] = Utf8Names() ? "UTF-8" : "Big5";
  // Stays null, and is written as null, when there are no branding lines.
  json branding;
  for (const BrandingLine& line : BrandingLines()) branding[line.key] = line.utf8;
  (*patch)["branding"] = branding;
}

}  // namespace

// Returns false when anything could not be read, with the reason in *error. The JSON listing is
// still filled in then, with the groups and records read up to that point.
bool ListPatch(bool asJson, std::string* listing, std::string* error) {
  json patch;
  error->clear();
  // The location records, then the group bodies back to back.
  json groups = ListLocations(error);
  // Must follow ListLocations, which leaves the working file at the first group body.
  ListGroupBodies(&groups, error);
  // The JSON type keeps the order of insertion, so adding these fields before the groups puts them
  // first in the output. The text form shows only the groups and does not need them.
  if (asJson) AddContainerFields(&patch);
  patch["groups"] = groups;
  // A name of a hand-made script need not be Big5: its bytes then stand for themselves in the
  // text, and as U+FFFD in the JSON, which must be UTF-8 (dump would throw otherwise).
  *listing = asJson ? patch.dump(2, ' ', false, json::error_handler_t::replace) + "\n" : Text(patch);
  return error->empty();
}
