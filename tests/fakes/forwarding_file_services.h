// File services that forward every call to other file services, so that a fault-injecting fake
// overrides only the calls it changes and inherits the rest:
//
//   class SlowLock : public ForwardingFileServices {
//    public:
//     using ForwardingFileServices::ForwardingFileServices;
//     Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override {
//       ...;  // what the test needs first
//       return ForwardingFileServices::LockForUpdate(path);
//     }
//   };
//
// The open files have forwarding bases of their own, for a fake that changes what a file does
// (a read that fails half-way, a close that reports an error): wrap the file that the forwarded
// Open call gives back. A writer copies from a reader it does not know through the reader's Read
// calls, so a fault injected there reaches CopyFrom too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_services.h"

namespace tumbo::testing {

class ForwardingFileServices : public FileServices {
 public:
  // target must outlive this object.
  explicit ForwardingFileServices(FileServices& target) : target_(target) {}

  FileServices& target() const { return target_; }

  Result<std::vector<std::string>> ListNormalFiles(const std::string& pattern) override {
    return target_.ListNormalFiles(pattern);
  }
  bool IsFolder(const std::string& path) override { return target_.IsFolder(path); }
  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    return target_.OpenForReading(path);
  }
  Result<std::unique_ptr<WritableFile>> OpenForWriting(const std::string& path) override {
    return target_.OpenForWriting(path);
  }
  Result<std::optional<FileInfo>> InfoOfPath(const std::string& path) override {
    return target_.InfoOfPath(path);
  }
  bool NameIsTaken(const std::string& path) override { return target_.NameIsTaken(path); }
  Result<std::optional<std::string>> ReadWholeFile(const std::string& path) override {
    return target_.ReadWholeFile(path);
  }
  Status ReplaceFile(const std::string& path, std::string_view content) override {
    return target_.ReplaceFile(path, content);
  }
  Result<std::unique_ptr<FileLock>> LockForUpdate(const std::string& path) override {
    return target_.LockForUpdate(path);
  }
  bool CanWriteInFolder(const std::string& folder) override {
    return target_.CanWriteInFolder(folder);
  }
  Status CreateFolders(const std::string& folder) override { return target_.CreateFolders(folder); }

 private:
  FileServices& target_;
};

// A readable file that forwards every call to the file it owns.
class ForwardingReadableFile : public ReadableFile {
 public:
  explicit ForwardingReadableFile(std::unique_ptr<ReadableFile> target)
      : target_(std::move(target)) {}

  ReadableFile& target() const { return *target_; }

  const std::string& path() const override { return target_->path(); }
  Result<std::size_t> Read(char* buffer, std::size_t count) override {
    return target_->Read(buffer, count);
  }
  Status Seek(std::uint64_t offset) override { return target_->Seek(offset); }
  Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    return target_->ReadAt(offset, buffer, count);
  }
  Result<FileInfo> Info() override { return target_->Info(); }

 private:
  std::unique_ptr<ReadableFile> target_;
};

// A writable file that forwards every call to the file it owns.
class ForwardingWritableFile : public WritableFile {
 public:
  explicit ForwardingWritableFile(std::unique_ptr<WritableFile> target)
      : target_(std::move(target)) {}

  WritableFile& target() const { return *target_; }

  const std::string& path() const override { return target_->path(); }
  Status Write(std::string_view bytes) override { return target_->Write(bytes); }
  Result<std::uint64_t> CopyFrom(ReadableFile& from, std::uint64_t max_bytes) override {
    return target_->CopyFrom(from, max_bytes);
  }
  Status Close() override { return target_->Close(); }

 private:
  std::unique_ptr<WritableFile> target_;
};

}  // namespace tumbo::testing
