// A decoder of raw LZMA2 streams (the chunks of the LZMA2 filter, up to their end marker),
// for the patch body. It takes the stream's bytes as it needs them and decodes into one
// window of the dictionary's size, which it hands on whole as it fills and at the end: the
// decoded bytes are written straight from the window, in as few pieces as the dictionary
// allows (a body no larger than its dictionary, as the maker chooses it, in one).
//
// It reads what liblzma's LZMA2 decoder reads and refuses what that refuses: a first chunk
// without a dictionary reset, an LZMA chunk without properties after a dictionary reset,
// literal and position bits over 4 together, a distance past the decoded bytes, an end
// marker inside a chunk, a chunk whose range coder does not end at its packed size with a
// zero code. velumor.exe links it instead of the library: 3 KB where that was 22 KB.
#pragma once

#include <cstdint>

#include "format/message_numbers.h"

// The decoder's two ends.
class Lzma2Stream {
 public:
  // The next `count` bytes of the stream into `to`; false when the stream has fewer left or
  // they cannot be read.
  virtual bool Take(std::uint8_t* to, std::uint32_t count) = 0;
  // The next `count` decoded bytes; a result other than 0 stops the decoding with it.
  virtual MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) = 0;

 protected:
  ~Lzma2Stream() = default;
};

// Decodes the stream with a window of `dictionary` bytes (at most 4 GiB less 16), all of the
// memory it needs in one AllocateMemory block of about the dictionary plus 94 KiB. 0 once the
// end marker is read (nothing after it is taken); kMsgPatchBroken when the stream is corrupt
// or cut short, or the memory cannot be had; otherwise what Put returned.
MessageNumber DecodeLzma2(std::uint32_t dictionary, Lzma2Stream& stream);
