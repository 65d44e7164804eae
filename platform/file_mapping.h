#pragma once
// A read-only mapping of an open file. Reading a page that the file no longer holds (it
// was cut meanwhile) or that the disk cannot read would end the process with SIGBUS; such
// a page reads as zeros instead, and Failed() says so from then on, so the reader reports
// a read error as it would for a failed read. (The page the new end of a cut file lies in
// stays mapped: its bytes past the end read as zeros without a failure.)
#include <cstdint>
#include <memory>

namespace platform {

class ReadOnlyMapping {
 public:
  // The first `size` bytes of the file; null when they cannot be mapped (nothing to map,
  // not a regular file, no address space left), with the reason in errno.
  static std::unique_ptr<ReadOnlyMapping> Map(int fd, int64_t size);
  // `size` bytes from `offset`, which must be a multiple of the page size.
  static std::unique_ptr<ReadOnlyMapping> Map(int fd, int64_t offset, int64_t size);
  ~ReadOnlyMapping();
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

  const char* Data() const { return data_; }
  int64_t Size() const { return size_; }
  // Whether a page could not be read since the file was mapped.
  bool Failed() const;
  // The file offset of the first page that could not be read; -1 while none failed.
  int64_t FailedOffset() const;
  // Gives back the whole pages below `offset` that were read: they stay in the page cache
  // and read the same if touched again, but no longer count to this process's memory. A
  // reader passing once over a large file keeps only the part it is at.
  void Release(int64_t offset) const;

 private:
  ReadOnlyMapping(char* data, int64_t offset, int64_t size, int slot)
      : data_(data), offset_(offset), size_(size), slot_(slot) {}
  char* data_;
  int64_t offset_;  // of data_ in the file
  int64_t size_;
  int slot_;  // in the table the SIGBUS handler looks in
};

}  // namespace platform
