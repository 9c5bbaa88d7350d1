#include "maker/writers/pe_resources.h"

#include <algorithm>
#include <map>

#include "platform/byte_order.h"

namespace {

constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kInitializedData = 0x00000040u;
constexpr std::size_t kSectionHeader = 40;
constexpr std::uint32_t kResourceDirectory = 2, kRelocationDirectory = 5;

void SetLe32(std::string* s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct Section {
  std::size_t header;  // where its header is in the file
  std::uint32_t virtualSize, rva, rawSize, rawOffset, flags;
  std::uint32_t End() const { return rva + std::max(virtualSize, rawSize); }
};

// The headers' fields the rewrite needs.
struct PeLayout {
  std::size_t optional = 0;     // the optional header's offset
  std::size_t directories = 0;  // the data directories' offset
  std::uint32_t directoryCount = 0, fileAlignment = 0, sectionAlignment = 0;
  std::vector<Section> sections;
  std::uint32_t DirectoryRva(std::uint32_t k, const std::string& image) const {
    return k < directoryCount ? ReadLe32(image, directories + 8 * k) : 0;
  }
  std::uint32_t DirectorySize(std::uint32_t k, const std::string& image) const {
    return k < directoryCount ? ReadLe32(image, directories + 8 * k + 4) : 0;
  }
};

// `image` may stop after the section table when `headersOnly`.
bool ReadLayout(const std::string& image, PeLayout* pe, std::string* reason, bool headersOnly = false) {
  *reason = "it is no 32-bit Windows program";
  if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return false;
  const std::uint32_t at = ReadLe32(image, 0x3C);
  if (at > image.size() || image.size() - at < 24 + 96 || image.compare(at, 4, std::string("PE\0\0", 4)) != 0)
    return false;
  const std::uint16_t count = ReadLe16(image, at + 6), optionalSize = ReadLe16(image, at + 20);
  pe->optional = at + 24;
  if (ReadLe16(image, pe->optional) != 0x10B || optionalSize < 96) return false;
  pe->sectionAlignment = ReadLe32(image, pe->optional + 32);
  pe->fileAlignment = ReadLe32(image, pe->optional + 36);
  pe->directoryCount = std::min<std::uint32_t>(ReadLe32(image, pe->optional + 92), (optionalSize - 96) / 8);
  pe->directories = pe->optional + 96;
  const std::size_t table = pe->optional + optionalSize;
  if (table + kSectionHeader * count > image.size() || pe->fileAlignment == 0 || pe->sectionAlignment == 0) {
    *reason = "its headers are damaged";
    return false;
  }
  pe->sections.clear();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t h = table + kSectionHeader * k;
    pe->sections.push_back({h, ReadLe32(image, h + 8), ReadLe32(image, h + 12), ReadLe32(image, h + 16),
                            ReadLe32(image, h + 20), ReadLe32(image, h + 36)});
    const Section& s = pe->sections.back();
    if (!headersOnly && (s.rawOffset > image.size() || image.size() - s.rawOffset < s.rawSize)) {
      *reason = "a section's data lies outside the file";
      return false;
    }
  }
  return true;
}

// The resource section as the directory reader sees it: its bytes and its address.
struct ResourceView {
  const std::string* image;
  std::uint32_t rva = 0, offset = 0, size = 0;
  bool Holds(std::uint32_t at, std::uint32_t length) const { return at <= size && size - at >= length; }
};

ResourceKey KeyAt(const ResourceView& view, std::uint32_t field, bool* ok) {
  ResourceKey key;
  if (!(field & kSubdirectory)) {
    key.id = static_cast<std::uint16_t>(field);
    *ok = field <= 0xFFFF;
    return key;
  }
  const std::uint32_t at = field & ~kSubdirectory;
  key.named = true;
  if (!view.Holds(at, 2)) return *ok = false, key;
  const std::uint16_t length = ReadLe16(*view.image, view.offset + at);
  if (!view.Holds(at + 2, 2u * length)) return *ok = false, key;
  for (std::uint16_t i = 0; i < length; ++i)
    key.name.push_back(static_cast<char16_t>(ReadLe16(*view.image, view.offset + at + 2 + 2 * i)));
  return key;
}

// The entries of the directory at `at`: (key field, target field).
bool DirectoryEntries(const ResourceView& view, std::uint32_t at,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>>* entries) {
  if (!view.Holds(at, 16)) return false;
  const std::uint32_t count = ReadLe16(*view.image, view.offset + at + 12) +
                              ReadLe16(*view.image, view.offset + at + 14);
  if (!view.Holds(at + 16, 8 * count)) return false;
  entries->clear();
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t e = view.offset + at + 16 + 8 * k;
    entries->emplace_back(ReadLe32(*view.image, e), ReadLe32(*view.image, e + 4));
  }
  return true;
}

