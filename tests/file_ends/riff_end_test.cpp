/*
 * Tests how the file-end reader handles RIFF data (WAV, AVI, RIFF MIDI) and standard MIDI files,
 * using the sample files of data/ and files built here byte by byte. LittleEndian, Chunk and Riff
 * assemble RIFF bytes. Wav lays out a 16-byte format chunk and interleaved samples taken from a
 * wave function, and Tone supplies sine waves for it. Each test hands bytes to EndOf, or splits
 * them at a seam and hands both pieces to JoinedEndOf. It then compares the FileEnd's kind, length
 * and checked_to with what the layout declares, and JoinConfirmed tells whether the content was
 * checked across the seam.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "sample_files.h"

namespace tumbo {
namespace {

using file_end_testing::Decoy;
using file_end_testing::EndOf;
using file_end_testing::ExpectDecoysRejected;
using file_end_testing::ExpectSoundFile;
using file_end_testing::JoinConfirmed;
using file_end_testing::JoinedEndOf;
using file_end_testing::Junk;
using file_end_testing::Sample;

// Writes the low `width` bytes of value, least significant first, and drops any higher bits:
// 0x01020304 at width 2 gives 04 03. A negative sample value cast to uint64 comes out this way in
// two's complement.
std::string LittleEndian(std::uint64_t value, int width) {
  std::string bytes(width, '\0');
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// A chunk with its pad byte; `size` other than the payload's makes a damaged header.
std::string Chunk(std::string_view id, std::string_view payload, std::int64_t size = -1) {
  // The size field holds the payload length unless a size is given, and the pad byte is added
  // either way without being counted: Chunk("data", "abc") is 12 bytes and declares size 3.
  std::string chunk = std::string(id) + LittleEndian(size < 0 ? payload.size() : size, 4);
  chunk += payload;
  if (payload.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// The RIFF size counts the four form bytes and every chunk, everything after the eight-byte
// header, so the whole is 8 + 4 + chunks.size() bytes.
std::string Riff(std::string_view form, std::string_view chunks) {
  return "RIFF" + LittleEndian(4 + chunks.size(), 4) + std::string(form) + std::string(chunks);
}

struct PcmLayout {
  const char* name;
  int tag;  // 1 integer PCM, 3 floating point
  int channels;
  int bits;
};

// A WAV file of `frames` frames whose channel c at frame f holds wave(f, c), from -1 to 1.
std::string Wav(const PcmLayout& layout, int frames, const std::function<double(int, int)>& wave) {
  // Bytes per frame: 2 channels of 16 bits give 4. The format is 16 bytes, so after the 12-byte
  // RIFF header and both 8-byte chunk headers the samples start at offset 44, the base the tests
  // use for seams.
  const int block = layout.channels * layout.bits / 8;
  const std::string format = LittleEndian(layout.tag, 2) + LittleEndian(layout.channels, 2) +
                             LittleEndian(8000, 4) + LittleEndian(8000 * block, 4) +
                             LittleEndian(block, 2) + LittleEndian(layout.bits, 2);
  std::string samples;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < layout.channels; ++c) {
      const double value = wave(f, c);
      if (layout.tag == 3) {
        // Floating point stores the float's own bit pattern, low byte first.
        const float single = static_cast<float>(value);
        std::uint32_t word;
        std::memcpy(&word, &single, 4);
        samples += LittleEndian(word, 4);
      } else if (layout.bits == 8) {
        // 8-bit PCM is unsigned around 128, so -1 to 1 maps to 1 to 255.
        samples += static_cast<char>(128 + std::lround(value * 127));
      } else {
        // Wider PCM is signed and scaled to 2^(bits-1)-1, 32767 for 16 bits; only bits/8 bytes of
        // the two's complement value are kept.
        const double scale = std::ldexp(1.0, layout.bits - 1) - 1;
        samples +=
            LittleEndian(static_cast<std::uint64_t>(std::llround(value * scale)), layout.bits / 8);
      }
    }
  }
  return Riff("WAVE", Chunk("fmt ", format) + Chunk("data", samples));
}

// A sine of `hertz` at the 8000 Hz rate the format chunk declares. `shift` moves it by whole
// frames, and each channel runs 7 frames apart from the one before, so stereo channels differ.
std::function<double(int, int)> Tone(double hertz, double level, int shift = 0) {
  return [=](int frame, int channel) {
    return level * std::sin(2 * std::numbers::pi * hertz * (frame + shift + 7 * channel) / 8000.0);
  };
}

TEST(RiffEndTest, RealFilesEndAtTheirRiffSizeAndJoinAcrossSeams) {
  struct SampleCase {
    const char* type;
    const char* name;
    std::initializer_list<std::uint64_t> seams;
    const char* checked_by;
  };
  // Each sample is split by ExpectSoundFile at every listed seam; content_checked is true
  // throughout, so every join must be confirmed across its seam.
  const SampleCase samples[] = {
      {"WAV", "wav_tone.wav", {2048, 4096, 6144}, "sample continuity"},
      {"WAV", "wav_stereo24.wav", {2048, 3072}, "sample continuity, extensible format"},
      {"AVI", "avi_mjpeg.avi", {512, 1024}, "the next frame's chunk header and the index"},
      {"MID", "mid_tune.rmi", {128}, "the track's end-of-track event"},
      {"MID", "mid_tune.mid", {128}, "a standard MIDI file, its end-of-track event"},
  };
  for (const SampleCase& sample : samples) {
    SCOPED_TRACE(std::string(sample.name) + ", checked by " + sample.checked_by);
    ExpectSoundFile(sample.type, Sample(sample.name), sample.seams, /*content_checked=*/true);
  }
}

