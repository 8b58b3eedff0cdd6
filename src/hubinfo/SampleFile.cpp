/*
 * Settles where sample files lie and writes missing ones. EnsureSampleFile redirects a path step
 * by step, writes the skeleton and hands the final place back through path; OutputSamplePath
 * computes a path and writes nothing. Both turn to the temporary directory when the wanted
 * directory is missing.
 */
#include "hubinfo/SampleFile.h"

#include <fstream>

#include "base/TextUtil.h"
#include "platform/Directories.h"
#include "platform/Paths.h"

namespace tralvo {

std::string WithTrailingDelimiter(std::string_view path) {
  if (path.empty()) return "\\";
  return IncludeTrailingDelimiter(path);
}

std::string TemporaryDirectoryText() {
  return IncludeTrailingDelimiter(TemporaryDirectory());
}

namespace {

bool WriteNewFile(const std::string& path, std::string_view content) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the stream's state
  // below.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool EnsureSampleFile(std::string& path, std::string_view skeleton, bool designing) {
  if (FileExists(path) || designing) return FileExists(path);
  std::string target = path;
  if (!target.empty() && DirectoryExists(target))
    target = IncludeTrailingDelimiter(target) + std::string(kSampleFileName);
  const std::string directory = ExtractFilePath(target);
  // A path naming a directory has its file name by now, so an empty directory part means a bare
  // name: "my.ini" moves to the temporary directory under that name.
  if (directory.empty() || !DirectoryExists(directory)) {
    std::string name = ExtractFileName(target);
    if (LowerCase(name).find(".ini") == std::string::npos) name = kSampleFileName;
    target = TemporaryDirectoryText() + name;
  }
  if (!WriteNewFile(target, skeleton)) {
    target = TemporaryDirectoryText() + std::string(kSampleFileName);
    WriteNewFile(target, skeleton);
  }
  path = target;
  return false;
}

std::string OutputSamplePath(std::string_view configured) {
  const std::string directory = ExtractFilePath(configured);
  if (!directory.empty() && DirectoryExists(directory)) return std::string(configured);
  std::string name = ExtractFileName(configured);
  if (name.empty()) name = kOutputSampleFileName;
  return TemporaryDirectoryText() + name;
}

}  // namespace tralvo
