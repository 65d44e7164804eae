#pragma once
// What identifies a store's bytes: its size and a hash (FNV-1a) of its last 64 KB. A store
// only grows at its end or is made anew, so a file made from a store records its stamp,
// and a reader that finds another stamp knows the file belongs to an older store. The
// text form is the line "Speicherstand <size> <hash as 16 hex digits>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

struct StoreStamp {
  int64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const StoreStamp&) const = default;
};

// The stamp of the file's first `size` bytes (the size it had when the reader opened it);
// nullopt when it cannot be read.
std::optional<StoreStamp> StoreStampOf(const NativeFile& file, int64_t size);
// The stamp of the file as it is now (POSIX path); nullopt when it cannot be read.
std::optional<StoreStamp> StoreStampOf(const std::string& path);

std::string StoreStampLine(const StoreStamp& stamp);
// nullopt for a line that is no stamp (a trailing CR or LF is allowed).
std::optional<StoreStamp> ParseStoreStampLine(std::string_view line);

}  // namespace platform