TEST(RiffEndTest, ChunkLayouts) {
  // A 24-byte format chunk whose contents are never decoded here.
  const std::string fmt = Chunk("fmt ", std::string(16, '\x01'));
  struct Case {
    const char* what;
    std::string file;
    FileEnd::Kind kind;
    std::uint64_t length;  // 0: the file's own size
  };
  // The last chunk has an odd size and its pad byte is left out of the RIFF size.
  const std::string unpadded =
      "RIFF" + LittleEndian(4 + 24 + 8 + 3, 4) + "WAVE" + fmt + "data" + LittleEndian(3, 4) + "abc";
  // A LIST of INFO subchunks after the data: the end must take it in.
  const std::string with_list =
      Riff("WAVE", fmt + Chunk("data", "abcd") + Chunk("LIST", "INFO" + Chunk("ICMT", "hello")));
  // A RIFF of form AVI; the case below appends a second RIFF of form AVIX, and the end is expected
  // after both.
  const std::string avi =
      Riff("AVI ", Chunk("LIST", "hdrl" + Chunk("avih", std::string(56, '\0'))));
  // For `unpadded` the RIFF size is 39, so the RIFF chunk ends at byte 47, yet the expected end is
  // 48, with the pad byte after "abc" included.
  const Case cases[] = {
      {"an odd chunk padded inside the RIFF size", Riff("WAVE", fmt + Chunk("data", "abc")),
       FileEnd::Kind::kComplete, 0},
      {"an odd last chunk whose pad byte the RIFF size leaves out", unpadded,
       FileEnd::Kind::kComplete, unpadded.size() + 1},
      {"a LIST chunk after the samples", with_list, FileEnd::Kind::kComplete, 0},
      {"an AVI going on in an AVIX RIFF chunk",
       avi + Riff("AVIX", Chunk("LIST", "movi" + Chunk("00dc", "frame"))), FileEnd::Kind::kComplete,
       0},
      {"a chunk id that is not text", Riff("WAVE", fmt + Chunk(std::string("da\x01a", 4), "abcd")),
       FileEnd::Kind::kUnknown, 0},
      {"a chunk running past the RIFF size", Riff("WAVE", fmt + Chunk("data", "abcd", 9)),
       FileEnd::Kind::kUnknown, 0},
      {"a LIST whose chunks run past it",
       Riff("WAVE", fmt + Chunk("LIST", "INFO" + Chunk("ICMT", "hi", 40))), FileEnd::Kind::kUnknown,
       0},
      {"a streaming writer's unknown size",
       "RIFF" + LittleEndian(0xFFFFFFFF, 4) + "WAVE" + fmt + Chunk("data", "abcd"),
       FileEnd::Kind::kUnknown, 0},
      {"a RIFF size too small for its form", "RIFF" + LittleEndian(2, 4) + "WAVE",
       FileEnd::Kind::kNotThisFormat, 0},
  };
  // Every file is followed by 64 zeros and 64 junk bytes, so an end found inside them fails; EndOf
  // is given "WAV" even for the AVI case.
  for (const Case& c : cases) {
    const FileEnd end = EndOf("WAV", c.file + std::string(64, '\0') + Junk(64));
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    if (c.kind == FileEnd::Kind::kComplete) {
      EXPECT_EQ(end.length, c.length == 0 ? c.file.size() : c.length) << c.what << ": " << end;
    }
  }
}

