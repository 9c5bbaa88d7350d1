#include "maker/writers/stub_identity.h"

#include <algorithm>
#include <cstring>

#include "maker/planning/input_files.h"
#include "maker/writers/pe_resources.h"
#include "platform/byte_order.h"

const char* const kVersionTextKeys[7] = {"CompanyName",    "ProductName",    "FileDescription", "FileVersion",
                                         "ProductVersion", "LegalCopyright", "OriginalFilename"};

namespace {

const char16_t kIconGroup[] = u"PATCHICON";
constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedSize = 52;

std::u16string Ascii16(const char* text) { return std::u16string(text, text + std::strlen(text)); }

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 to UTF-16: false at the first byte that is not well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
bool Utf16Of(const std::string& utf8, std::u16string* out) {
  out->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                        : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra)) return false;
    std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
    if (c >= 0x10000) {
      out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// A node of the version information: a key, a value (text or binary) and children, each
// 4-byte aligned after the node's header and key.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;         // 1: the value is text
  std::uint16_t valueLength = 0;  // as stored: UTF-16 units for text, bytes otherwise
  std::string value;
  std::vector<VersionNode> children;
};

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

bool ParseNode(const std::string& data, std::size_t at, std::size_t limit, VersionNode* node, std::size_t* end) {
  if (at + 6 > limit) return false;
  const std::size_t length = ReadLe16(data, at);
  node->valueLength = ReadLe16(data, at + 2);
  node->type = ReadLe16(data, at + 4);
  if (length < 6 || at + length > limit) return false;
  *end = at + length;
  std::size_t p = at + 6;
  for (; p + 2 <= *end && ReadLe16(data, p) != 0; p += 2) node->key.push_back(static_cast<char16_t>(ReadLe16(data, p)));
  if (p + 2 > *end) return false;
  p = Align4(p + 2);
  const std::size_t valueBytes = node->type == 1 ? 2u * node->valueLength : node->valueLength;
  if (p > *end || valueBytes > *end - p) return false;
  node->value = data.substr(p, valueBytes);
  for (p = Align4(p + valueBytes); p < *end; p = Align4(p)) {
    VersionNode child;
    if (!ParseNode(data, p, *end, &child, &p)) return false;
    node->children.push_back(std::move(child));
  }
  return true;
}

void WriteNode(const VersionNode& node, std::string* out) {
  const std::size_t at = out->size();
  out->append(2, '\0');
  PutLe16(out, node.valueLength);
  PutLe16(out, node.type);
  for (char16_t c : node.key) PutLe16(out, static_cast<std::uint16_t>(c));
  PutLe16(out, 0);
  out->resize(Align4(out->size()), '\0');
  *out += node.value;
  for (const VersionNode& child : node.children) {
    out->resize(Align4(out->size()), '\0');
    WriteNode(child, out);
  }
  const std::size_t length = out->size() - at;
  (*out)[at] = static_cast<char>(length);
  (*out)[at + 1] = static_cast<char>(length >> 8);
}

// The string table's strings: the first table of StringFileInfo.
std::vector<VersionNode>* StringTable(VersionNode* root) {
  for (VersionNode& child : root->children)
    if (child.key == u"StringFileInfo" && !child.children.empty()) return &child.children[0].children;
  return nullptr;
}

std::string TextOf(const VersionNode& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) text.push_back(static_cast<char16_t>(ReadLe16(node.value, i)));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return Utf8Of(text);
}

