// The window services in a terminal; the exact texts are described in the header.
#include "windows/terminal/terminal_window_services.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_text.h"
#include "common/paths.h"

namespace tumbo {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Start offsets of the characters of a UTF-8 text (a stray continuation byte counts as its own
// character, so nothing is ever lost).
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || !IsContinuationByte(text[i]) || i - starts.back() >= 4) starts.push_back(i);
  }
  return starts;
}

// Control characters would move the cursor and break the redrawn line.
std::string Printable(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return result;
}

std::size_t Columns(const std::string& text) { return CharacterStarts(text).size(); }

}  // namespace

namespace terminal_text {

std::string WithLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string Grouped(std::uint64_t number) { return tumbo::Grouped(number); }

std::string ByteFigure(std::uint64_t done, std::uint64_t total) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KiB", "MiB", "GiB", "TiB"};
  // The unit of the larger figure, moved up while it would read 1024.0 or more once rounded.
  double larger = static_cast<double>(std::max(done, total));
  std::size_t unit = 0;
  double scale = 1.0;
  if (larger >= 1024.0) {
    while (larger / scale >= 1023.95 && unit + 1 < kUnits.size()) {
      scale *= 1024.0;
      ++unit;
    }
  }
  if (unit == 0) return std::to_string(done) + "/" + std::to_string(total) + " B";
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.1f/%.1f %s", static_cast<double>(done) / scale,
                static_cast<double>(total) / scale, kUnits[unit]);
  return buffer.data();
}

std::string ElideMiddle(const std::string& text, std::size_t columns) {
  static const std::string kMark = "...";
  const std::vector<std::size_t> starts = CharacterStarts(text);
  if (starts.size() <= columns) return text;
  if (columns <= kMark.size()) return kMark.substr(0, columns);
  const std::size_t keep = columns - kMark.size();
  const std::size_t tail = (keep + 1) / 2;  // the end of a path, the file name, tells most
  const std::size_t head = keep - tail;
  return text.substr(0, starts[head]) + kMark + text.substr(starts[starts.size() - tail]);
}

