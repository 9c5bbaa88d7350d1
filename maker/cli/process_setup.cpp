#include "maker/cli/process_setup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "maker/cli/interrupt.h"
#include "platform/tool_platform.h"
#if defined(_WIN32)
#include "platform/library_search.h"
#endif

Arguments PrepareProcess(int argc, char** argv) {
#if defined(_WIN32)
  // Before anything can load a DLL: the tool may be run from a Downloads folder.
  RestrictLibrarySearch();
#endif
#if defined(__GLIBC__)
  // Large buffers (files, the suffix array, streams, compressors) come straight from the
  // system and go back to it when freed. Left to itself, the allocator raises this threshold
  // to the largest buffer freed so far, and buffers of the later steps then stay in its heap
  // after use: a fifth to a quarter more peak memory on the release pairs of
  // bench/corpus_bench.sh.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  InstallInterruptCleanup();
  PrepareToolConsole();
  TakeBig5LeadBytes();
  return ToolArguments(argc, argv);
}
