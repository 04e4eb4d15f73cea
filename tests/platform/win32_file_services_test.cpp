// What only Windows shows: short 8.3 names that the system's own pattern matching sees, file
// attributes, paths past 260 characters, names outside every ANSI code page, device names, files
// held open by other programs, and mandatory locks. Run on real temporary folders (under Wine on
// Linux), with the fixture working through the system's W functions directly.
#include "platform/win32_file_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "error_of.h"
#include "platform/error.h"
#include "platform/win32_api.h"
#include "platform/win32_text.h"
#include "support/remove_tree.h"

namespace tumbo {
namespace {

using Names = std::vector<std::string>;
using testing::ErrorOf;
using testing::RemoveTree;

class Win32FileServicesTest : public ::testing::Test {
 protected:
  Win32FileServicesTest() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    root_ = std::wstring(temp, length) + L"tumbo-win32-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(++counter);
    CreateDirectoryW(Long(L"").c_str(), nullptr);
  }
  ~Win32FileServicesTest() override { RemoveTree(Long(L"")); }

  // The test folder's path (UTF-8, as the program passes paths) joined with a relative one.
  std::string At(const std::wstring& relative) const {
    return Narrow(relative.empty() ? root_ : root_ + L"\\" + relative);
  }
  // The same as a \\?\ path, for the fixture's own calls.
  std::wstring Long(const std::wstring& relative) const {
    return L"\\\\?\\" + (relative.empty() ? root_ : root_ + L"\\" + relative);
  }

