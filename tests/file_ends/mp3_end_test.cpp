/*
 * Tests the MP3 reader's end on two samples and on streams built from their frames, with tags made
 * in code. Frames strips the tagged sample to its MPEG frames, and Id3v2Header, Id3v1, ApeTag and
 * FramesAt build tags and frame runs around them. Cases check that ID3v2, APE and ID3v1 tags count
 * toward the end, and that a tag cut by the end of the data goes on. Streams whose end cannot be
 * told must be kUnknown. Files joined right on are one file, and a file past slack is another.
 * Decoy tails at seams must not be confirmed.
 */
#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Decoy;
using file_end_testing::EndOf;
using file_end_testing::ExpectDecoysRejected;
using file_end_testing::ExpectSoundFile;
using file_end_testing::Junk;
using file_end_testing::Sample;

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  // Low byte first: LittleEndian32(2000) gives D0 07 00 00, as the APE fields are written.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// An ID3v2 tag header of the given version and flags for a body of `size` bytes.
std::string Id3v2Header(int version, int flags, std::uint32_t size) {
  std::string header = "ID3";
  header += static_cast<char>(version);
  header += '\0';
  header += static_cast<char>(flags);
  // The size is written 7 bits per byte with the top bit clear, high group first, at shifts 21,
  // 14, 7 and 0. For example, 20 gives 00 00 00 14 and 200 gives 00 00 01 48.
  for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>(size >> shift & 0x7F);
  return header;
}

// The MPEG audio frames of the tagged sample, without its tags (22050 Hz, 32 kbit/s: frames of
// 104 or 105 bytes).
std::string Frames() {
  const std::string file = Sample("mp3_tagged.mp3");
  // Drops the first 130 bytes and the last 128, the size of an ID3v1 tag as Id3v1 builds it.
  return file.substr(130, file.size() - 130 - 128);
}

// 3 + 125 = 128 bytes. The rows that end with this tag add 128 to their expected length.
std::string Id3v1() { return "TAG" + std::string(125, 'x'); }

// An APE tag with header and footer around one item.
std::string ApeTag() {
  // One item: value length 5, flags 0, the key "Title" ended by a zero byte, and the value
  // "Tumbo".
  const std::string item = LittleEndian32(5) + LittleEndian32(0) + "Title" + '\0' + "Tumbo";
  const auto frame = [&](std::uint32_t flags) {
    // Each header or footer is 32 bytes: "APETAGEX", version 2000, a tag size counting the item
    // and the footer (item.size() + 32), item count 1, flags and 8 zero bytes. The flag 0xA0000000
    // marks the header and 0x80000000 the footer.
    return "APETAGEX" + LittleEndian32(2000) + LittleEndian32(item.size() + 32) +
           LittleEndian32(1) + LittleEndian32(flags) + std::string(8, '\0');
  };
  return frame(0xA0000000) + item + frame(0x80000000);
}

TEST(Mp3EndTest, RealFilesEndAfterTheirLastFrameOrTagAndJoinAcrossSeams) {
  for (const char* name : {"mp3_tagged.mp3", "mp3_id3v2_only.mp3"}) {
    SCOPED_TRACE(name);
    ExpectSoundFile("MP3", Sample(name), {1001, 2001, 3001}, /*content_checked=*/true);
  }
}

TEST(Mp3EndTest, TagsAroundTheFrames) {
  const std::string frames = Frames();
  struct Case {
    const char* what;
    std::string file;
  };
  // In the first row, flags 0x10 on version 4 announce a 10-byte "3DI" footer after the 20-byte
  // body, and the end must count it. In the third row, 300 zeros between the tag and the frames
  // must not stop the stream.
  const Case cases[] = {
      {"ID3v2.4 with a footer",
       Id3v2Header(4, 0x10, 20) + std::string(20, '\0') + "3DI" + std::string(7, '\0') + frames},
      {"two ID3v2 tags", Id3v2Header(3, 0, 5) + "abcde" + Id3v2Header(3, 0, 3) + "xyz" + frames},
      {"zero bytes between the tag and the first frame",
       Id3v2Header(3, 0, 5) + "abcde" + std::string(300, '\0') + frames},
      {"an APE tag, then an ID3v1 tag", Id3v2Header(3, 0, 1) + "a" + frames + ApeTag() + Id3v1()},
      {"an APE tag alone", Id3v2Header(3, 0, 1) + "a" + frames + ApeTag()},
  };
  for (const Case& c : cases) {
    const FileEnd end = EndOf("MP3", c.file + Junk(500));
    EXPECT_EQ(end.kind, FileEnd::Kind::kComplete) << c.what << ": " << end;
    EXPECT_EQ(end.length, c.file.size()) << c.what << ": " << end;
  }
}

TEST(Mp3EndTest, TagCutByTheEndOfTheDataGoesOn) {
  const std::string start = Id3v2Header(3, 0, 1) + "a" + Frames();
  for (const std::string& file :
       {start + ApeTag().substr(0, 40), start + Id3v1().substr(0, 60), start + ApeTag() + "TA"}) {
    EXPECT_EQ(EndOf("MP3", file).kind, FileEnd::Kind::kGoesOn) << file.size();
  }
}