std::string Numbers(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

// `root`'s fixed numbers at `offset` (8: file, 16: product) set to follow `text`.
void SetFixedNumbers(VersionNode* root, std::size_t offset, const std::string& text) {
  std::uint16_t n[4] = {0, 0, 0, 0};
  if (!DottedVersion(text, n)) std::fill(n, n + 4, 0);
  std::string& fixed = root->value;
  const std::uint32_t ms = (std::uint32_t{n[0]} << 16) | n[1], ls = (std::uint32_t{n[2]} << 16) | n[3];
  for (int i = 0; i < 4; ++i) {
    fixed[offset + i] = static_cast<char>(ms >> (8 * i));
    fixed[offset + 4 + i] = static_cast<char>(ls >> (8 * i));
  }
}

Resource* Find(std::vector<Resource>* resources, std::uint16_t type, const ResourceKey* name) {
  for (Resource& r : *resources)
    if (!r.type.named && r.type.id == type && (name == nullptr || r.name == *name)) return &r;
  return nullptr;
}

bool ParseVersion(const std::string& bytes, VersionNode* root, std::string* reason) {
  std::size_t end = 0;
  if (!ParseNode(bytes, 0, bytes.size(), root, &end) || root->key != u"VS_VERSION_INFO" ||
      root->value.size() != kFixedSize || ReadLe32(root->value, 0) != kFixedSignature) {
    *reason = "its version information is damaged";
    return false;
  }
  if (StringTable(root) == nullptr) {
    *reason = "its version information has no string table";
    return false;
  }
  return true;
}

// The version resource with the vendor's texts: each replaces the stub's or, when the stub
// has none of that key, is added at the end of the table.
bool NewVersion(std::vector<Resource>* resources, const StubIdentity& identity, std::string* reason) {
  ResourceKey one;
  one.id = 1;
  Resource* version = Find(resources, kResourceVersion, &one);
  VersionNode root;
  if (version == nullptr) {
    *reason = "it has no version information";
    return false;
  }
  if (!ParseVersion(version->bytes, &root, reason)) return false;
  std::vector<VersionNode>& strings = *StringTable(&root);
  for (const auto& [key, utf8] : identity.texts) {
    VersionNode text;
    text.key = Ascii16(key.c_str());
    text.type = 1;
    std::u16string value;
    Utf16Of(utf8, &value);
    text.valueLength = static_cast<std::uint16_t>(value.size() + 1);
    for (char16_t c : value) PutLe16(&text.value, static_cast<std::uint16_t>(c));
    PutLe16(&text.value, 0);
    auto same = std::find_if(strings.begin(), strings.end(), [&](const VersionNode& n) { return n.key == text.key; });
    if (same == strings.end()) strings.push_back(text);
    else *same = text;
    if (key == "FileVersion") SetFixedNumbers(&root, 8, utf8);
    if (key == "ProductVersion") SetFixedNumbers(&root, 16, utf8);
  }
  version->bytes.clear();
  WriteNode(root, &version->bytes);
  return true;
}

// The icon group PATCHICON with the vendor's images, which take the numbers from 1 up that no
// other icon has, in the group's language; the group's old images are dropped.
bool NewIcon(std::vector<Resource>* resources, const StubIdentity& identity, std::string* reason) {
  ResourceKey groupName;
  groupName.named = true;
  groupName.name = kIconGroup;
  Resource* group = Find(resources, kResourceGroupIcon, &groupName);
  if (group == nullptr || group->bytes.size() < 6 || group->bytes.size() < 6 + 14u * ReadLe16(group->bytes, 4)) {
    *reason = group == nullptr ? "it has no icon group PATCHICON" : "its icon group PATCHICON is damaged";
    return false;
  }
  std::vector<std::uint16_t> dropped;
  for (std::size_t k = 0; k < ReadLe16(group->bytes, 4); ++k) dropped.push_back(ReadLe16(group->bytes, 6 + 14 * k + 12));
  const std::uint16_t language = group->language;
  std::string bytes;
  PutLe16(&bytes, 0);
  PutLe16(&bytes, 1);
  PutLe16(&bytes, static_cast<std::uint16_t>(identity.icon.size()));
  std::vector<Resource> images;
  resources->erase(std::remove_if(resources->begin(), resources->end(),
                                  [&](const Resource& r) {
                                    return !r.type.named && r.type.id == kResourceIcon && !r.name.named &&
                                           std::find(dropped.begin(), dropped.end(), r.name.id) != dropped.end();
                                  }),
                   resources->end());
  std::uint16_t id = 0;
  for (const IconImage& image : identity.icon) {
    ResourceKey name;
    do name.id = ++id; while (Find(resources, kResourceIcon, &name) != nullptr);
    bytes += static_cast<char>(image.width & 0xFF);
    bytes += static_cast<char>(image.height & 0xFF);
    bytes += static_cast<char>(image.colours);
    bytes += '\0';
    PutLe16(&bytes, image.planes);
    PutLe16(&bytes, image.bitCount);
    PutLe32(&bytes, static_cast<std::uint32_t>(image.bytes.size()));
    PutLe16(&bytes, name.id);
    ResourceKey iconType;
    iconType.id = kResourceIcon;
    images.push_back({iconType, name, language, 0, image.bytes});
  }
  Find(resources, kResourceGroupIcon, &groupName)->bytes = bytes;
  resources->insert(resources->end(), images.begin(), images.end());
  return true;
}

bool SameResources(std::vector<Resource> a, std::vector<Resource> b) {
  auto order = [](const Resource& x, const Resource& y) {
    if (!(x.type == y.type)) return x.type < y.type;
    if (!(x.name == y.name)) return x.name < y.name;
    return x.language < y.language;
  };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Resource& x, const Resource& y) {
    return x.type == y.type && x.name == y.name && x.language == y.language && x.codePage == y.codePage &&
           x.bytes == y.bytes;
  });
}

}  // namespace

