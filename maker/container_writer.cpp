/*
 * Packs a patch's texts and script into a container and appends it to a copy of a stub program.
 * BuildContainer joins the parts, deflates or stores them, and frames the body with a header and a
 * trailer; WriteStubWithTail takes bytes such as these as its tail and renames the finished file
 * into place. Both report failure as false with a reason in `error`.
 */
#include "maker/container_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "format/container_layout.h"

std::vector<std::uint8_t> DeflateRaw(const std::string& bytes) {
  z_stream stream{};
  // The minus in -15 selects raw deflate, with a 32 KiB window.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that a single call with Z_FINISH can end the stream; the excess is
  // cut off by total_out.
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

bool BuildContainer(const ContainerContents& contents, std::vector<std::uint8_t>* container,
                    std::string* error) {
  // The header holds these lengths in 16 bits: 65535 still fits, while 65536 would be written as 0
  // by the casts below.
  if (contents.firstText.size() > 0xFFFF || contents.description.size() > 0xFFFF) {
    *error = "a text block is longer than 65535 bytes";
    return false;
  }
  // The order matters: the header gets the lengths of the first two parts only, and the script is
  // whatever follows them.
  const std::string plain = contents.firstText + contents.description + contents.script;
  std::vector<std::uint8_t> body;
  if (contents.deflate)
    body = DeflateRaw(plain);
  else
    body.assign(plain.begin(), plain.end());
  // The largest body let through makes the trailer's sum exactly 0xFFFFFFFF, so it cannot wrap in
  // 32 bits.
  if (body.size() > 0xFFFFFFFFull - kContainerOverhead) {
    *error = "the patch body does not fit in 4 GiB";
    return false;
  }

  std::uint8_t header[kContainerHeaderSize] = {};
  std::memcpy(header, contents.headerReserved.data(), contents.headerReserved.size());
  // The deflate bit is masked out of the caller's bits, so the flag follows `deflate` alone and
  // matches how the body was stored.
  header[kHeaderFlagsOffset] = static_cast<std::uint8_t>((contents.otherFlagBits & ~kFlagDeflatedBody) |
                                                          (contents.deflate ? kFlagDeflatedBody : 0));
  std::memcpy(header + kReservedBlockOffset, contents.reservedBlock.data(), kReservedBlockSize);
  WriteLe16(header + kFirstTextLengthOffset, static_cast<std::uint16_t>(contents.firstText.size()));
  WriteLe16(header + kDescriptionLengthOffset, static_cast<std::uint16_t>(contents.description.size()));

  std::uint8_t trailer[kContainerTrailerSize];
  WriteLe32(trailer, static_cast<std::uint32_t>(body.size() + kContainerOverhead));
  WriteLe32(trailer + 4, contents.trailerReserved);

  container->assign(header, header + kContainerHeaderSize);
  container->insert(container->end(), body.begin(), body.end());
  container->insert(container->end(), trailer, trailer + kContainerTrailerSize);
  return true;
}

bool WriteStubWithTail(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                       const std::string& outPath, std::string* error) {
  std::ifstream stub(stubPath, std::ios::binary);
  if (!stub) {
    *error = "cannot read the stub " + stubPath + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(stub)), std::istreambuf_iterator<char>());
  if (stub.bad()) {
    *error = "cannot read the stub " + stubPath;
    return false;
  }
  const std::string temporary = outPath + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    out.close();
    // Tested after close, because a full disk may show only when the buffered bytes are flushed;
    // an earlier failed write also stays set in the stream.
    if (!out) {
      std::remove(temporary.c_str());
      *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), outPath.c_str()) != 0) {
    *error = "cannot rename " + temporary + " to " + outPath + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
