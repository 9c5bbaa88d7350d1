// The resources of a 32-bit Windows program, read from its resource section and written back
// as a new one: what the maker needs to put the vendor's version information and icon into
// its copy of the stub.
//
// The new section takes the old one's place. Its size may change, so the sections after it
// move by whole section alignments; the only section allowed there is the one that holds the
// base relocations alone (as the linker places them), whose entry in the data directories is
// moved with it: its contents name addresses in the other sections, which stay where they are.
// Anything else after the resource section, or bytes after the last section, is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A resource type or name: a number, or a text (UTF-16) when `named`.
struct ResourceKey {
  bool named = false;
  std::uint16_t id = 0;
  std::u16string name;
};

bool operator==(const ResourceKey& a, const ResourceKey& b);
// The order of a resource directory's entries: texts first (compared without case, as the
// loader looks them up), then numbers, ascending.
bool operator<(const ResourceKey& a, const ResourceKey& b);

// One resource: type, name and language, and its bytes.
struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  std::string bytes;
};

constexpr std::uint16_t kResourceIcon = 3;
constexpr std::uint16_t kResourceGroupIcon = 14;
constexpr std::uint16_t kResourceVersion = 16;

// Every resource of the program `image` (the file's bytes), in the directory's order. False
// with the reason when `image` is no 32-bit Windows program or its resource directory is
// damaged (an entry outside the section, a loop, more than three levels).
bool ReadResources(const std::string& image, std::vector<Resource>* resources, std::string* reason);

// `image` with its resource section replaced by one that holds `resources` (sorted here into
// the directory's order), and its PE checksum recomputed when it had one. False with the
// reason, `image` unchanged, when the program's layout does not allow it (see above).
bool ReplaceResources(std::string* image, std::vector<Resource> resources, std::string* reason);

// The PE checksum of `image` (the field's own four bytes taken as zero), as the loader and
// the signing tools compute it.
std::uint32_t PeChecksum(const std::string& image);

// A signed program's signature taken off: the certificate table the security directory
// names, which must end the file, the zero padding (fewer than 8 bytes) between the last
// section and it, and the directory entry; the PE checksum is recomputed when there was one.
// `*removed` says whether there was a signature. False with the reason, `image` unchanged,
// when the entry names anything else (bytes between the sections and the table would be
// neither the program's nor the signature's, and are not guessed at).
bool RemoveSignature(std::string* image, bool* removed, std::string* reason);

// Where the last section's data ends in the program whose first bytes are `head` (which
// must hold its section table), 0 when they are no 32-bit Windows program's headers: the
// bytes to read for ReadResources when the file goes on with a patch.
std::uint64_t SectionsEnd(const std::string& head);
