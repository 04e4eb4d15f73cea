// The set of a run's CHK files on its own: what one listing and one look at each file give.
#include "recovery/chk_file_set.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file_services.h"

namespace tumbo {
namespace {

using testing::MemoryFileServices;

TEST(ChkFileSetTest, ListsTheFolderOnceAndKeepsWhatEachFileWas) {
  MemoryFileServices files;
  files.AddFile("/lost/FILE0001.CHK", std::string(300, 'b'));
  files.AddFile("/lost/FILE0000.CHK", std::string(200, 'a'));
  files.AddFile("/lost/FILE0002.CHK", std::string(700, 'c'));
  files.AddFile("/lost/notes.txt", "n");
  files.AddFile("/elsewhere/X.CHK", "x");
  files.AddSymlink("/out/link.jpg", "/lost/FILE0001.CHK");
  files.VanishAfterListing("/lost/FILE0002.CHK");

  const ChkFileSet set = ChkFileSet::List(files, "/lost/FILE0001.CHK").value();

  EXPECT_EQ(set.folder(), "/lost/");
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set.name(0), "FILE0000.CHK");
  EXPECT_EQ(set.PathOf(1), "/lost/FILE0001.CHK");
  // A file gone by the time it was looked at keeps its place, without what it was: the scan
  // that reaches it fails on opening it, naming it.
  EXPECT_EQ(set.name(2), "FILE0002.CHK");
  EXPECT_FALSE(set.listed(2));
  ASSERT_TRUE(set.listed(0));
  EXPECT_EQ(set.listed(0)->size, 200u);
  EXPECT_EQ(set.listed_bytes(), 500u);

  // The files themselves, under any spelling; nothing outside the set.
  EXPECT_TRUE(set.ids().Contains(files.InfoOfPath("/lost/FILE0000.CHK").value()->id));
  EXPECT_TRUE(set.ids().Contains(files.InfoOfPath("/out/link.jpg").value()->id));
  EXPECT_FALSE(set.ids().Contains(files.InfoOfPath("/lost/notes.txt").value()->id));
  EXPECT_FALSE(set.ids().Contains(files.InfoOfPath("/elsewhere/X.CHK").value()->id));
}

}  // namespace
}  // namespace tumbo
