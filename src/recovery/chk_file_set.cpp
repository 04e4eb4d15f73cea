#include "recovery/chk_file_set.h"

#include <utility>

#include "common/paths.h"

namespace tumbo {

ChkFileSet::ChkFileSet(FileServices& files, std::string folder, std::vector<std::string> names)
    : folder_(std::move(folder)), names_(std::move(names)) {
  listed_.reserve(names_.size());
  std::vector<FileId> ids;
  ids.reserve(names_.size());
  for (const std::string& name : names_) {
    listed_.push_back(files.InfoOfPath(folder_ + name));
    if (const std::optional<FileInfo>& info = listed_.back()) {
      ids.push_back(info->id);
      listed_bytes_ += info->size;
    }
  }
  ids_ = FileIdSet(std::move(ids));
}

ChkFileSet ChkFileSet::List(FileServices& files, const std::string& source_spec) {
  std::string folder = FolderPart(source_spec);
  std::vector<std::string> names = files.ListNormalFiles(folder + "*.chk");
  return ChkFileSet(files, std::move(folder), std::move(names));
}

}  // namespace tumbo