std::string VersionTextKeys() {
  std::string list;
  for (std::size_t k = 0; k < 7; ++k) list += std::string(k == 0 ? "" : k == 6 ? " or " : ", ") + kVersionTextKeys[k];
  return list;
}

std::string AddVersionText(const std::string& key, const std::string& utf8, StubIdentity* identity) {
  if (std::none_of(kVersionTextKeys, kVersionTextKeys + 7, [&](const char* k) { return key == k; }))
    return "unknown version information key \"" + key + "\": it is " + VersionTextKeys();
  for (const auto& given : identity->texts)
    if (given.first == key) return "the version information key " + key + " is given twice";
  std::u16string text;
  if (utf8.empty()) return "the version information text " + key + " is empty";
  if (!Utf16Of(utf8, &text)) return "the version information text " + key + " is not UTF-8";
  if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }))
    return "the version information text " + key + " holds a control character (a line end, a tab)";
  if (text.size() > kVersionTextLimit)
    return "the version information text " + key + " is " + std::to_string(text.size()) + " UTF-16 units long; " +
           "at most " + std::to_string(kVersionTextLimit) + " are taken";
  identity->texts.emplace_back(key, utf8);
  return "";
}

std::string AddVersionTextArgument(const std::string& keyValue, StubIdentity* identity) {
  const std::size_t eq = keyValue.find('=');
  if (eq == std::string::npos)
    return "--version-info takes KEY=VALUE, not \"" + keyValue + "\" (KEY is " + VersionTextKeys() + ")";
  return AddVersionText(keyValue.substr(0, eq), keyValue.substr(eq + 1), identity);
}

bool DottedVersion(const std::string& text, std::uint16_t numbers[4]) {
  std::size_t count = 0, at = 0;
  std::uint16_t n[4] = {0, 0, 0, 0};
  while (true) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end - at > 5 || count == 4) return false;
    const unsigned long value = std::stoul(text.substr(at, end - at));
    if (value > 0xFFFF) return false;
    n[count++] = static_cast<std::uint16_t>(value);
    if (end == text.size()) break;
    if (text[end] != '.') return false;
    at = end + 1;
  }
  std::copy(n, n + 4, numbers);
  return true;
}

bool SetStubIdentity(std::string* stub, const StubIdentity& identity, std::string* reason) {
  std::vector<Resource> before, meant, found;
  if (!ReadResources(*stub, &before, reason)) return false;
  meant = before;
  if (!identity.texts.empty() && !NewVersion(&meant, identity, reason)) return false;
  if (!identity.iconPath.empty() && !NewIcon(&meant, identity, reason)) return false;
  std::string image = *stub;
  if (!ReplaceResources(&image, meant, reason)) return false;
  if (!ReadResources(image, &found, reason)) {
    *reason = "its rewritten resources cannot be read back: " + *reason;
    return false;
  }
  if (!SameResources(meant, found)) {
    *reason = "its rewritten resources read back differently from what was written";
    return false;
  }
  std::vector<std::pair<std::string, std::string>> texts;
  std::string fileNumbers, productNumbers;
  if (!ReadVersionTexts(image, &texts, &fileNumbers, &productNumbers, reason)) return false;
  for (const auto& given : identity.texts)
    if (std::find(texts.begin(), texts.end(), given) == texts.end()) {
      *reason = "its rewritten version information does not hold the " + given.first + " given";
      return false;
    }
  *stub = std::move(image);
  return true;
}

bool ReadVersionTexts(const std::string& image, std::vector<std::pair<std::string, std::string>>* texts,
                      std::string* fileNumbers, std::string* productNumbers, std::string* reason) {
  std::vector<Resource> resources;
  if (!ReadResources(image, &resources, reason)) return false;
  ResourceKey one;
  one.id = 1;
  const Resource* version = Find(&resources, kResourceVersion, &one);
  VersionNode root;
  if (version == nullptr) {
    *reason = "it has no version information";
    return false;
  }
  if (!ParseVersion(version->bytes, &root, reason)) return false;
  texts->clear();
  for (const VersionNode& node : *StringTable(&root)) texts->emplace_back(Utf8Of(node.key), TextOf(node));
  *fileNumbers = Numbers(ReadLe32(root.value, 8), ReadLe32(root.value, 12));
  *productNumbers = Numbers(ReadLe32(root.value, 16), ReadLe32(root.value, 20));
  return true;
}