// The three levels (type, name, language) below the root; a leaf above the third level or a
// directory at it is damage, which also rules out loops.
bool ReadLevel(const ResourceView& view, std::uint32_t at, int level, Resource partial,
               std::vector<Resource>* out) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  if (!DirectoryEntries(view, at, &entries)) return false;
  for (const auto& [field, target] : entries) {
    bool ok = true;
    const ResourceKey key = KeyAt(view, field, &ok);
    if (!ok || (target & kSubdirectory) != (level < 2 ? kSubdirectory : 0)) return false;
    if (level == 0) partial.type = key;
    if (level == 1) partial.name = key;
    if (level < 2) {
      if (!ReadLevel(view, target & ~kSubdirectory, level + 1, partial, out)) return false;
      continue;
    }
    if (key.named || !view.Holds(target, 16)) return false;
    Resource r = partial;
    r.language = key.id;
    const std::uint32_t dataRva = ReadLe32(*view.image, view.offset + target);
    const std::uint32_t dataSize = ReadLe32(*view.image, view.offset + target + 4);
    r.codePage = ReadLe32(*view.image, view.offset + target + 8);
    if (dataRva < view.rva || !view.Holds(dataRva - view.rva, dataSize)) return false;
    r.bytes = view.image->substr(view.offset + dataRva - view.rva, dataSize);
    out->push_back(std::move(r));
  }
  return true;
}

// The section that holds the resource directory, which must start it.
const Section* ResourceSection(const std::string& image, const PeLayout& pe, std::string* reason) {
  const std::uint32_t rva = pe.DirectoryRva(kResourceDirectory, image);
  for (const Section& s : pe.sections)
    if (rva != 0 && s.rva == rva) return &s;
  *reason = rva == 0 ? "it has no resources" : "its resource directory does not start a section";
  return nullptr;
}

// The resource section's bytes for `resources` at `rva`: the root, the type directories and
// the name directories (each 16 bytes and 8 per entry, breadth first), the names, the data
// entries, then the data, each 8-byte aligned.
class SectionBuilder {
 public:
  using Languages = std::map<std::uint16_t, const Resource*>;
  using Names = std::map<ResourceKey, Languages>;

  SectionBuilder(const std::vector<Resource>& resources, std::uint32_t rva) : rva_(rva) {
    for (const Resource& r : resources) tree_[r.type][r.name][r.language] = &r;
  }

  std::string Build() {
    std::uint32_t size = Directory(tree_.size()), leaves = 0;
    for (const auto& [type, names] : tree_) {
      size += Directory(names.size());
      for (const auto& [name, languages] : names) size += Directory(languages.size()), leaves += languages.size();
    }
    namesAt_ = size;
    for (const auto& [type, names] : tree_) {
      Name(type);
      for (const auto& [name, languages] : names) Name(name);
    }
    names_.resize(AlignUp(static_cast<std::uint32_t>(names_.size()), 8), '\0');
    entriesAt_ = namesAt_ + static_cast<std::uint32_t>(names_.size());
    dataAt_ = entriesAt_ + 16 * leaves;
    WriteDirectories();
    return directories_ + names_ + entries_ + data_;
  }

 private:
  static std::uint32_t Directory(std::size_t entries) { return 16 + 8 * static_cast<std::uint32_t>(entries); }

  void Name(const ResourceKey& key) {
    if (!key.named || nameAt_.count(key.name) != 0) return;
    nameAt_[key.name] = namesAt_ + static_cast<std::uint32_t>(names_.size());
    PutLe16(&names_, static_cast<std::uint16_t>(key.name.size()));
    for (char16_t c : key.name) PutLe16(&names_, static_cast<std::uint16_t>(c));
  }

  std::uint32_t Field(const ResourceKey& key) { return key.named ? kSubdirectory | nameAt_[key.name] : key.id; }

  template <typename Map>
  void Header(const Map& entries) {
    std::size_t named = 0;
    for (const auto& item : entries) named += item.first.named ? 1 : 0;
    directories_.append(12, '\0');
    PutLe16(&directories_, static_cast<std::uint16_t>(named));
    PutLe16(&directories_, static_cast<std::uint16_t>(entries.size() - named));
  }

