// The fixtures of the FileEnds=cut tests of the recovery: sample files of the format readers'
// tests, filler that is no file, CHK files of whole clusters, and a sound whose samples at a seam
// begin as another format's header does.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace tumbo::testing {

// A sample file of the format readers' tests.
inline std::string Sample(const std::string& name) {
  std::ifstream in(std::string(TUMBO_FILE_ENDS_DATA_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) ADD_FAILURE() << "sample " << name << " is missing or empty";
  return bytes;
}

// Bytes that begin no signature of these tests at any block start and are no file's content.
inline std::string Junk(std::size_t n) {
  std::string junk(n, '\0');
  for (std::size_t i = 0; i < n; ++i) junk[i] = static_cast<char>('a' + (i * 7 + i / 13) % 23);
  return junk;
}

// bytes followed by junk up to the next multiple of 2048 (a cluster): a CHK file holds whole
// clusters.
inline std::string Clusters(const std::string& bytes) {
  return bytes + Junk((2048 - bytes.size() % 2048) % 2048);
}

// bytes followed by junk up to the next 128-byte block.
inline std::string ToBlock(const std::string& bytes) {
  return bytes + Junk((128 - bytes.size() % 128) % 128);
}

// A 16-bit mono WAV of `frames` frames whose samples fall and rise between about -16,000 and
// 16,000 in steps of `step`, falling through -9,985 at the frame that byte offset `seam` begins.
// With a step of 256 the samples there are -9,985 and -10,241: the bytes FF D8 FF D7, as a JPEG
// begins.
inline std::string TriangleWav(long frames, std::size_t seam, long step) {
  const auto le = [](std::uint32_t value, int width) {
    std::string bytes(width, '\0');
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  const long seam_frame = static_cast<long>((seam - 44) / 2);
  std::string samples;
  for (long f = 0; f < frames; ++f) {
    const long q = (((f - seam_frame) * step + 25986) % 64000 + 64000) % 64000;
    const long value = q <= 32000 ? 16001 - q : q - 47999;
    samples += le(static_cast<std::uint32_t>(static_cast<std::int16_t>(value)), 2);
  }
  const std::string format =
      le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
  const std::string chunks = "fmt " + le(16, 4) + format + "data" +
                             le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

}  // namespace tumbo::testing
