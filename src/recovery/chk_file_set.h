// The CHK files of one run: listed once when the run starts, and each looked at once then. The
// run driver makes the set; the settings file's protection takes its identities, and every
// type's scan and the end planner of the run read it, so no step of the run lists the folder or
// looks at a CHK file by its path again. Files that appear in the folder later (a type such as
// "chk" writing into the CHK folder) are never part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_id.h"
#include "platform/file_services.h"

namespace tumbo {

class ChkFileSet {
 public:
  // No CHK files.
  ChkFileSet() = default;

  // The files named in folder (empty text, or a folder ending in the separator), in the order
  // given, each looked at once now. A name where nothing lies by now stays in the set without
  // what it was (listed()): a scan that reaches it fails on opening it. Fails where a file
  // cannot be looked at.
  static Result<ChkFileSet> Make(FileServices& files, std::string folder,
                                 std::vector<std::string> names);

  // The CHK files of a recovery whose source is source_spec: the normal files matching "*.chk"
  // in its folder part, sorted by name (FileServices::ListNormalFiles). Fails where a folder that
  // exists cannot be listed, or a file of it cannot be looked at.
  static Result<ChkFileSet> List(FileServices& files, const std::string& source_spec);

  const std::string& folder() const { return folder_; }
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }

  // The name of the CHK file number `number` (its place in the list), and its path.
  const std::string& name(std::size_t number) const { return names_[number]; }
  std::string PathOf(std::size_t number) const { return folder_ + names_[number]; }

  // What the CHK file was when it was listed; nothing where it was gone by then.
  const std::optional<FileInfo>& listed(std::size_t number) const { return listed_[number]; }

  // The sizes of every file of the set as listed, added up.
  std::uint64_t listed_bytes() const { return listed_bytes_; }

  // The files themselves, as listed: a recovered file or a settings file that is one of them
  // (under any name: links and other spellings count) must never be written.
  const FileIdSet& ids() const { return ids_; }

 private:
  std::string folder_;
  std::vector<std::string> names_;
  std::vector<std::optional<FileInfo>> listed_;
  std::uint64_t listed_bytes_ = 0;
  FileIdSet ids_;
};

}  // namespace tumbo