  void WriteDirectories() {
    std::uint32_t next = Directory(tree_.size());
    Header(tree_);
    for (const auto& [type, names] : tree_) {
      PutLe32(&directories_, Field(type));
      PutLe32(&directories_, kSubdirectory | next);
      next += Directory(names.size());
    }
    for (const auto& [type, names] : tree_) {
      Header(names);
      for (const auto& [name, languages] : names) {
        PutLe32(&directories_, Field(name));
        PutLe32(&directories_, kSubdirectory | next);
        next += Directory(languages.size());
      }
    }
    for (const auto& [type, names] : tree_)
      for (const auto& [name, languages] : names) {
        directories_.append(14, '\0');
        PutLe16(&directories_, static_cast<std::uint16_t>(languages.size()));
        for (const auto& [language, resource] : languages) Leaf(language, *resource);
      }
  }

  void Leaf(std::uint16_t language, const Resource& r) {
    PutLe32(&directories_, language);
    PutLe32(&directories_, entriesAt_ + static_cast<std::uint32_t>(entries_.size()));
    PutLe32(&entries_, rva_ + dataAt_ + static_cast<std::uint32_t>(data_.size()));
    PutLe32(&entries_, static_cast<std::uint32_t>(r.bytes.size()));
    PutLe32(&entries_, r.codePage);
    PutLe32(&entries_, 0);
    data_ += r.bytes;
    data_.resize(AlignUp(static_cast<std::uint32_t>(data_.size()), 8), '\0');
  }

  std::map<ResourceKey, Names> tree_;
  std::map<std::u16string, std::uint32_t> nameAt_;
  std::uint32_t rva_, namesAt_ = 0, entriesAt_ = 0, dataAt_ = 0;
  std::string directories_, names_, entries_, data_;
};

// Whether the sections after the resource section can move: only the base relocations, and
// no data directory but theirs points past the resource section.
bool AfterResourcesMovable(const std::string& image, const PeLayout& pe, const Section& resources,
                           std::string* reason) {
  for (const Section& s : pe.sections) {
    if (s.rva <= resources.rva) continue;
    if (pe.DirectoryRva(kRelocationDirectory, image) != s.rva) {
      *reason = "its resource section is followed by a section other than the base relocations";
      return false;
    }
    if (s.rawSize != 0 && s.rawOffset < resources.rawOffset + resources.rawSize) {
      *reason = "the section after its resources lies before them in the file";
      return false;
    }
  }
  for (std::uint32_t k = 0; k < pe.directoryCount; ++k) {
    if (k == kRelocationDirectory || k == 4 /* the certificate table: a file offset */) continue;
    if (pe.DirectoryRva(k, image) > resources.rva && k != kResourceDirectory) {
      *reason = "data directory " + std::to_string(k) + " points past its resource section";
      return false;
    }
  }
  std::uint32_t fileEnd = 0;
  for (const Section& s : pe.sections) fileEnd = std::max(fileEnd, s.rawOffset + s.rawSize);
  if (fileEnd != image.size()) {
    *reason = "it has " + std::to_string(image.size() - fileEnd) + " bytes after its last section";
    return false;
  }
  return true;
}

}  // namespace

bool operator==(const ResourceKey& a, const ResourceKey& b) {
  return a.named == b.named && (a.named ? a.name == b.name : a.id == b.id);
}

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

bool ReadResources(const std::string& image, std::vector<Resource>* resources, std::string* reason) {
  PeLayout pe;
  if (!ReadLayout(image, &pe, reason)) return false;
  const Section* s = ResourceSection(image, pe, reason);
  if (s == nullptr) return false;
  ResourceView view{&image, s->rva, s->rawOffset, std::min(s->rawSize, std::max(s->virtualSize, 16u))};
  resources->clear();
  if (!ReadLevel(view, 0, 0, Resource(), resources)) {
    *reason = "its resource directory is damaged";
    return false;
  }
  return true;
}

