// The recovery scan on the real file services, for what only a real file system shows: a CHK file
// past 4 GiB (sparse, so it costs no disk) and the kernel's copy from a noted block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix_file_services.h"
#include "recording_window_services.h"
#include "recovery/recover_file_type.h"
#include "ui_port/status_texts.h"

namespace tumbo {
namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tumbo-recovery-XXXXXX");
    path_ = ::mkdtemp(pattern.data());
    EXPECT_FALSE(path_.empty());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_ + "/"; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sparse file of size bytes holding data at offset.
void MakeSparse(const std::string& path, std::uint64_t size, std::uint64_t offset,
                const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(data.size()));
  ::close(fd);
}

TEST(RecoverFileTypePosixTest, FindsAndCopiesASignaturePastFourGiB) {
  TempFolder chk_folder;
  TempFolder dest;
  constexpr std::uint64_t kSize = std::uint64_t{5} << 30;
  constexpr std::uint64_t kAt = kSize - (std::uint64_t{256} << 10);  // a block start past 4 GiB
  const std::string zip = std::string("PK\x03\x04", 4) + "past four GiB";
  const std::string chk = chk_folder.path() + "FILE0000.CHK";
  MakeSparse(chk, kSize, kAt, zip);

  PosixFileServices files;
  testing::RecordingWindowServices windows;
  StatusTexts status(windows);
  RecoveryRun run(files, status, {chk, dest.path()});
  run.Announce({"MZ", zip.substr(0, 4), zip.substr(0, 4)});
  // The one pass, noting every signature; then from the notes: seek and kernel copy.
  ASSERT_EQ(run.RecoverFileType("EXE", "MZ"), ScanEnd::kDone);
  ASSERT_EQ(run.RecoverFileType("ZIP", zip.substr(0, 4)), ScanEnd::kDone);
  ASSERT_EQ(run.RecoverFileType("JAR", zip.substr(0, 4)), ScanEnd::kDone);

  std::string expected = zip + std::string(kSize - kAt - zip.size(), '\0');
  EXPECT_FALSE(std::filesystem::exists(dest.path() + "FILE0000.EXE"));
  for (const char* type : {"ZIP", "JAR"}) {
    SCOPED_TRACE(type);
    const std::string copy = ReadAll(dest.path() + "FILE0000." + type);
    EXPECT_EQ(copy.size(), expected.size());
    EXPECT_TRUE(copy == expected);
  }
  EXPECT_EQ(std::filesystem::file_size(chk), kSize);
  EXPECT_EQ(run.Summary().bytes_recovered, 2 * expected.size());
}

// The guard compares files, not names: a hard link to a CHK file under the recovered file's name
// in another folder is not written through.
TEST(RecoverFileTypePosixTest, DoesNotWriteThroughALinkToAChkFile) {
  TempFolder chk_folder;
  TempFolder dest;
  const std::string chk = chk_folder.path() + "FILE0000.CHK";
  const std::string content = "MZ" + std::string(300, 'x');
  MakeSparse(chk, content.size(), 0, content);
  ASSERT_EQ(::link(chk.c_str(), (dest.path() + "FILE0000.EXE").c_str()), 0);

  PosixFileServices files;
  testing::RecordingWindowServices windows;
  StatusTexts status(windows);
  RecoveryRun run(files, status, {chk, dest.path()});
  ASSERT_EQ(run.RecoverFileType("EXE", "MZ"), ScanEnd::kDone);
  ASSERT_EQ(run.RecoverFileType("DLL", "MZ"), ScanEnd::kDone);

  EXPECT_EQ(ReadAll(chk), content);
  EXPECT_EQ(ReadAll(dest.path() + "FILE0000.DLL"), content);
  EXPECT_EQ(run.Summary().copies_refused, 1u);
}

}  // namespace
}  // namespace tumbo
