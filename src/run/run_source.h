// What a run starts from when it was given arguments. The command line is one text, the
// arguments joined by spaces, so that a path with spaces given unquoted (split into several
// arguments) names its file again. Several files dropped on the program at once arrive as
// several arguments too; joined, they name nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tumbo {

struct RunSource {
  // The source of the run: a CHK file's path (its folder is recovered) or a sample to learn from.
  std::string spec;
  // Arguments that were left out, in order; empty when all of them make up spec.
  std::vector<std::string> left_out;
};

// The arguments joined by single spaces, unless that text names nothing while the first argument
// names an existing file that is no folder: then the first argument alone, the others left out.
RunSource SourceOfArguments(FileServices& files, const std::vector<std::string>& arguments);

// The notice that says which arguments were left out: 'the first of 3 arguments decides the run,
// left out: "b" "c"'.
std::string LeftOutNotice(const RunSource& source);

}  // namespace tumbo
