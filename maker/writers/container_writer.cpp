#include "maker/writers/container_writer.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "format/container_layout.h"
#include "format/crc.h"
#include "format/integrity_record.h"
#include "maker/cli/interrupt.h"
#include "maker/planning/input_files.h"
#include "platform/tool_platform.h"

namespace {

// Sizes beyond 32 bits can only arise where size_t is wider.
bool MoreThan4GiB(std::uint64_t size) { return size > 0xFFFFFFFFull; }

// Bodies are deflated in pieces of this size, side by side, and the pieces joined into one
// stream. A piece starts without the bytes before it as history, which costs a few hundred
// bytes per piece at most.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;
constexpr std::size_t kFinePieceSize = std::size_t{1} << 18;
constexpr std::size_t kFinePiecesBelow = std::size_t{4} << 20;
// A piece is cut at a record's start only when that leaves so many bytes on both sides.
constexpr std::size_t kMinCutPiece = std::size_t{64} << 10;
// The strongest level: near-optimal parsing. The applier's inflate reads any valid stream.
constexpr int kLevel = 12;
// Each compressor at that level holds about 9 MiB.
constexpr std::size_t kMaxThreads = 8;

std::vector<std::uint8_t> DeflatePiece(const char* bytes, std::size_t size) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, size) + 16);
  const std::size_t n = compressor == nullptr
                            ? 0
                            : libdeflate_deflate_compress(compressor, bytes, size, out.data(),
                                                          out.size());
  libdeflate_free_compressor(compressor);
  out.resize(n);
  return out;
}

// Whether `stream` inflates to exactly `bytes` and ends there.
bool InflatesTo(const std::vector<std::uint8_t>& stream, const std::string& bytes) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<std::uint8_t> out(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::size_t at = 0;
  int r;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    const std::size_t n = out.size() - z.avail_out;
    if (at + n > bytes.size() || std::memcmp(out.data(), bytes.data() + at, n) != 0) {
      inflateEnd(&z);
      return false;
    }
    at += n;
  } while (r == Z_OK);
  inflateEnd(&z);
  return r == Z_STREAM_END && at == bytes.size() && z.avail_in == 0;
}

// Turns a complete raw deflate stream into one that goes on, so that another stream can
// follow: its final block is marked as not final, and an empty stored block after it (the
// marker a sync flush writes) brings the stream to a byte boundary. Inflating with Z_BLOCK
// stops at every block boundary, which gives the final block's header (the last boundary
// before it) and the bit where its end-of-block code ends (the stop after it). False when the
// stream does not inflate to its end; the joined stream is checked whole afterwards.
bool MakeContinuable(std::vector<std::uint8_t>* piece) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<std::uint8_t> sink(1 << 16);
  z.next_in = piece->data();
  z.avail_in = static_cast<uInt>(piece->size());
  std::uint64_t lastBlock = 0;  // bit position of the final block's header
  std::uint64_t end = 0;        // bit position after its end-of-block code
  int r;
  do {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    r = inflate(&z, Z_BLOCK);
    if (r != Z_OK || (z.data_type & 128) == 0) continue;
    const std::uint64_t bit = std::uint64_t{z.total_in} * 8 - static_cast<std::uint64_t>(z.data_type & 7);
    if ((z.data_type & 64) == 0)
      lastBlock = bit;
    else
      end = bit;
  } while (r == Z_OK);
  inflateEnd(&z);
  if (r != Z_STREAM_END || end == 0) return false;
  std::vector<std::uint8_t>& p = *piece;
  p[lastBlock / 8] = static_cast<std::uint8_t>(p[lastBlock / 8] & ~(1u << (lastBlock % 8)));
  // The stored block's header is three 0 bits from `end`, then padding to the byte boundary,
  // then LEN 0 and NLEN 0xFFFF.
  p.resize((end + 7) / 8);
  if (end % 8 != 0) p.back() = static_cast<std::uint8_t>(p.back() & ((1u << (end % 8)) - 1));
  p.resize((end + 3 + 7) / 8, 0);
  const std::uint8_t marker[] = {0x00, 0x00, 0xFF, 0xFF};
  p.insert(p.end(), marker, marker + 4);
  return true;
}

}  // namespace

