/*
 * Turns the scan's events into the status window's type, file and state lines and into notices,
 * and builds the file-ends part of the closing line. Each event that changes a line sets it first,
 * then calls Show, which records the progress and runs the event pump once through Yield. Show's
 * answer goes back to the scan as whether the run goes on. Working records progress through Pulse
 * and changes no line. The notice events return nothing: they only call ShowNotice and never run
 * the pump.
 */
#include "ui_port/status_texts.h"

#include "common/number_text.h"
#include "recovery/recover_file_type.h"

namespace tumbo {

namespace {

// Shared by TypeStarted and ChkFileDone, so after each CHK file the state line shows the same word
// it showed when the type began.
constexpr char kSearching[] = "Searching";
constexpr char kRecovering[] = "***** Recovering *****";

}  // namespace

std::string FileEndsLine(const FileEndsSummary& ends) {
  std::string line = "files cut at their end: " + std::to_string(ends.cut) +
                     ", joined: " + std::to_string(ends.joined);
  // The joined pairs are listed only where there are any: joins {"A+B", "C+D"} adds " (A+B, C+D)"
  // after the joined count.
  if (!ends.joins.empty()) {
    line += " (";
    for (std::size_t i = 0; i < ends.joins.size(); ++i) {
      line += (i > 0 ? ", " : "") + ends.joins[i];
    }
    line += ")";
  }
  line += ", copied to the end: " + std::to_string(ends.copied_to_end);
  // These two counts appear only above zero, so a run without such finds ends at the
  // copied-to-the-end count.
  if (ends.other_type > 0) {
    line += ", written under another type: " + std::to_string(ends.other_type);
  }
  if (ends.not_a_file > 0) line += ", not a file of its type: " + std::to_string(ends.not_a_file);
  return line;
}

bool StatusTexts::TypeStarted(const std::string& file_type, const ScanProgress& progress) {
  windows_.StatusSetType(file_type);
  windows_.StatusSetState(kSearching);
  return Show(progress);
}

bool StatusTexts::ChkFileStarted(const std::string& path, const ScanProgress& progress) {
  windows_.StatusSetFile(path);
  return Show(progress);
}

bool StatusTexts::CopyStarted(const std::string&, const ScanProgress& progress) {
  windows_.StatusSetState(kRecovering);
  return Show(progress);
}

void StatusTexts::CopyReplaced(const std::string& recovered_path, const std::string& chk_path,
                               const std::string& earlier_path,
                               const std::string& earlier_chk_path) {
  // An exact string comparison, so the same file under another spelling shows the earlier path in
  // place of "the one".
  const std::string earlier = earlier_path == recovered_path ? "the one" : earlier_path;
  windows_.ShowNotice(recovered_path + " from " + chk_path + " replaced " + earlier + " from " +
                      earlier_chk_path);
}

void StatusTexts::FileEnded(const std::string& recovered_path, std::uint64_t length, HowEnded how,
                            const std::string& chk_name, const std::string& tail_chk_name) {
  std::string text = recovered_path + ": " + std::to_string(length) + " bytes, ";
  switch (how) {
    case HowEnded::kCut:
      text += "cut at its end";
      break;
    case HowEnded::kJoined:
      text += "joined from " + chk_name + "+" + tail_chk_name;
      break;
    case HowEnded::kCopiedToEnd:
      text += "copied to the end of " + chk_name;
      break;
  }
  windows_.ShowNotice(text);
}

void StatusTexts::FindLeftOut(const std::string& recovered_path, const std::string& chk_name,
                              std::uint64_t offset, const std::string& written_as) {
  // An empty written_as means the find matched no type, so the CHK name and byte offset locate it.
  // Otherwise it names the type the content was found to be.
  windows_.ShowNotice(recovered_path + ": not written, " +
                      (written_as.empty() ? "not a file of its type (" + chk_name + " at byte " +
                                                std::to_string(offset) + ")"
                                          : "its content is of type " + written_as));
}

void StatusTexts::CopyStopped(const std::string& recovered_path, std::uint64_t written,
                              std::uint64_t length) {
  windows_.ShowNotice(recovered_path + " is incomplete: " + Grouped(written) + " of " +
                      Grouped(length) + " bytes");
}

bool StatusTexts::CopyRefused(const std::string& recovered_path, const ScanProgress& progress) {
  windows_.StatusSetState("Skipped: " + recovered_path + " would overwrite a CHK file");
  return Show(progress);
}

bool StatusTexts::ChkFileDone(const std::string&, const ScanProgress& progress) {
  windows_.StatusSetState(kSearching);
  return Show(progress);
}

bool StatusTexts::Working(const ScanProgress& progress) {
  // Unlike Show, this goes through Pulse, the pump between yield points, so the window stays
  // responsive while a long file is read.
  windows_.StatusSetProgress(progress);
  return windows_.Pulse();
}

bool StatusTexts::Show(const ScanProgress& progress) {
  windows_.StatusSetProgress(progress);
  return windows_.Yield();
}

}  // namespace tumbo
