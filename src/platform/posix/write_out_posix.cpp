// Early write-out of a long file's data. sync_file_range hands the pages to the disk, but the
// call itself does the kernel's work of preparing them, in the caller's time; so one worker
// thread makes the calls and the writer goes on rebuilding. Each request holds its own
// duplicate of the descriptor, so that the writer may close its file at any time. Requests
// are hints: when the worker lags behind, new ones are dropped, and FlushFile still writes
// (and waits for) everything.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/file_handle.h"

namespace {

constexpr std::size_t kMostWaiting = 16;

struct WriteOutRequest {
  int fd;
  off_t position;
  off_t count;
};

struct WriteOutQueue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<WriteOutRequest> waiting;
};

void WriteOutWorker(WriteOutQueue* queue) {
  for (;;) {
    WriteOutRequest request;
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      queue->wake.wait(hold, [queue] { return !queue->waiting.empty(); });
      request = queue->waiting.front();
      queue->waiting.pop_front();
    }
    sync_file_range(request.fd, request.position, request.count, SYNC_FILE_RANGE_WRITE);
    close(request.fd);
  }
}

// Made on first use and never destroyed: the worker may still wait on it while the process
// ends.
WriteOutQueue* Queue() {
  static WriteOutQueue* queue = [] {
    WriteOutQueue* q = new WriteOutQueue;
    std::thread(WriteOutWorker, q).detach();
    return q;
  }();
  return queue;
}

}  // namespace

void StartWriteOut(FileHandle file, std::uint32_t position, std::uint32_t count) {
  WriteOutQueue* queue = Queue();
  std::lock_guard<std::mutex> hold(queue->lock);
  if (queue->waiting.size() >= kMostWaiting) return;
  const int fd = fcntl(FdOf(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  queue->waiting.push_back({fd, static_cast<off_t>(position), static_cast<off_t>(count)});
  queue->wake.notify_one();
}