namespace {

// Where the pieces of a body of `size` bytes start: every `pieceSize` bytes, and at each cut
// that leaves at least kMinCutPiece bytes to the pieces on both sides of it (closer cuts are
// passed over, and a short last piece joins the one before).
std::vector<std::size_t> PieceStarts(std::size_t size, std::size_t pieceSize,
                                     std::vector<std::size_t> cuts) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::size_t> kept;
  std::size_t last = 0;
  for (std::size_t c : cuts)
    if (c >= last + kMinCutPiece && c + kMinCutPiece <= size) kept.push_back(last = c);
  kept.push_back(size);
  std::vector<std::size_t> starts;
  std::size_t from = 0;
  for (std::size_t to : kept) {
    for (std::size_t at = from; at < to; at += pieceSize)
      if (at == from || to - at >= kMinCutPiece) starts.push_back(at);
    from = to;
  }
  if (starts.empty()) starts.push_back(0);
  return starts;
}

}  // namespace

std::vector<std::uint8_t> DeflateRaw(const std::string& bytes, const std::vector<std::size_t>& cuts,
                                     std::vector<BodyPiece>* report) {
  // Smaller bodies are cut finer, so that they too are spread over several threads.
  const std::size_t pieceSize = bytes.size() < kFinePiecesBelow ? kFinePieceSize : kPieceSize;
  const std::vector<std::size_t> starts = PieceStarts(bytes.size(), pieceSize, cuts);
  const std::size_t pieces = starts.size();
  auto endOf = [&](std::size_t k) { return k + 1 < pieces ? starts[k + 1] : bytes.size(); };
  std::vector<std::vector<std::uint8_t>> out(pieces);
  std::vector<bool> joined(pieces, true);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next++) < pieces;) {
      const std::size_t size = endOf(k) - starts[k];
      out[k] = DeflatePiece(bytes.data() + starts[k], size);
      if (k + 1 < pieces) joined[k] = MakeContinuable(&out[k]);
    }
  };
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
      {pieces, std::max(1u, std::thread::hardware_concurrency()), kMaxThreads}));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();

  std::vector<std::uint8_t> stream;
  std::vector<BodyPiece> made;
  bool ok = true;
  for (std::size_t k = 0; k < pieces; ++k) {
    ok = ok && joined[k] && !out[k].empty();
    stream.insert(stream.end(), out[k].begin(), out[k].end());
    made.push_back(BodyPiece{starts[k], endOf(k) - starts[k], out[k].size()});
  }
  // The pieces are joined at the bit level: the whole is inflated once more before it is
  // trusted, and zlib's one-piece stream is the fallback.
  if (ok && InflatesTo(stream, bytes)) {
    if (report != nullptr) *report = std::move(made);
    return stream;
  }
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> single(deflateBound(&z, bytes.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = single.data();
  z.avail_out = static_cast<uInt>(single.size());
  deflate(&z, Z_FINISH);
  single.resize(z.total_out);
  deflateEnd(&z);
  if (report != nullptr) *report = {BodyPiece{0, bytes.size(), single.size()}};
  return single;
}

const char* BodyCodecName(BodyCodec codec) {
  switch (codec) {
    case BodyCodec::kStored: return "stored";
    case BodyCodec::kDeflate: return "deflated";
    case BodyCodec::kLzma2: return "LZMA2";
  }
  return "";
}

std::uint32_t Lzma2DictionaryFor(std::size_t size, std::uint32_t dictionary) {
  std::uint32_t d = kMinLzma2Dictionary;
  while (d < dictionary && d < size) d *= 2;
  return d < dictionary ? d : dictionary;
}

namespace {

// LZMA2 at the strongest preset with `dictionary` and the given literal and position bits;
// empty when the encoder fails.
std::vector<std::uint8_t> Lzma2Stream(const std::string& bytes, std::uint32_t dictionary, std::uint32_t lc,
                                      std::uint32_t lp, std::uint32_t pb) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return {};
  options.dict_size = dictionary;
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The .xz bound covers its headers as well, so it holds any raw stream of these bytes.
  std::vector<std::uint8_t> body(1 + lzma_stream_buffer_bound(bytes.size()));
  body[0] = kLzma2BodyLead;
  std::size_t at = 1;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             bytes.size(), body.data(), &at, body.size()) != LZMA_OK)
    return {};
  body.resize(at);
  return body;
}

}  // namespace

