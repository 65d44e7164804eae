#pragma once
// The lines of a list file as bytes: the drive file list and the archive job lists, which
// the build and the extractor write for each other, are split and joined here alike.
// Header-only, so the fuzz builds that list their sources one by one need no file more.
#include <string>
#include <string_view>
#include <vector>

namespace textlib {

// Splits at CR LF, LF or CR; a final break gives no empty last line.
inline std::vector<std::string_view> SplitByteLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Every line followed by CR LF.
inline std::string JoinCrLfLines(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string out;
  out.reserve(size);
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace textlib
