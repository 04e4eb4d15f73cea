/*
 * Builds the run's CHK file set: List takes the folder part of the source and its "*.chk" normal
 * files, and Make looks at each named file once, keeping what it was, its identity and the byte
 * total.
 */
#include "recovery/chk_file_set.h"

#include <utility>

#include "common/paths.h"

namespace tumbo {

Result<ChkFileSet> ChkFileSet::Make(FileServices& files, std::string folder,
                                    std::vector<std::string> names) {
  ChkFileSet set;
  set.folder_ = std::move(folder);
  set.names_ = std::move(names);
  set.listed_.reserve(set.names_.size());
  std::vector<FileId> ids;
  ids.reserve(set.names_.size());
  for (const std::string& name : set.names_) {
    Result<std::optional<FileInfo>> info = files.InfoOfPath(set.folder_ + name);
    // The first file that cannot be looked at ends Make with that error; no partial set is
    // returned.
    if (!info) return info.error();
    // A name with nothing behind it still gets an empty entry, so listed_ stays in step with
    // names_ by number; only present files add an id and bytes.
    set.listed_.push_back(std::move(*info));
    if (const std::optional<FileInfo>& listed = set.listed_.back()) {
      ids.push_back(listed->id);
      set.listed_bytes_ += listed->size;
    }
  }
  set.ids_ = FileIdSet(std::move(ids));
  return set;
}

Result<ChkFileSet> ChkFileSet::List(FileServices& files, const std::string& source_spec) {
  std::string folder = FolderPart(source_spec);
  Result<std::vector<std::string>> names = files.ListNormalFiles(folder + "*.chk");
  if (!names) return names.error();
  return Make(files, std::move(folder), std::move(*names));
}

}  // namespace tumbo