// Tags that writers append after the RIFF chunk, and chunks after a MIDI file's counted tracks,
// are the file's: the end is past them.
TEST(RiffEndTest, WhatWritersAppendIsKept) {
  const std::string wav = Sample("wav_tone.wav");
  const std::string midi = Sample("mid_tune.mid");
  // Reverses the little-endian bytes, giving the big-endian sizes that MIDI-style chunks use.
  const auto big_endian = [](std::uint32_t value) {
    std::string bytes = LittleEndian(value, 4);
    return std::string(bytes.rbegin(), bytes.rend());
  };
  // A 10-byte ID3v2 header whose last four bytes are a syncsafe size of 20, then a 20-byte body:
  // 30 bytes in all. The cut case keeps 20 of them, so it ends inside the body.
  const std::string id3v2 = std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + Junk(20, 2);
  // Two chunks with big-endian sizes; the first 12 bytes stop 4 bytes into the first chunk's
  // 6-byte payload.
  const std::string xf = "XFIH" + big_endian(6) + "abcdef" + "XFKM" + big_endian(2) + "gh";
  struct Case {
    const char* what;
    const char* type;
    std::string file;
    std::string after;  // the data after the file
    FileEnd::Kind kind;
  };
  // The ID3v1 case adds the 128-byte tag, "TAG" and 125 more bytes. Where appended data is cut
  // short, the reader must say the file goes on instead of ending before the tag.
  const Case cases[] = {
      {"an ID3v2 tag after a WAV", "WAV", wav + id3v2, Junk(100), FileEnd::Kind::kComplete},
      {"an id3 chunk after a WAV", "WAV", wav + Chunk("id3 ", id3v2), std::string(100, '\0'),
       FileEnd::Kind::kComplete},
      {"ID3v2 and ID3v1 tags after a WAV", "WAV", wav + id3v2 + "TAG" + Junk(125, 3), Junk(100),
       FileEnd::Kind::kComplete},
      {"an ID3v2 tag cut by the end of the data", "WAV", wav + id3v2.substr(0, 20), "",
       FileEnd::Kind::kGoesOn},
      {"XF chunks after a MIDI file's tracks", "MID", midi + xf, Junk(100),
       FileEnd::Kind::kComplete},
      {"an XF chunk cut by the end of the data", "MID", midi + xf.substr(0, 12), "",
       FileEnd::Kind::kGoesOn},
  };
  // Only complete ends are checked for length, which must take in everything appended and nothing
  // of `after`.
  for (const Case& c : cases) {
    const FileEnd end = EndOf(c.type, c.file + c.after);
    EXPECT_EQ(end.kind, c.kind) << c.what << ": " << end;
    if (c.kind == FileEnd::Kind::kComplete) {
      EXPECT_EQ(end.length, c.file.size()) << c.what << ": " << end;
    }
  }
}

TEST(RiffEndTest, FileCutInsideItsChunksGoesOnWithItsRiffSize) {
  const std::string file = Sample("wav_tone.wav");
  // The cut at 5000 lies inside the data chunk: the length still comes from the RIFF size, while
  // checking stops where the samples start.
  const FileEnd end = EndOf("WAV", file.substr(0, 5000));
  EXPECT_EQ(end.kind, FileEnd::Kind::kGoesOn) << end;
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_EQ(end.checked_to, 44u) << end;  // the data chunk's header
}

// A tail whose samples do not run on from the head's is not confirmed, in every PCM layout.
TEST(RiffEndTest, SampleContinuityTellsTheRightTailFromOthers) {
  const PcmLayout layouts[] = {
      {"8-bit mono", 1, 1, 8},
      {"16-bit stereo", 1, 2, 16},
      {"24-bit mono", 1, 1, 24},
      {"32-bit stereo", 1, 2, 32},
      {"32-bit floating-point mono", 3, 1, 32},
  };
  for (const PcmLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // 12000 frames, so the seam below falls in the middle frame.
    const int frames = 12000;
    const std::string file = Wav(layout, frames, Tone(440, 0.5));
    // A seam inside a frame, as a cluster boundary may fall.
    const std::size_t seam = 44 + 6000 * layout.channels * layout.bits / 8 + 1;
    // For 16-bit stereo the seam is 44 + 6000 * 4 + 1 = 24045, one byte into a frame. Each decoy
    // is tail_size bytes long, as a tail of the same layout and frame count is.
    const std::size_t tail_size = file.size() - seam;
    const std::string head = file.substr(0, seam);
    const FileEnd right = JoinedEndOf("WAV", head, file.substr(seam) + Junk(300));
    EXPECT_EQ(right.length, file.size()) << right;
    EXPECT_TRUE(JoinConfirmed(right, seam)) << right;
    // Silence is 0x80 in 8-bit PCM, the unsigned midpoint, and 0 in the other layouts.
    const Decoy decoys[] = {
        {"the same tone out of phase", Wav(layout, frames, Tone(440, 0.5, 5)).substr(seam)},
        {"a louder, higher tone", Wav(layout, frames, Tone(1760, 0.9)).substr(seam)},
        {"silence", std::string(tail_size, layout.bits == 8 ? '\x80' : '\0')},
        {"junk", Junk(tail_size, 9)},
    };
    // Each decoy must still get the length that the head's RIFF size declares, without being
    // confirmed.
    ExpectDecoysRejected("WAV", head, decoys, Junk(300), file.size());
  }
}

