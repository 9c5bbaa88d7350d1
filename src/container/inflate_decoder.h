// A decoder of raw deflate streams (stored, fixed and dynamic blocks up to the last one), for
// the patch body and the check of a container's end. It takes the stream a byte at a time and
// hands the decoded bytes on in pieces of at most kInflatePieceSize.
//
// It refuses what zlib's inflate refuses for raw deflate, at the same point of the stream: a
// block type of 3, stored lengths that do not match, more than 286 length or 30 distance
// codes, an over-subscribed or incomplete code (a literal/length or distance code of one
// 1-bit code excepted; an empty distance code fails only when a distance is read), a length
// repeat before the first length or past the last, no end-of-block code, the codes 286, 287
// and the distances 30, 31 of the fixed block, a distance past the decoded bytes. A code-length
// code of no codes reads each length as 0 from one bit, as zlib's does. velumor.exe links it
// instead of zlib's inflate.
#pragma once

#include <cstdint>

#include "format/message_numbers.h"

constexpr std::uint32_t kInflatePieceSize = 1024;

// What InflateRaw returns when the input ends before the last block does (not a message).
constexpr MessageNumber kInflateCutShort = -1;
// What InflateRaw returns when its memory cannot be had (not a message).
constexpr MessageNumber kInflateNoMemory = -2;

// The decoder's two ends.
class InflateStream {
 public:
  // The next byte of the stream; false when there is none (or it cannot be read).
  virtual bool Take(std::uint8_t* to) = 0;
  // The next `count` decoded bytes; a result other than 0 stops the decoding with it.
  virtual MessageNumber Put(const std::uint8_t* bytes, std::uint32_t count) = 0;

 protected:
  ~InflateStream() = default;
};

// Decodes the stream with its 32 KiB window and tables in one AllocateMemory block. 0 once
// the last block has ended (nothing after it is taken); kMsgPatchBroken when the stream is
// corrupt; kInflateNoMemory; kInflateCutShort, once every byte decoded so far is put, when
// Take has no more; otherwise what Put returned.
MessageNumber InflateRaw(InflateStream& stream);
