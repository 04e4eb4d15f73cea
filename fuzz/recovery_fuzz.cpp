// Fuzzes the recovery scan against a plain reference. The input gives a few CHK files (names
// and bytes), a few file types with their signatures (often taken from a block start of a CHK
// file, so that they match), whether and what the run announces, the scan's buffer sizes, and
// CHK files changed between two types. The scan runs on the in-memory file services; the
// reference reads each CHK file block by block as the scan is described: the first 128-byte
// block that begins with the signature starts a copy of the rest of the file into
// BaseName(name) + "." + type, replacing any earlier copy of the run under that name. The
// recovered files, the status calls, the notices of replaced copies, the summary's counts and the
// untouched CHK files must agree with it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/paths.h"
#include "memory_file_services.h"
#include "recording_window_services.h"
#include "recovery/recover_file_type.h"
#include "ui_port/status_texts.h"

namespace {

constexpr std::size_t kBlock = 128;
const std::string kSource = "/lost/";
const std::string kDest = "/out/";

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "recovery: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The offset of the first block of content that begins with signature; npos when none does.
std::size_t FirstMatchingBlock(const std::string& content, const std::string& signature) {
  for (std::size_t at = 0; at < content.size(); at += kBlock) {
    const std::string block = content.substr(at, kBlock);
    if (signature.size() <= block.size() && block.compare(0, signature.size(), signature) == 0) {
      return at;
    }
  }
  return std::string::npos;
}

struct Type {
  std::string name;
  std::string signature;
};

// CHK contents with the bytes of a few earlier blocks repeated at later block starts, so that
// the same signature starts more than one block.
std::string ChkContent(FuzzedDataProvider& in) {
  std::string content = in.ConsumeRandomLengthString(2000);
  const int copies = in.ConsumeIntegralInRange<int>(0, 2);
  for (int i = 0; i < copies && content.size() > kBlock; ++i) {
    const std::size_t blocks = content.size() / kBlock;
    const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, blocks - 1) * kBlock;
    const std::size_t to = in.ConsumeIntegralInRange<std::size_t>(0, blocks - 1) * kBlock;
    content.replace(to, 8, content.substr(from, 8));
  }
  return content;
}