std::vector<std::uint8_t> Lzma2Body(const std::string& bytes, std::uint32_t dictionary) {
  // Delta streams are bytes without a 4-byte structure: position bits of 0 gave 1-1.5 % less
  // than the preset's 2 on the corpus pairs, with 1, 3 or 4 literal bits best by turns. Each
  // setting is tried side by side, and the smallest (the first of equals) taken. A large body
  // gets the second alone: each encoder holds about ten times its dictionary, and encodes
  // about a megabyte a second.
  struct Setting {
    std::uint32_t lc, lp, pb;
  };
  const Setting settings[] = {{3, 0, 2}, {3, 0, 0}, {1, 0, 0}, {4, 0, 0}};
  constexpr std::size_t kSettings = sizeof settings / sizeof settings[0];
  constexpr std::size_t kTryAllBelow = std::size_t{16} << 20;
  const std::size_t first = bytes.size() < kTryAllBelow ? 0 : 1;
  const std::size_t end = bytes.size() < kTryAllBelow ? kSettings : 2;
  std::vector<std::uint8_t> made[kSettings];
  std::vector<std::thread> encoders;
  for (std::size_t k = first; k < end; ++k)
    encoders.emplace_back([&, k] {
      made[k] = Lzma2Stream(bytes, dictionary, settings[k].lc, settings[k].lp, settings[k].pb);
    });
  for (std::thread& t : encoders) t.join();
  std::size_t best = first;
  for (std::size_t k = first; k < end; ++k) {
    if (made[k].empty()) return {};
    if (made[k].size() < made[best].size()) best = k;
  }
  return std::move(made[best]);
}

std::uint64_t BodyShare(const ContainerContents& contents, const std::vector<BodyPiece>& pieces,
                        std::size_t start, std::size_t length) {
  const std::size_t from = contents.firstText.size() + contents.description.size() + start;
  const std::size_t to = from + length;
  double share = 0;
  for (const BodyPiece& p : pieces) {
    if (!p.Holds(from, length)) continue;
    const std::size_t a = std::max(from, p.start), b = std::min(to, p.start + p.length);
    share += static_cast<double>(p.stored) * static_cast<double>(b - a) / static_cast<double>(p.length);
  }
  return static_cast<std::uint64_t>(share + 0.5);
}

namespace {

// Why `contents` cannot be written, or "": a text block longer than its 16-bit length field,
// features without the record that names them, a body beyond the record's 32-bit sizes.
std::string ContentsProblem(const ContainerContents& contents, std::size_t plainSize) {
  if (contents.firstText.size() > 0xFFFF || contents.description.size() > 0xFFFF)
    return "a text block is longer than 65535 bytes";
  if (contents.features != 0 && !contents.integrityRecord)
    return "the branding is marked in the integrity record, which --no-check leaves out";
  // Before any compressing: the record's and the script's sizes are 32-bit.
  if (MoreThan4GiB(plainSize)) return "the patch body extracts to more than 4 GiB";
  return "";
}

// The body in the codec it ends up with: the one asked for, except that LZMA2 needs the
// record (else raw deflate), and gives way to raw deflate where that is smaller unless
// lzma2Always. The deflated pieces start at the records' offsets; an LZMA2 body, one stream,
// gets them scaled to its size.
struct EncodedBody {
  BodyCodec codec = BodyCodec::kStored;
  std::uint32_t dictionary = 0;  // an LZMA2 body's, 0 for the others
  std::vector<std::uint8_t> bytes;
  std::vector<BodyPiece> pieces;
};

bool EncodeBody(const ContainerContents& contents, const std::string& plain, EncodedBody* body,
                std::string* error) {
  const bool lzma2 = contents.codec == BodyCodec::kLzma2 && contents.integrityRecord;
  switch (contents.codec) {
    case BodyCodec::kStored:
      body->codec = BodyCodec::kStored;
      body->bytes.assign(plain.begin(), plain.end());
      body->pieces = {BodyPiece{0, plain.size(), plain.size()}};
      return true;
    case BodyCodec::kDeflate:
    case BodyCodec::kLzma2:
      break;
  }
  std::vector<std::size_t> cuts;
  for (std::size_t c : contents.scriptCuts)
    cuts.push_back(contents.firstText.size() + contents.description.size() + c);
  std::vector<std::uint8_t> lzma2Bytes;
  std::thread lzma2Encoder;
  const std::uint32_t dictionary = lzma2 ? Lzma2DictionaryFor(plain.size(), contents.lzma2Dictionary) : 0;
  if (lzma2) lzma2Encoder = std::thread([&] { lzma2Bytes = Lzma2Body(plain, dictionary); });
  body->codec = BodyCodec::kDeflate;
  body->bytes = DeflateRaw(plain, cuts, &body->pieces);
  if (!lzma2) return true;
  lzma2Encoder.join();
  if (lzma2Bytes.empty()) {
    *error = "the LZMA2 encoder failed";
    return false;
  }
  if (lzma2Bytes.size() < body->bytes.size() || contents.lzma2Always) {
    const double scale = static_cast<double>(lzma2Bytes.size()) / static_cast<double>(body->bytes.size());
    for (BodyPiece& p : body->pieces) p.stored = static_cast<std::size_t>(static_cast<double>(p.stored) * scale + 0.5);
    body->bytes = std::move(lzma2Bytes);
    body->codec = BodyCodec::kLzma2;
    body->dictionary = dictionary;
  }
  return true;
}

}  // namespace