// Samples that tell one rest from another no better than chance confirm no join, not even with
// their own rest: noise steps as far from frame to frame as any two samples lie apart, and
// silence or a flat level does not move at all.
TEST(RiffEndTest, NoiseAndSilenceConfirmNoJoin) {
  const PcmLayout layout{"16-bit mono", 1, 1, 16};
  const struct {
    const char* what;
    std::function<double(int, int)> wave;
  } cases[] = {
      {"noise",
       [](int frame, int) {
         // A multiplicative hash of the frame number, masked to 16 bits and centred: values from
         // -0.5 to just under 0.5 that jump between neighbouring frames.
         return static_cast<double>((frame * 2654435761u) >> 8 & 0xFFFF) / 65536.0 - 0.5;
       }},
      {"silence", [](int, int) { return 0.0; }},
      {"a flat level", [](int, int) { return 0.3; }},
  };
  for (const auto& c : cases) {
    const std::string file = Wav(layout, 12000, c.wave);
    // A frame boundary, 6000 frames of 2 bytes after the 44-byte header. The declared length is
    // still expected; only the confirmation must fail.
    const std::size_t seam = 44 + 2 * 6000;
    const FileEnd end = JoinedEndOf("WAV", file.substr(0, seam), file.substr(seam));
    EXPECT_EQ(end.length, file.size()) << c.what << ": " << end;
    EXPECT_FALSE(JoinConfirmed(end, seam)) << c.what << ": " << end;
  }
}

TEST(RiffEndTest, SamplesNotInPcmAreNotCheckedAcrossASeam) {
  // Byte 20 is the low byte of the format tag, after 12 bytes of RIFF header and 8 of format chunk
  // header.
  std::string file = Wav({"ADPCM", 1, 1, 16}, 8000, Tone(440, 0.5));
  file[20] = 2;  // the format tag: compressed samples, whose bytes do not run on smoothly
  const std::size_t seam = 8000;
  const FileEnd end = JoinedEndOf("WAV", file.substr(0, seam), file.substr(seam));
  EXPECT_EQ(end.length, file.size()) << end;
  EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
}

TEST(RiffEndTest, MidiTrackWithoutItsEndEventIsNotSound) {
  std::string midi = Sample("mid_tune.mid");
  // The sample must end with the end-of-track meta event FF 2F 00, or the edit below would hit
  // something else.
  ASSERT_EQ(midi.substr(midi.size() - 3), std::string("\xFF\x2F\x00", 3));
  midi[midi.size() - 2] = '\x01';  // a text event where the end-of-track event was
  // With the track never closed, the end is unknown even with junk after it.
  EXPECT_EQ(EndOf("MID", midi + Junk(100)).kind, FileEnd::Kind::kUnknown);

  // Wrapped as an RMID RIFF with the tune in a data chunk, the RIFF size still gives the length,
  // but a seam 40 bytes before the end must not be confirmed, since the track never ends.
  const std::string rmid = Riff("RMID", Chunk("data", midi));
  const std::size_t seam = rmid.size() - 40;
  const FileEnd end = JoinedEndOf("MID", rmid.substr(0, seam), rmid.substr(seam) + Junk(100));
  EXPECT_EQ(end.length, rmid.size()) << end;
  EXPECT_FALSE(JoinConfirmed(end, seam)) << end;
}

// WAV, AVI and MID share the RIFF signature: the form names which one the file is.
TEST(RiffEndTest, FormTellsTheType) {
  const std::string wav = Sample("wav_tone.wav");
  struct Case {
    const char* what;
    std::string bytes;
    const char* shows;
  };
  const Case kCases[] = {
      {"a sound", wav, "WAV"},
      {"a sound cut short", wav.substr(0, 300), "WAV"},
      {"a film", Sample("avi_mjpeg.avi"), "AVI"},
      {"a RIFF MIDI tune", Sample("mid_tune.rmi"), "MID"},
      {"a standard MIDI tune", Sample("mid_tune.mid"), "MID"},
      {"an animated cursor", Riff("ACON", Chunk("anih", std::string(36, '\0'))), ""},
  };
  // Every case is passed as "MID": the reported content type must follow the RIFF form or MIDI
  // header instead, and a form none of the three uses names no type.
  for (const Case& c : kCases) {
    const FileEnd end = EndOf("MID", c.bytes);
    EXPECT_EQ(end.content_type, c.shows) << c.what << ": " << end;
  }
}

}  // namespace
}  // namespace tumbo