std::string PickSignature(FuzzedDataProvider& in, const std::map<std::string, std::string>& chk) {
  if (in.ConsumeBool() || chk.empty()) {
    return in.ConsumeBool() ? std::string() : in.ConsumeRandomLengthString(140);
  }
  auto it = chk.begin();
  std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, chk.size() - 1));
  const std::string& content = it->second;
  const std::size_t blocks = (content.size() + kBlock - 1) / kBlock;
  const std::size_t at =
      blocks == 0 ? 0 : in.ConsumeIntegralInRange<std::size_t>(0, blocks - 1) * kBlock;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 130);
  std::string signature = content.substr(std::min(at, content.size()), length);
  if (!signature.empty() && in.ConsumeIntegralInRange<int>(0, 3) == 0) signature.back() ^= 1;
  return signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kBases[] = {"FILE0000", "FILE0001", "A.1", "A.2", "b", "B.x"};
  static const char* const kExtensions[] = {".CHK", ".chk", ".Chk"};

  std::map<std::string, std::string> chk;  // listed name -> content
  const int chk_count = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < chk_count; ++i) {
    const std::string name =
        std::string(kBases[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kBases) - 1)]) +
        kExtensions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kExtensions) - 1)];
    chk[name] = ChkContent(in);
  }
  std::vector<Type> types;
  const int type_count = in.ConsumeIntegralInRange<int>(1, 4);
  for (int i = 0; i < type_count; ++i) {
    types.push_back({"T" + std::to_string(i), PickSignature(in, chk)});
  }
  std::vector<std::string> announced;
  const bool announce = in.ConsumeBool();
  if (announce) {
    for (const Type& type : types) {
      if (in.ConsumeIntegralInRange<int>(0, 4) != 0) announced.push_back(type.signature);
      if (in.ConsumeIntegralInRange<int>(0, 4) == 0) announced.push_back(PickSignature(in, chk));
    }
  }
  tumbo::ScanTuning tuning;
  tuning.buffer_bytes = in.ConsumeIntegralInRange<std::size_t>(1, 1024);
  tuning.copy_step_bytes = in.ConsumeIntegralInRange<std::uint64_t>(1, 4096);
  tuning.pulse_interval = std::chrono::steady_clock::duration::zero();

  tumbo::testing::MemoryFileServices files;
  tumbo::testing::RecordingWindowServices windows;
  tumbo::StatusTexts status(windows);
  files.AddFolder("/out");
  files.AddFolder("/lost");
  for (const auto& [name, content] : chk) files.AddFile(kSource + name, content);

  tumbo::RecoveryRun run(files, status, {kSource + "FILE0000.CHK", kDest});
  run.SetTuning(tuning);
  if (announce) run.Announce(announced);

  std::map<std::string, std::string> expected;      // recovered path -> content
  std::map<std::string, std::string> written_from;  // recovered path -> CHK file name
  std::vector<std::string> expected_calls;
  for (const Type& type : types) {
    // Now and then a CHK file changes between two types; the scan must see its new bytes.
    if (!chk.empty() && in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      auto it = chk.begin();
      std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, chk.size() - 1));
      it->second = ChkContent(in);
      files.AddFile(kSource + it->first, it->second);
    }
    expected_calls.insert(expected_calls.end(), {"Type " + type.name, "State Searching", "Yield"});
    for (const auto& [name, content] : chk) {  // the listing comes sorted by bytes
      expected_calls.insert(expected_calls.end(), {"File " + kSource + name, "Yield"});
      const std::size_t at = FirstMatchingBlock(content, type.signature);
      if (at != std::string::npos) {
        const std::string path = kDest + tumbo::BaseName(name) + "." + type.name;
        expected[path] = content.substr(at);
        if (auto earlier = written_from.find(path); earlier != written_from.end()) {
          expected_calls.push_back("Notice " + path + " from " + kSource + name +
                                   " replaced the one from " + kSource + earlier->second);
        }
        written_from[path] = name;
        expected_calls.insert(expected_calls.end(), {"State ***** Recovering *****", "Yield"});
      }
      expected_calls.insert(expected_calls.end(), {"State Searching", "Yield"});
    }
    if (run.RecoverFileType(type.name, type.signature) != tumbo::ScanEnd::kDone) {
      Fail("a scan did not finish", type.name);
    }
  }

  for (const auto& [name, content] : chk) {
    if (files.Contents(kSource + name) != content) Fail("a CHK file changed", name);
  }
  std::map<std::string, std::string> recovered;
  for (const std::string& path : files.AllFiles()) {
    if (path.starts_with(kDest)) recovered[path] = *files.Contents(path);
  }
  for (const auto& [path, content] : expected) {
    auto it = recovered.find(path);
    if (it == recovered.end()) Fail("a file was not recovered", path);
    if (it->second != content) Fail("a recovered file differs from the reference", path);
  }
  if (recovered.size() != expected.size()) Fail("more files were recovered than expected", "");
  std::uint64_t expected_bytes = 0;
  for (const auto& [path, content] : expected) expected_bytes += content.size();
  const tumbo::RecoveryTotals summary = run.Summary();
  if (summary.files_recovered != expected.size() || summary.bytes_recovered != expected_bytes) {
    Fail("the summary counts other files than those recovered",
         std::to_string(summary.files_recovered) + " files, " +
             std::to_string(summary.bytes_recovered) + " bytes");
  }
  if (windows.calls != expected_calls) Fail("the status calls differ from the reference", "");
  if (files.OpenFileCount() != 0) Fail("a file was left open", "");
  return 0;
}