bool BuildContainer(const ContainerContents& contents, std::vector<std::uint8_t>* container,
                    std::string* error, std::vector<BodyPiece>* pieces, BodyCodec* chosen) {
  const std::string plain = contents.firstText + contents.description + contents.script;
  const std::string problem = ContentsProblem(contents, plain.size());
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  EncodedBody body;
  if (!EncodeBody(contents, plain, &body, error)) return false;
  if (pieces != nullptr) *pieces = std::move(body.pieces);
  if (chosen != nullptr) *chosen = body.codec;
  if (body.bytes.size() > 0xFFFFFFFFull - kContainerOverhead) {
    *error = "the patch body does not fit in 4 GiB";
    return false;
  }

  std::uint8_t header[kContainerHeaderSize] = {};
  std::memcpy(header, contents.headerReserved.data(), contents.headerReserved.size());
  header[kHeaderFlagsOffset] =
      static_cast<std::uint8_t>((contents.otherFlagBits & ~kFlagDeflatedBody) | CodecFlagBits(body.codec));
  std::memcpy(header + kReservedBlockOffset, contents.reservedBlock.data(), kReservedBlockSize);
  WriteLe16(header + kFirstTextLengthOffset, static_cast<std::uint16_t>(contents.firstText.size()));
  WriteLe16(header + kDescriptionLengthOffset, static_cast<std::uint16_t>(contents.description.size()));
  const std::uint32_t containerSize = static_cast<std::uint32_t>(body.bytes.size() + kContainerOverhead);
  if (contents.integrityRecord) {
    IntegrityRecord record;
    record.bodySize = static_cast<std::uint32_t>(plain.size());
    record.bodyCrc = CrcUpdate(kCrcRegisterStart, plain.data(), plain.size());
    record.containerSize = containerSize;
    record.features = contents.features | CodecFeatureBits(body.codec);
    record.codecParameter = body.dictionary;
    WriteIntegrityRecord(header, record);
  }

  std::uint8_t trailer[kContainerTrailerSize];
  WriteLe32(trailer, containerSize);
  WriteLe32(trailer + 4, contents.trailerReserved);

  container->assign(header, header + kContainerHeaderSize);
  container->insert(container->end(), body.bytes.begin(), body.bytes.end());
  container->insert(container->end(), trailer, trailer + kContainerTrailerSize);
  return true;
}

bool WriteStubCopy(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                   const std::string& path, std::string* error) {
  std::string bytes;
  if (!ReadInputFile(stubPath, "the stub", 0xFFFFFFFFu, &bytes, error)) return false;
  const std::size_t padding = (8 - (bytes.size() + tail.size()) % 8) % 8;
  const char zeros[8] = {};
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.write(zeros, static_cast<std::streamsize>(padding));
  out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove(NativePath(path), ignored);
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteStubWithTail(const std::string& stubPath, const std::vector<std::uint8_t>& tail,
                       const std::string& outPath, std::string* error) {
  const std::string temporary = outPath + ".partial";
  const RemovedOnInterrupt guard(temporary);
  if (!WriteStubCopy(stubPath, tail, temporary, error)) return false;
  HoldForTest("write");
  std::string reason;
  if (!RenameReplacing(NativePath(temporary), NativePath(outPath), &reason)) {
    *error = "cannot rename " + temporary + " to " + outPath + ": " + reason;
    std::error_code ignored;
    std::filesystem::remove(NativePath(temporary), ignored);
    return false;
  }
  return true;
}