std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      result += "\\\\";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\r') {
      result += "\\r";
    } else if (c == '\t') {
      result += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      result += "\\x";
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace terminal_text

namespace {

// Width of the redrawn status line: one less than the narrowest usual terminal, so the line
// never wraps (a wrapped line cannot be redrawn with "\r").
constexpr std::size_t kStatusColumns = 79;
constexpr std::size_t kTypeColumns = 10;
constexpr std::size_t kLeastPathColumns = 12;
constexpr std::string_view kGap = "  ";

bool IsYes(const std::string& answer) {
  std::string lower = answer;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "y" || lower == "yes";
}

std::string Counted(std::uint64_t number, const char* one, const char* many) {
  return Grouped(number) + " " + (number == 1 ? one : many);
}

}  // namespace

TerminalWindowServices::TerminalWindowServices(FileServices& files, ProcessServices& process,
                                               std::istream& in, std::ostream& out,
                                               std::ostream& err, Clock clock)
    : files_(files),
      process_(process),
      in_(in),
      out_(out),
      err_(err),
      input_is_terminal_(process.InputIsTerminal()),
      error_is_terminal_(process.ErrorIsTerminal()),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

void TerminalWindowServices::ShowMessage(const std::string& text) {
  FinishStatusLine();
  std::string shown = terminal_text::WithLineBreaks(text);
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  out_ << shown;
  if (input_is_terminal_) {
    out_ << "Press Enter to continue..." << std::flush;
    std::string line;
    // At the end of input the terminal echoed no line break; give the next output its own line.
    if (ReadLine(line) == Read::kEnd) out_ << '\n';
  }
  out_.flush();
}

void TerminalWindowServices::ShowErrorReport(const std::string& report) {
  FinishStatusLine();
  err_ << ("tumbo: " + terminal_text::Escaped(report) + "\n") << std::flush;
}

void TerminalWindowServices::ShowNotice(const std::string& text) {
  FinishStatusLine();
  // Notices name CHK files and folders, whose control bytes must not forge lines of the log.
  err_ << ("tumbo: " + terminal_text::Escaped(text) + "\n") << std::flush;
}

void TerminalWindowServices::ShowReport(const std::string& text) { ShowNotice(text); }

std::string TerminalWindowServices::ChooseSourceFolder() {
  return ChooseFolder("CHK Files", "Select the directory where your CHK files are located",
                      process_.HomeFolder(), false);
}

std::string TerminalWindowServices::ChooseDestFolder(const std::string& initial_folder) {
  return ChooseFolder("Recover To...", "Select a directory where recovered files will be saved",
                      initial_folder, true);
}

std::string TerminalWindowServices::ChooseFolder(const std::string& caption,
                                                 const std::string& prompt,
                                                 const std::string& opens_at,
                                                 bool offer_to_create) {
  FinishStatusLine();
  // An empty folder means the current one; "." names it and still works once the run driver
  // appends a separator ("./").
  const std::string start = WithoutClosingSeparator(opens_at.empty() ? "." : opens_at);
  out_ << caption << '\n' << prompt << '\n';
  for (;;) {
    out_ << "Folder [" << start << "]: ";
    if (!input_is_terminal_) out_ << '\n';
    out_.flush();
    std::string line;
    const Read read = ReadLine(line);
    if (read == Read::kClosed) return {};
    if (read == Read::kEnd) {
      if (input_is_terminal_) out_ << '\n' << std::flush;
      return {};
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string typed = line.empty() ? start : line;
    const std::string answer = line.empty() ? start : WithoutClosingSeparator(line);

    const Result<std::optional<FileInfo>> looked = files_.InfoOfPath(answer);
    if (!looked) {
      // Something is in the way of looking: a path too long, a folder on the way that cannot be
      // searched. "is not a folder" would send the user looking for the wrong fault.
      out_ << typed << ": " << looked.error().reason() << '\n';
      if (input_is_terminal_) continue;
      out_.flush();
      return {};
    }
    const std::optional<FileInfo>& info = *looked;
    if (info && info->kind == FileKind::kFolder) return answer;
    if (!info && offer_to_create) {
      const Made made = MakeDestFolder(answer);
      if (made == Made::kMade) return answer;
      if (made == Made::kCancelled) return {};
      if (made == Made::kDeclined) continue;
    } else {
      out_ << typed << " is not a folder\n";
    }
    if (!input_is_terminal_) {
      out_.flush();
      return {};
    }
  }
}

TerminalWindowServices::Made TerminalWindowServices::MakeDestFolder(const std::string& folder) {
  if (input_is_terminal_) {
    out_ << "Create " << folder << "? [y/N] " << std::flush;
    std::string line;
    const Read read = ReadLine(line);
    if (read == Read::kClosed) return Made::kCancelled;
    if (read == Read::kEnd) {
      out_ << '\n' << std::flush;
      return Made::kCancelled;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsYes(line)) return Made::kDeclined;
  }
  const Status made = files_.CreateFolders(folder);
  if (!made) {
    out_ << made.error().message() << '\n';
    return Made::kFailed;
  }
  // A script gets the folder it named without being asked; the log says that it was made.
  if (!input_is_terminal_) ShowNotice("created " + folder);
  return Made::kMade;
}

void TerminalWindowServices::StatusOpen() {
  if (!watching_close_signals_) {
    process_.WatchCloseSignals();
    watching_close_signals_ = true;
  }
  type_.clear();
  file_.clear();
  state_ = "Reading";
  ShowChange();
}

void TerminalWindowServices::StatusSetType(const std::string& text) {
  if (text == type_) return;
  // A plain line that waits is the last state of the type that ends here: it goes into the log.
  if (!error_is_terminal_) ShowWaiting();
  type_ = text;
  ShowChange();
}

void TerminalWindowServices::StatusSetFile(const std::string& text) {
  if (text == file_) return;
  file_ = text;
  status_waits_ = true;
}

void TerminalWindowServices::StatusSetState(const std::string& text) {
  if (text == state_) return;
  state_ = text;
  ShowChange();
}

void TerminalWindowServices::StatusSetProgress(const RunProgress& progress) {
  progress_ = progress;
  progress_known_ = true;
  if (error_is_terminal_) status_waits_ = true;
}

bool TerminalWindowServices::Yield() {
  if (CloseRequested()) return false;
  ShowWaitingWhenDue();
  return true;
}

bool TerminalWindowServices::Pulse() { return Yield(); }

void TerminalWindowServices::StatusClose(const RunSummary& summary) {
  FinishStatusLine();
  std::string line = "Recovered " + Counted(summary.files_recovered, "file", "files") + " (" +
                     Counted(summary.bytes_recovered, "byte", "bytes") + ") from " +
                     Counted(summary.chk_files_read, "CHK file", "CHK files") + " into " +
                     terminal_text::Escaped(summary.destination);
  if (summary.copies_refused == 1) {
    line += "; 1 copy was not written because it would have overwritten a CHK file";
  } else if (summary.copies_refused > 1) {
    line += "; " + Grouped(summary.copies_refused) +
            " copies were not written because they would have overwritten a CHK file";
  }
  if (!summary.file_ends.empty()) line += "; " + terminal_text::Escaped(summary.file_ends);
  err_ << (line + "\n") << std::flush;
}

TerminalWindowServices::Read TerminalWindowServices::ReadLine(std::string& line) {
  if (close_status_ != 0) return Read::kClosed;
  if (std::getline(in_, line)) return Read::kLine;
  // A close signal, where it is watched, breaks off the wait for input; that is no end of input.
  return CloseRequested() ? Read::kClosed : Read::kEnd;
}

bool TerminalWindowServices::CloseRequested() {
  if (close_status_ != 0) return true;
  close_status_ = process_.TakeCloseRequest();
  if (close_status_ == 0) return false;
  FinishStatusLine();
  return true;
}

void TerminalWindowServices::ShowChange() {
  if (error_is_terminal_) {
    Redraw();
  } else {
    // The new line shows the newer file of a line that waits.
    status_waits_ = false;
    err_ << PlainLine() << std::flush;
  }
}

void TerminalWindowServices::ShowWaitingWhenDue() {
  if (!status_waits_) return;
  const auto now = clock_();
  if (waiting_shown_at_ && now - *waiting_shown_at_ < kWaitingInterval) return;
  waiting_shown_at_ = now;
  ShowWaiting();
}

void TerminalWindowServices::ShowWaiting() {
  if (status_waits_) ShowChange();
}

void TerminalWindowServices::Redraw() {
  const std::string line = StatusLine();
  status_waits_ = false;
  if (line_open_ && line == drawn_) return;
  err_ << ("\r" + line + "\x1b[K") << std::flush;
  drawn_ = line;
  line_open_ = true;
}

void TerminalWindowServices::FinishStatusLine() {
  if (!error_is_terminal_) {
    ShowWaiting();
    return;
  }
  // Where no line is open, what waits is drawn by the next Yield(), on a line of its own.
  if (!line_open_) return;
  ShowWaiting();
  err_ << '\n' << std::flush;
  line_open_ = false;
  drawn_.clear();
}

std::string TerminalWindowServices::PlainLine() const {
  using terminal_text::Escaped;
  return Escaped(type_) + "\t" + Escaped(file_) + "\t" + Escaped(state_) + "\n";
}

std::string TerminalWindowServices::StatusLine() const {
  using terminal_text::ElideMiddle;
  std::string types;
  std::string bytes;
  if (progress_known_) {
    types = "[" + std::to_string(progress_.types_done) + "/" +
            std::to_string(progress_.types_total) + "]";
    if (!file_.empty()) {
      bytes = terminal_text::ByteFigure(progress_.file_bytes_done, progress_.file_bytes_total);
    }
  }
  const std::string type = ElideMiddle(Printable(type_), kTypeColumns);
  const std::string state = Printable(state_);

  // The path takes the columns the other parts leave over.
  std::string file;
  if (!file_.empty()) {
    std::size_t used = 0;
    for (const std::string* part :
         std::initializer_list<const std::string*>{&types, &type, &bytes, &state}) {
      if (!part->empty()) used += Columns(*part) + kGap.size();
    }
    const std::size_t room = used < kStatusColumns ? kStatusColumns - used : 0;
    file = ElideMiddle(Printable(file_), std::max(room, kLeastPathColumns));
  }

  std::string line;
  for (const std::string* part :
       std::initializer_list<const std::string*>{&types, &type, &file, &bytes, &state}) {
    if (part->empty()) continue;
    if (!line.empty()) line += kGap;
    line += *part;
  }
  // Only unusual texts (a long state) get this far; the end of the line is cut then.
  if (Columns(line) > kStatusColumns) {
    const std::vector<std::size_t> starts = CharacterStarts(line);
    line.resize(starts[kStatusColumns]);
  }
  return line;
}

}  // namespace tumbo
