/*
 * Maps regular files read-only and turns SIGBUS on a mapped page into zeros plus a failure flag
 * instead of a crash. A fixed table of slots records each live mapping's address range. Map fills
 * a slot before returning the mapping, and the destructor empties it before unmapping. The SIGBUS
 * handler, installed once, scans the table without a lock: a fault in a known range replaces the
 * rest of that mapping with anonymous zero pages, and any other fault goes to the previous handler
 * or the default action.
 */
#include "platform/file_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>

namespace platform {
namespace {

// The mappings the handler knows, read in the handler without a lock: a slot is filled
// (end before begin) before its mapping is handed out and emptied before it is unmapped.
struct Slot {
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<bool> failed{false};
  std::atomic<uintptr_t> failedPage{0};  // the first page that failed
  std::atomic<bool> used{false};
};
// At most this many mappings live at once; Map fails with ENOMEM when every slot is used.
constexpr int kSlots = 64;
Slot g_slots[kSlots];
struct sigaction g_previous;
std::once_flag g_installed;
bool g_handlerInstalled = false;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (Slot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    // Zeros from the failed page to the end: the pages after a cut fail as well.
    const uintptr_t from = address & ~(page - 1);
    uintptr_t none = 0;
    // Only the first failure is kept: the exchange succeeds only while failedPage is still 0.
    slot.failedPage.compare_exchange_strong(none, from, std::memory_order_acq_rel);
    slot.failed.store(true, std::memory_order_release);
    // MAP_FIXED replaces the pages from the faulting one to the end; if this mmap fails, the fault
    // is passed on as a foreign one.
    if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED)
      return;  // the access is made again and reads zeros
    break;
  }
  // Not a page of ours: as it would have been without us.
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
    g_previous.sa_handler(sig);
    return;
  }
  // With the default action restored, the faulting access runs again and the second SIGBUS ends
  // the process.
  signal(sig, SIG_DFL);  // the access is made again and ends the process
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // Written only inside call_once, so Map reads it after its own call_once without a race.
  g_handlerInstalled = sigaction(SIGBUS, &action, &g_previous) == 0;
}

int TakeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_slots[i].used.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<ReadOnlyMapping> ReadOnlyMapping::Map(int fd, int64_t size) { return Map(fd, 0, size); }

std::unique_ptr<ReadOnlyMapping> ReadOnlyMapping::Map(int fd, int64_t offset, int64_t size) {
  const auto fail = [](int error) {
    errno = error;
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(errno);
  // mmap needs a page-aligned offset, and an empty mapping is refused.
  if (size <= 0 || offset < 0 || offset % sysconf(_SC_PAGESIZE) != 0 || !S_ISREG(st.st_mode)) return fail(EINVAL);
  if (static_cast<uint64_t>(size) > SIZE_MAX) return fail(ENOMEM);
  std::call_once(g_installed, InstallHandler);
  if (!g_handlerInstalled) return fail(ENOTSUP);
  const int slot = TakeSlot();
  if (slot < 0) return fail(ENOMEM);
  void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (data == MAP_FAILED) {
    const int error = errno;
    g_slots[slot].used.store(false);
    return fail(error);
  }
  Slot& s = g_slots[slot];
  // Stale state from a slot's earlier user is cleared before the new range is published.
  s.failed.store(false);
  s.failedPage.store(0);
  // End is stored before begin, and the handler loads begin first, so a nonzero begin always comes
  // with a valid end.
  s.end.store(reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size), std::memory_order_release);
  s.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
  return std::unique_ptr<ReadOnlyMapping>(new ReadOnlyMapping(static_cast<char*>(data), offset, size, slot));
}

ReadOnlyMapping::~ReadOnlyMapping() {
  Slot& s = g_slots[slot_];
  // The range is withdrawn before munmap, and the slot is freed only afterwards, so TakeSlot
  // cannot hand it out while the old range is still published.
  s.begin.store(0, std::memory_order_release);
  s.end.store(0, std::memory_order_release);
  munmap(data_, static_cast<size_t>(size_));
  s.used.store(false, std::memory_order_release);
}

bool ReadOnlyMapping::Failed() const { return g_slots[slot_].failed.load(std::memory_order_acquire); }

int64_t ReadOnlyMapping::FailedOffset() const {
  if (!Failed()) return -1;
  const uintptr_t page = g_slots[slot_].failedPage.load(std::memory_order_acquire);
  const auto begin = reinterpret_cast<uintptr_t>(data_);
  // For example, a mapping at file offset 8192 that failed at its second 4096-byte page gives
  // 12288; a failure at the first page gives the mapping's own offset.
  return offset_ + static_cast<int64_t>(page > begin ? page - begin : 0);
}

void ReadOnlyMapping::Release(int64_t offset) const {
  const int64_t page = sysconf(_SC_PAGESIZE);
  // Rounds down to whole pages within the mapping: with an offset of 10000 and 4096-byte pages,
  // 8192 bytes are dropped, and an offset below one page drops nothing.
  const int64_t end = std::min(offset, size_) / page * page;
  if (end > 0) (void)madvise(data_, static_cast<size_t>(end), MADV_DONTNEED);
}

}  // namespace platform
