// FileServices on Windows: the W (UTF-16) functions with \\?\ paths, so that every Unicode name
// and paths past 260 characters work; 64-bit offsets; large buffers of our own; every failure
// an Error (error.h) naming the operation, the path and the system's message text.
//
// The open files it hands out own their handle and their buffer and need nothing of the
// Win32FileServices that made them, so they may outlive it.
#pragma once

#include <memory>

#include "platform/file_services.h"

namespace tumbo {

class Win32FileServices : public FileServices {
 public:
  Result<std::vector<std::string>> ListNormalFiles(const std::string& pattern) override;
  bool IsFolder(const std::string& path) override;
  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override;
  Result<std::unique_ptr<WritableFile>> OpenForWriting(const std::string& path) override;
  Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) override;
  bool NameIsTaken(const std::string& path) override;
  Result<std::optional<std::string>> ReadWholeFile(const std::string& path) override;
  Status ReplaceFile(const std::string& path, std::string_view content) override;
  Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override;
  bool CanWriteInFolder(const std::string& folder) override;
  Status CreateFolders(const std::string& folder) override;
};

}  // namespace tumbo