bool ReplaceResources(std::string* image, std::vector<Resource> resources, std::string* reason) {
  PeLayout pe;
  if (!ReadLayout(*image, &pe, reason)) return false;
  const Section* found = ResourceSection(*image, pe, reason);
  if (found == nullptr || !AfterResourcesMovable(*image, pe, *found, reason)) return false;
  const Section rsrc = *found;
  const std::string section = SectionBuilder(resources, rsrc.rva).Build();
  const std::uint32_t rawSize = AlignUp(static_cast<std::uint32_t>(section.size()), pe.fileAlignment);
  const std::uint32_t span = AlignUp(std::max(rsrc.virtualSize, rsrc.rawSize), pe.sectionAlignment);
  const std::int64_t moveRva =
      std::int64_t(AlignUp(std::max<std::uint32_t>(static_cast<std::uint32_t>(section.size()), rawSize),
                           pe.sectionAlignment)) - span;
  const std::int64_t moveRaw = std::int64_t(rawSize) - rsrc.rawSize;
  std::string out = *image;
  for (const Section& s : pe.sections) {
    if (s.rva <= rsrc.rva) continue;
    SetLe32(&out, s.header + 12, static_cast<std::uint32_t>(s.rva + moveRva));
    SetLe32(&out, s.header + 20, static_cast<std::uint32_t>(s.rawOffset + moveRaw));
  }
  SetLe32(&out, rsrc.header + 8, static_cast<std::uint32_t>(section.size()));
  SetLe32(&out, rsrc.header + 16, rawSize);
  SetLe32(&out, pe.directories + 8 * kResourceDirectory + 4, static_cast<std::uint32_t>(section.size()));
  if (const std::uint32_t relocations = pe.DirectoryRva(kRelocationDirectory, *image); relocations > rsrc.rva)
    SetLe32(&out, pe.directories + 8 * kRelocationDirectory, static_cast<std::uint32_t>(relocations + moveRva));
  SetLe32(&out, pe.optional + 56, static_cast<std::uint32_t>(ReadLe32(*image, pe.optional + 56) + moveRva));
  if (rsrc.flags & kInitializedData)
    SetLe32(&out, pe.optional + 8, static_cast<std::uint32_t>(ReadLe32(*image, pe.optional + 8) + moveRaw));
  std::string padded = section;
  padded.resize(rawSize, '\0');
  out = out.substr(0, rsrc.rawOffset) + padded + out.substr(rsrc.rawOffset + rsrc.rawSize);
  if (ReadLe32(*image, pe.optional + 64) != 0) SetLe32(&out, pe.optional + 64, PeChecksum(out));
  *image = std::move(out);
  return true;
}

std::uint32_t PeChecksum(const std::string& image) {
  std::size_t field = std::string::npos;
  if (image.size() >= 0x40) {
    const std::uint32_t at = ReadLe32(image, 0x3C);
    if (at < image.size() && image.size() - at >= 24 + 68) field = at + 24 + 64;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i >= field && i < field + 4) continue;
    std::uint32_t word = static_cast<std::uint8_t>(image[i]);
    if (i + 1 < image.size()) word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(image[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

bool RemoveSignature(std::string* image, bool* removed, std::string* reason) {
  constexpr std::uint32_t kSecurityDirectory = 4;
  *removed = false;
  PeLayout pe;
  if (!ReadLayout(*image, &pe, reason)) return true;  // no headers that can name a signature
  const std::uint32_t table = pe.DirectoryRva(kSecurityDirectory, *image);
  const std::uint32_t size = pe.DirectorySize(kSecurityDirectory, *image);
  if (table == 0 && size == 0) return true;
  std::uint32_t sectionsEnd = 0;
  for (const Section& s : pe.sections) sectionsEnd = std::max(sectionsEnd, s.rawOffset + s.rawSize);
  const bool padded = table >= sectionsEnd && table - sectionsEnd < 8 &&
                      image->find_first_not_of('\0', sectionsEnd) >= table;
  if (table > image->size() || image->size() - table != size || !padded) {
    *reason = "its security directory names a certificate table that is not where a signing tool puts it "
              "(at the end of the file, after the last section)";
    return false;
  }
  std::string out = image->substr(0, sectionsEnd);
  SetLe32(&out, pe.directories + 8 * kSecurityDirectory, 0);
  SetLe32(&out, pe.directories + 8 * kSecurityDirectory + 4, 0);
  if (ReadLe32(out, pe.optional + 64) != 0) SetLe32(&out, pe.optional + 64, PeChecksum(out));
  *image = std::move(out);
  *removed = true;
  return true;
}

std::uint64_t SectionsEnd(const std::string& head) {
  PeLayout pe;
  std::string reason;
  if (!ReadLayout(head, &pe, &reason, true)) return 0;
  std::uint64_t end = 0;
  for (const Section& s : pe.sections) end = std::max<std::uint64_t>(end, std::uint64_t{s.rawOffset} + s.rawSize);
  return end;
}
