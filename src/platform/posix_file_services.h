// FileServices on a POSIX system (Linux): unbuffered system calls under large buffers of our own,
// 64-bit offsets throughout, and every failure reported as PlatformError naming the operation,
// the path and strerror's reason.
#pragma once

#include <map>
#include <memory>

#include "platform/file_services.h"

namespace tumbo {

class PosixFileServices : public FileServices {
 public:
  // Size of the read buffer and of the write buffer of each numbered file. Reads and writes of at
  // least this many bytes go straight between the caller's bytes and the file.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  PosixFileServices();
  ~PosixFileServices() override;  // closes every open file, as CloseAll does

  PosixFileServices(const PosixFileServices&) = delete;
  PosixFileServices& operator=(const PosixFileServices&) = delete;

  std::vector<std::string> ListNormalFiles(const std::string& pattern) override;
  bool IsFolder(const std::string& path) override;
  void OpenForReading(int file_number, const std::string& path) override;
  void OpenForWriting(int file_number, const std::string& path) override;
  std::size_t Read(int file_number, char* buffer, std::size_t count) override;
  bool AtEnd(int file_number) override;
  void Write(int file_number, std::string_view bytes) override;
  void Close(int file_number) override;
  void CloseAll() override;
  FileInfo InfoOf(int file_number) override;
  std::optional<FileInfo> InfoOfPath(const std::string& path) override;
  void Seek(int file_number, std::uint64_t offset) override;
  std::uint64_t CopyBytes(int from, int to, std::uint64_t max_bytes) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  Outcome ReplaceFile(const std::string& path, std::string_view content) override;
  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override;
  bool CanWriteInFolder(const std::string& folder) override;
  bool MakeFolders(const std::string& folder) override;

 private:
  struct OpenFile;

  OpenFile& Opened(int file_number, bool writing);
  void OpenNumbered(int file_number, const std::string& path, bool writing);

  std::map<int, std::unique_ptr<OpenFile>> open_;
};

}  // namespace tumbo
