// Scan events that a test reads back as they came: each event as one line of text, in order, so
// a test states what the scan reported without a window form or the status wording in between.
// The answer of the events with a yield point can be made "stop" at the n-th of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/scan_events.h"

namespace tumbo::testing {

class RecordingScanEvents : public ScanEvents {
 public:
  // The events, e.g. "CopyStarted /out/FILE0000.EXE". Working is left out unless keep_working is
  // set: how often it comes depends on buffer sizes and the clock, not on what the scan found.
  std::vector<std::string> events;
  bool keep_working = false;
  // The answer of the n-th event with a yield point (counted from 1, Working included) is "stop";
  // 0 for never.
  int stop_at = 0;

  bool TypeStarted(const std::string& file_type, const ScanProgress&) override {
    return Answer("TypeStarted " + file_type);
  }
  bool ChkFileStarted(const std::string& path, const ScanProgress&) override {
    return Answer("ChkFileStarted " + path);
  }
  bool CopyStarted(const std::string& recovered_path, const ScanProgress&) override {
    return Answer("CopyStarted " + recovered_path);
  }
  void CopyReplaced(const std::string& recovered_path, const std::string& chk_path,
                    const std::string& earlier_path, const std::string& earlier_chk_path) override {
    events.push_back("CopyReplaced " + recovered_path + " from " + chk_path + " replaced " +
                     earlier_path + " from " + earlier_chk_path);
  }
  void FileEnded(const std::string& recovered_path, std::uint64_t length, HowEnded how,
                 const std::string& chk_name, const std::string& tail_chk_name) override {
    static constexpr const char* kHow[] = {"cut", "joined", "copied to end"};
    events.push_back("FileEnded " + recovered_path + " " + std::to_string(length) + " " +
                     kHow[static_cast<int>(how)] + " " + chk_name +
                     (tail_chk_name.empty() ? "" : "+" + tail_chk_name));
  }
  void FindLeftOut(const std::string& recovered_path, const std::string& chk_name,
                   std::uint64_t offset, const std::string& written_as) override {
    events.push_back("FindLeftOut " + recovered_path + " " + chk_name + "@" +
                     std::to_string(offset) + (written_as.empty() ? "" : " as " + written_as));
  }
  void CopyStopped(const std::string& recovered_path, std::uint64_t written,
                   std::uint64_t length) override {
    events.push_back("CopyStopped " + recovered_path + " " + std::to_string(written) + " of " +
                     std::to_string(length));
  }
  bool CopyRefused(const std::string& recovered_path, const ScanProgress&) override {
    return Answer("CopyRefused " + recovered_path);
  }
  bool ChkFileDone(const std::string& path, const ScanProgress&) override {
    return Answer("ChkFileDone " + path);
  }
  bool Working(const ScanProgress&) override { return Answer("Working"); }

 private:
  bool Answer(const std::string& event) {
    if (event != "Working" || keep_working) events.push_back(event);
    return ++yield_points_ != stop_at;
  }

  int yield_points_ = 0;
};

}  // namespace tumbo::testing
