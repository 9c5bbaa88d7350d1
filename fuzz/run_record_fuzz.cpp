// The run record's reader on arbitrary bytes: it must give a verdict, never crash or read out
// of bounds, and a record it takes must be exactly what the writer makes of what it read (so
// that nothing in a record it trusts went unread).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run_record_seed.h"
#include "staging/run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RunRecord record;
  const RunRecordRead read =
      DecodeRunRecord(bytes, kSeedBodyCrc, kSeedBodySize, 0, kSeedBackupFolderName, &record);
  if (read == RunRecordRead::Readable && EncodeRunRecord(record) != bytes) std::abort();
  return 0;
}