TEST(Mp3EndTest, StreamsWhoseEndCannotBeToldAreUnknown) {
  const std::string frames = Frames();
  const std::string tag = Id3v2Header(3, 0, 1) + "a";
  std::string free_format = frames;
  // Clearing the high nibble of the header's third byte sets the bit-rate index to 0, free format,
  // whose frame sizes the header does not give.
  free_format[2] = static_cast<char>(free_format[2] & 0x0F);  // bit rate index 0
  std::string bad_size = tag;
  // Byte 9 is the last size byte of the tag header; setting its top bit breaks the 7-bits-per-byte
  // rule.
  bad_size[9] = '\x81';  // a size byte with its top bit set
  struct Case {
    const char* what;
    std::string file;
  };
  // 300 bytes is about three frames of 104 or 105 bytes, too few to count as a stream.
  const Case cases[] = {
      {"frames broken off and resumed after junk",
       tag + frames.substr(0, 1000) + Junk(37) + frames.substr(1000)},
      {"a free-format stream", tag + free_format},
      {"a damaged tag size", bad_size + frames},
      {"no frame after the tag", tag + Junk(2000)},
      {"too few frames to trust", tag + frames.substr(0, 300) + Junk(2000)},
      {"a Lyrics3 block after the frames", tag + frames + "LYRICSBEGIN" + Junk(200)},
  };
  for (const Case& c : cases) {
    // 300 zero bytes end each case, so the data never stops inside the stream, which would give
    // kGoesOn and not kUnknown.
    EXPECT_EQ(EndOf("MP3", c.file + std::string(300, '\0')).kind, FileEnd::Kind::kUnknown)
        << c.what;
  }
}

// `count` MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz (417 bytes each) or 48 kHz (384).
std::string FramesAt(bool khz48, int count) {
  // 144 * 128000 / 44100 = 417.9, cut to 417; 144 * 128000 / 48000 = 384 exactly. The padding bit
  // is clear in both header bytes 0x90 and 0x94, which differ only in the sample-rate index.
  std::string frame(khz48 ? 384 : 417, '\0');
  frame.replace(0, 3, khz48 ? "\xFF\xFB\x94" : "\xFF\xFB\x90");  // then a zero byte
  std::string frames;
  for (int i = 0; i < count; ++i) frames += frame;
  return frames;
}

// Files joined end to end, and a stream whose sample rate changes, are one file: the end is past
// the last of them. A file that begins past slack is another file.
TEST(Mp3EndTest, WhatFollowsRightOnIsTheSameFile) {
  const std::string tagged = Sample("mp3_tagged.mp3");
  const std::string untagged = Sample("mp3_id3v2_only.mp3");
  const std::string tag = Id3v2Header(3, 0, 1) + "a";
  const std::string zeros(700, '\0');
  struct Case {
    const char* what;
    std::string data;
    FileEnd::Kind kind;
    std::size_t length;  // kComplete: where the file ends
  };
  // Lengths add up the pieces. For example, for "44.1 kHz, then 48 kHz": 11 for the tag, 8 * 417 =
  // 3336, 8 * 384 = 3072 and 128 for ID3v1 make 6547. The zeros or junk after each file are not
  // counted.
  const Case cases[] = {
      {"two files with ID3v2 and ID3v1 tags joined", tagged + tagged + zeros,
       FileEnd::Kind::kComplete, 2 * tagged.size()},
      {"a file without ID3v1 tag, then one with", untagged + tagged + Junk(300),
       FileEnd::Kind::kComplete, untagged.size() + tagged.size()},
      {"an ID3v1 tag, then frames without a tag", tag + Frames() + Id3v1() + Frames() + zeros,
       FileEnd::Kind::kComplete, tag.size() + 2 * Frames().size() + 128},
      {"44.1 kHz, then 48 kHz", tag + FramesAt(false, 8) + FramesAt(true, 8) + Id3v1() + zeros,
       FileEnd::Kind::kComplete, tag.size() + 8 * 417 + 8 * 384 + 128},
      {"48 kHz, then 44.1 kHz, no tags", FramesAt(true, 6) + FramesAt(false, 6) + Junk(300),
       FileEnd::Kind::kComplete, 6 * 384 + 6 * 417},
      {"a file past zero slack", untagged + zeros + tagged, FileEnd::Kind::kComplete,
       untagged.size()},
      {"a file past an ID3v1 tag and zero slack", tagged + zeros + tagged, FileEnd::Kind::kComplete,
       tagged.size()},
      {"48 kHz frames after a break", tag + FramesAt(false, 8) + Junk(50) + FramesAt(true, 8),
       FileEnd::Kind::kUnknown, 0},
      {"the next file's tag cut by the end of the data", tagged + "ID3\x03", FileEnd::Kind::kGoesOn,
       0},
  };
  for (const Case& c : cases) {
    const FileEnd end = EndOf("MP3", c.data);
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    if (c.kind == FileEnd::Kind::kComplete) {
      EXPECT_EQ(end.length, c.length) << c.what << ": " << end;
    }
  }
}

TEST(Mp3EndTest, DecoyTailsAreNotConfirmed) {
  const std::string file = Sample("mp3_tagged.mp3");
  const std::string other = Sample("mp3_id3v2_only.mp3");
  for (const std::size_t seam : {std::size_t{1001}, std::size_t{2001}}) {
    const std::string tail = file.substr(seam);
    // The first three decoys have exactly the tail's length; the ID3v1 one is junk closed by a
    // whole 128-byte tag.
    const Decoy decoys[] = {
        {"zeros", std::string(tail.size(), '\0')},
        {"junk closed by an ID3v1 tag", Junk(tail.size() - 128, 4) + Id3v1()},
        {"another file's tail", other.substr(other.size() - tail.size())},
        {"the tail less its first cluster", tail.substr(512)},
    };
    SCOPED_TRACE(seam);
    ExpectDecoysRejected("MP3", file.substr(0, seam), decoys, Junk(300));
  }
}

}  // namespace
}  // namespace tumbo
