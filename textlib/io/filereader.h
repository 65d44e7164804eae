#pragma once
// Reads a large text file line by line without loading it: a window of the file is
// mapped into memory and slides on through the file. 8-bit files in the ANSI code page
// and UTF-16LE files with FF FE are read; sizes and offsets are 64-bit. Only regular
// files open (a pipe would wait for a writer), and a file cut while it is read gives a
// read error, never SIGBUS.
//
// Kept apart from the word lists' store reader (app/index/store_lines.h) on purpose: this
// one ends a line at CR only (an LF is skipped just behind a CR), reads 8-bit text as code
// page 1252 and gives a line whole however long; the stores need UTF-8, both UTF-16 byte
// orders, CR, LF and U+2028 as line ends, and a bound on what a line may hold.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/file_mapping.h"

namespace textlib {

// Not called by the programs; kept as a complete part of this library's interface.
class TMyFileReader {
 public:
  static constexpr uint32_t kDefaultGranularity = 65536;

  // Opens the drive-form file; raises Exception "Es ist ein Fehler aufgetreten:\r\n" with
  // the system's message, as a read does once the file turns out cut short (the reader
  // then stands at the end). granularity (even, window offsets are multiples of it) is the
  // platform's allocation granularity unless a test gives a smaller one.
  TMyFileReader(std::u16string_view fileName, bool mapNow,
                uint32_t granularity = kDefaultGranularity);
  ~TMyFileReader();
  TMyFileReader(const TMyFileReader&) = delete;
  TMyFileReader& operator=(const TMyFileReader&) = delete;

  // The next line without its CR LF; empty without a mapped window.
  std::u16string ReadNextLine();
  int64_t Position() const { return windowOffset_ + offsetInWindow_; }
  void Seek(int64_t position);

  int64_t FileSize() const { return fileSize_; }
  bool IsUtf16() const { return utf16_; }
  int64_t WindowSize() const { return windowSize_; }

 private:
  void MapWindow();
  void Unmap();
  // A read error when the mapped pages lost their bytes or the file is now shorter than
  // `needed` (a cut within the last page reads as zeros without a fault).
  void CheckNotCut(int64_t needed);
  [[noreturn]] void CutFailure();
  // The unit at a window offset: a byte, or a little-endian 16-bit unit.
  char16_t UnitAt(int64_t offset) const;

  platform::NativeFile file_;
  int64_t fileSize_ = 0;
  int64_t windowOffset_ = 0;
  int64_t offsetInWindow_ = 0;
  int64_t defaultWindowSize_ = 0;
  int64_t windowSize_ = 0;
  int64_t granularity_;
  bool utf16_ = false;
  char16_t delimiter_ = u'\r';
  // The mapping itself starts at a page boundary at or below the window.
  std::unique_ptr<platform::ReadOnlyMapping> mapping_;
  bool lostBytes_ = false;  // a window unmapped since had pages the file no longer held
  const unsigned char* view_ = nullptr;
};

}  // namespace textlib
