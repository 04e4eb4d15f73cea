// The bytes of a CHK file as the format readers see them: any offset, any count, through one
// window that is refilled, from a start inside the file to its end.
#include "recovery/chk_byte_source.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file_services.h"
#include "platform/error.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;

TEST(ChkByteSourceTest, ReadsWhatTheFileHoldsFromItsStartToItsEnd) {
  constexpr std::size_t kWindow = ChkByteSource::kWindow;
  std::string file(3 * kWindow + 100, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 131 % 251);
  MemoryFileServices files;
  files.AddFile("/lost/FILE0000.CHK", file);
  std::unique_ptr<ReadableFile> chk = files.OpenForReading("/lost/FILE0000.CHK").value();
  constexpr std::uint64_t kStart = 1000;
  const ChkByteSource source(*chk, kStart, file.size());
  const std::string data = file.substr(kStart);
  ASSERT_EQ(source.size(), data.size());

  const struct {
    const char* what;
    std::uint64_t offset;
    std::size_t count;
  } cases[] = {
      {"the first bytes", 0, 16},
      {"inside the window just filled", 100, 50},
      {"before the window", 10, 4},
      {"across the window's end", kWindow - 8, 16},
      {"as large as the window", 5, kWindow},
      {"larger than the window", 7, 2 * kWindow + 3},
      {"up to the end", data.size() - 20, 20},
      {"past the end", data.size() - 5, 64},
      {"at the end", data.size(), 8},
      {"far past the end", data.size() + 1000, 8},
      {"back at the start after the end", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got(c.count, '?');
    const std::size_t n = source.ReadAt(c.offset, got.data(), c.count);
    got.resize(n);
    const std::string expected =
        c.offset < data.size() ? data.substr(c.offset, c.count) : std::string();
    EXPECT_EQ(n, expected.size());
    EXPECT_TRUE(got == expected);
  }
}

// Bytes that the file held when the scan began and holds no longer are a failed read: another
// program cut the file short.
TEST(ChkByteSourceTest, FileThatBecameShorterIsAFailedRead) {
  MemoryFileServices files;
  files.AddFile("/lost/FILE0000.CHK", std::string(4096, 'x'));
  std::unique_ptr<ReadableFile> chk = files.OpenForReading("/lost/FILE0000.CHK").value();
  char buffer[64];
  for (const std::uint64_t offset :
       {std::uint64_t{0}, std::uint64_t{4096 - 10}, std::uint64_t{5000}}) {
    const ChkByteSource source(*chk, 0, 8192);  // the size when the scan began
    EXPECT_EQ(source.ReadAt(offset, buffer, sizeof buffer), 0u) << offset;
    if (source.failure()) {
      EXPECT_EQ(source.failure()->path(), "/lost/FILE0000.CHK");
    } else {
      ADD_FAILURE() << "no error at " << offset;
    }
  }
  const ChkByteSource source(*chk, 0, 8192);
  EXPECT_EQ(source.ReadAt(8192, buffer, sizeof buffer), 0u);  // past the size: nothing, as ever
}

}  // namespace
}  // namespace tumbo
