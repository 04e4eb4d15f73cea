#include "run/run_source.h"

#include <optional>

namespace tumbo {

namespace {

// What path names; nothing where it names nothing or cannot even be looked at (a joined text
// longer than a path may be): the run then goes on with the joined text, whose own use reports
// what is wrong with it.
std::optional<FileInfo> InfoIfAny(FileServices& files, const std::string& path) {
  const Result<std::optional<FileInfo>> info = files.InfoOfPath(path);
  return info ? *info : std::nullopt;
}

}  // namespace

RunSource SourceOfArguments(FileServices& files, const std::vector<std::string>& arguments) {
  RunSource source;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) source.spec += ' ';
    source.spec += arguments[i];
  }
  if (arguments.size() < 2 || InfoIfAny(files, source.spec)) return source;
  const std::optional<FileInfo> first = InfoIfAny(files, arguments.front());
  if (!first || first->kind == FileKind::kFolder) return source;
  source.spec = arguments.front();
  source.left_out.assign(arguments.begin() + 1, arguments.end());
  return source;
}

std::string LeftOutNotice(const RunSource& source) {
  std::string text = "the first of " + std::to_string(source.left_out.size() + 1) +
                     " arguments decides the run, left out:";
  for (const std::string& argument : source.left_out) text += " \"" + argument + "\"";
  return text;
}

}  // namespace tumbo