  void Put(const std::wstring& relative, std::string_view bytes, DWORD attributes = 0) {
    const HANDLE file = CreateFileW(Long(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Narrow(relative);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes != 0) SetFileAttributesW(Long(relative).c_str(), attributes);
  }
  void Folder(const std::wstring& relative, DWORD attributes = 0) {
    CreateDirectoryW(Long(relative).c_str(), nullptr);
    if (attributes != 0) SetFileAttributesW(Long(relative).c_str(), attributes);
  }
  DWORD Attributes(const std::wstring& relative) const {
    return GetFileAttributesW(Long(relative).c_str());
  }
  std::string Contents(const std::wstring& relative) const {
    const HANDLE file = CreateFileW(Long(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(cannot open)";
    std::string content(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
    CloseHandle(file);
    content.resize(got);
    return content;
  }
  // The names in a folder as the system lists them, hidden ones too (UTF-8, sorted).
  Names SystemListing(const std::wstring& relative) const {
    Names names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((Long(relative) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

  Win32FileServices files_;

 private:
  std::wstring root_;
};

TEST_F(Win32FileServicesTest, ListsNormalFilesByTheirLongNamesOnly) {
  // The system's own matching of "*.chk" also finds x.chkdsk and data.chkz through their short
  // names (X~1.CHK, DATA~1.CHK); folders, hidden and system files it lists too.
  Put(L"a.chk", "a");
  Put(L"B.CHK", "b");
  Put(L"x.chkdsk", "x");
  Put(L"data.chkz", "d");
  Put(L"readonly.chk", "r", FILE_ATTRIBUTE_READONLY);
  Put(L"archive.chk", "z", FILE_ATTRIBUTE_ARCHIVE);
  Put(L"hidden.chk", "h", FILE_ATTRIBUTE_HIDDEN);
  Put(L"system.chk", "s", FILE_ATTRIBUTE_SYSTEM);
  Folder(L"folder.chk");
  Folder(L"sub");
  Put(L"sub\\FILE0000.CHK", "f");

  const struct {
    std::string pattern;
    Names expected;
  } cases[] = {
      {At(L"*.chk"), {"B.CHK", "a.chk", "archive.chk", "readonly.chk"}},
      {At(L"*.CHK"), {"B.CHK", "a.chk", "archive.chk", "readonly.chk"}},
      {At(L"") + "/*.chk", {"B.CHK", "a.chk", "archive.chk", "readonly.chk"}},  // '/' works too
      {At(L"?.chk"), {"B.CHK", "a.chk"}},
      {At(L"x.chk*"), {"x.chkdsk"}},
      {At(L"hidden.chk"), {}},
      {At(L"folder.chk"), {}},
      {At(L"sub\\*.chk"), {"FILE0000.CHK"}},
      {At(L"none\\*.chk"), {}},
      {At(L"a.chk\\*.chk"), {}},  // the folder part is a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(files_.ListNormalFiles(c.pattern), c.expected);
  }
}

TEST_F(Win32FileServicesTest, PathsLongerThan260Characters) {
  std::wstring deep;
  for (int level = 0; level < 6; ++level) {
    deep += (level > 0 ? L"\\" : L"") + std::wstring(50, static_cast<wchar_t>(L'a' + level));
  }
  const std::string folder = At(deep);
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(files_.CreateFolders(folder));
  EXPECT_TRUE(files_.IsFolder(folder));
  EXPECT_TRUE(files_.CanWriteInFolder(folder));

  const std::string chk = folder + "\\FILE0000.CHK";
  auto writer = files_.OpenForWriting(chk).value();
  EXPECT_TRUE(writer->Write("lost clusters"));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(files_.ListNormalFiles(folder + "\\*.chk"), Names{"FILE0000.CHK"});
  EXPECT_EQ(files_.InfoOfPath(chk).value()->size, 13u);
  char buffer[32];
  EXPECT_EQ(
      std::string(buffer, files_.OpenForReading(chk).value()->Read(buffer, sizeof buffer).value()),
      "lost clusters");

  const std::string settings = folder + "\\tumbo.ini";
  {
    auto lock = files_.LockForUpdate(settings).value();
    ASSERT_TRUE(files_.ReplaceFile(settings, "[tumbo]\r\n"));
  }
  EXPECT_EQ(files_.ReadWholeFile(settings), "[tumbo]\r\n");
}

TEST_F(Win32FileServicesTest, NamesOutsideEveryAnsiCodePage) {
  // Greek, Japanese and a character beyond the 16-bit range: each must reach the system as the
  // same UTF-16 name and come back as the same UTF-8 bytes.
  const std::wstring folder = L"\u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C";
  const std::wstring name = L"\u00DCberweisung-\U0001F600.chk";
  const std::string folder_utf8 = At(folder);
  ASSERT_TRUE(files_.CreateFolders(folder_utf8));
  auto writer = files_.OpenForWriting(folder_utf8 + "\\" + Narrow(name)).value();
  EXPECT_TRUE(writer->Write("data"));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(SystemListing(folder), Names{Narrow(name)});
  EXPECT_EQ(Contents(folder + L"\\" + name), "data");
  EXPECT_EQ(files_.ListNormalFiles(folder_utf8 + "\\*.chk"), Names{Narrow(name)});
  EXPECT_EQ(files_.ListNormalFiles(folder_utf8 + "\\\u00DC*"), Names{Narrow(name)});

  const std::string settings = folder_utf8 + "\\\u8A2D\u5B9A.ini";
  ASSERT_TRUE(files_.ReplaceFile(settings, "k=v\r\n"));
  EXPECT_EQ(files_.ReadWholeFile(settings), "k=v\r\n");
}

TEST_F(Win32FileServicesTest, DeviceNamesAreFilesInTheirFolder) {
  // The system's path resolution takes NUL, AUX.JPG or "con .txt" anywhere for devices; a CHK
  // file named so, or a file recovered from it, is a file all the same.
  for (const std::wstring name : {L"nul.chk", L"AUX.JPG", L"con"}) {
    SCOPED_TRACE(Narrow(name));
    auto writer = files_.OpenForWriting(At(name)).value();
    EXPECT_TRUE(writer->Write("bytes"));
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(Contents(name), "bytes");
    char buffer[8];
    EXPECT_EQ(
        std::string(buffer,
                    files_.OpenForReading(At(name)).value()->Read(buffer, sizeof buffer).value()),
        "bytes");
    EXPECT_EQ(files_.InfoOfPath(At(name)).value()->size, 5u);
  }
  EXPECT_EQ(files_.ListNormalFiles(At(L"*")), (Names{"AUX.JPG", "con", "nul.chk"}));
}

TEST_F(Win32FileServicesTest, FileHeldOpenByAnotherProgram) {
  Put(L"FILE0000.CHK", "0123456789");
  const std::wstring path = Long(L"FILE0000.CHK");

  // A program that writes it and lets others read and write: the CHK file can still be read.
  HANDLE other =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  char buffer[16];
  EXPECT_EQ(files_.OpenForReading(At(L"FILE0000.CHK")).value()->Read(buffer, sizeof buffer).value(),
            10u);
  CloseHandle(other);

  // While Tumbo reads it, other programs may still write, rename and delete it.
  {
    auto reader = files_.OpenForReading(At(L"FILE0000.CHK")).value();
    other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << "writing refused, error " << GetLastError();
    CloseHandle(other);
    EXPECT_TRUE(MoveFileW(path.c_str(), Long(L"renamed.CHK").c_str()))
        << "renaming refused, error " << GetLastError();
    EXPECT_TRUE(DeleteFileW(Long(L"renamed.CHK").c_str()))
        << "deleting refused, error " << GetLastError();
    EXPECT_EQ(reader->Read(buffer, sizeof buffer).value(), 10u);
  }

  // A program that lets nobody else in: the failure names the operation, the path and the
  // system's reason.
  Put(L"FILE0001.CHK", "x");
  other = CreateFileW(Long(L"FILE0001.CHK").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                      nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ErrorOf([&] { return files_.OpenForReading(At(L"FILE0001.CHK")); }),
            "Cannot open " + At(L"FILE0001.CHK") +
                " for reading: " + Win32Reason(ERROR_SHARING_VIOLATION));
  CloseHandle(other);
}

TEST_F(Win32FileServicesTest, FailuresCarryTheSystemsMessage) {
  Folder(L"DIR");
  Put(L"README", "x");
  const struct {
    const char* name;
    std::function<std::string()> call;
    std::string expected;
  } cases[] = {
      {"missing file", [&] { return ErrorOf(files_.OpenForReading(At(L"NONE.CHK"))); },
       "Cannot open " + At(L"NONE.CHK") + " for reading: " + Win32Reason(ERROR_FILE_NOT_FOUND)},
      {"missing folder", [&] { return ErrorOf(files_.OpenForWriting(At(L"none\\X.JPG"))); },
       "Cannot open " + At(L"none\\X.JPG") + " for writing: " + Win32Reason(ERROR_PATH_NOT_FOUND)},
      {"folder", [&] { return ErrorOf(files_.OpenForReading(At(L"DIR"))); },
       "Cannot open " + At(L"DIR") + " for reading: " + Win32Reason(336)},
      {"folder as output", [&] { return ErrorOf(files_.OpenForWriting(At(L"DIR"))); },
       "Cannot open " + At(L"DIR") + " for writing: " + Win32Reason(336)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  // The system's texts end without a full stop or line end, as the sentence goes on.
  const std::string reason = Win32Reason(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '.');
  EXPECT_EQ(reason.find('\n'), std::string::npos);
}

TEST_F(Win32FileServicesTest, ReplaceFileKeepsAttributesAndWaitsForOtherPrograms) {
  // A hidden settings file stays hidden; a new one is a normal, visible file.
  Put(L"hidden.ini", "old", FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(files_.ReplaceFile(At(L"hidden.ini"), "new"));
  EXPECT_EQ(Contents(L"hidden.ini"), "new");
  EXPECT_NE(Attributes(L"hidden.ini") & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(files_.ReplaceFile(At(L"fresh.ini"), "1"));
  EXPECT_EQ(Attributes(L"fresh.ini") & FILE_ATTRIBUTE_HIDDEN, 0u);

  // Another program that holds the file open for a moment (a virus scanner) delays the
  // replacement; one that keeps it open makes it fail, and the old file stays as it was.
  Put(L"tumbo.ini", "old");
  HANDLE other = CreateFileW(Long(L"tumbo.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::thread closer([other] {
    Sleep(100);
    CloseHandle(other);
  });
  const Status delayed = files_.ReplaceFile(At(L"tumbo.ini"), "new");
  closer.join();
  EXPECT_TRUE(delayed) << testing::ErrorText(delayed);
  EXPECT_EQ(Contents(L"tumbo.ini"), "new");

  other = CreateFileW(Long(L"tumbo.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  const Status refused = files_.ReplaceFile(At(L"tumbo.ini"), "newer");
  CloseHandle(other);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(testing::ErrorText(refused).starts_with("Cannot write " + At(L"tumbo.ini") + ": "))
      << testing::ErrorText(refused);
  EXPECT_EQ(Contents(L"tumbo.ini"), "new");
  EXPECT_EQ(SystemListing(L""), (Names{"fresh.ini", "hidden.ini", "tumbo.ini"}));
}

TEST_F(Win32FileServicesTest, LockForUpdateHoldsOffASecondWriter) {
  Put(L"tumbo.ini", "1");
  std::atomic<bool> second_has_it = false;
  std::thread second;
  {
    auto first = files_.LockForUpdate(At(L"tumbo.ini")).value();
    second = std::thread([&] {
      auto lock = files_.LockForUpdate(At(L"tumbo.ini")).value();
      second_has_it = true;
    });
    Sleep(200);
    EXPECT_FALSE(second_has_it) << "two writers held the lock at once";
    // The lock stands beside the file, so the file itself stays free to read and replace.
    EXPECT_EQ(files_.ReadWholeFile(At(L"tumbo.ini")), "1");
    EXPECT_TRUE(files_.ReplaceFile(At(L"tumbo.ini"), "2"));
  }
  second.join();
  EXPECT_TRUE(second_has_it);
}

}  // namespace
}  // namespace tumbo
