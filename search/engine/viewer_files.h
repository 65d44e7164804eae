#pragma once
// The viewer family's file tests by wide (drive-form) name, and the byte-order-mark tests
// on an open file.
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace search {

// Whether the name exists, and whether it is a folder.
bool FileExistsInfo(const std::u16string& fileName, bool& isDirectory);
bool FileExistsNotDirectory(const std::u16string& fileName);
// A regular file opened for reading; an invalid file on failure and for anything else
// (a folder, a pipe, a device), without waiting on it.
platform::NativeFile OpenFileShared(const std::u16string& fileName);
// -1 when the size cannot be read.
// Not called by the programs; kept as a complete part of this library's interface.
int64_t FileSizeOfHandle(const platform::NativeFile& file);
// The first two bytes are FF FE or FE FF / the first three EF BB BF (read at offset 0).
bool IsFileUnicode(const platform::NativeFile& file);
// Not called by the programs; kept as a complete part of this library's interface.
bool IsFileUTF8(const platform::NativeFile& file);

}  // namespace search
