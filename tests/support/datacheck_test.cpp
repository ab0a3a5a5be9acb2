// The data file checks: the game's own files pass, and damaged copies and crafted headers
// are refused with a reason, each case built from a small fixture or a real file. What a
// check accepts, Allegro's loader reads from memory.
#include "support/datacheck.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes read_bytes(const std::string &path)
{
   std::string s = read_file(path);
   return Bytes(s.begin(), s.end());
}

// Reads a file from the DATA folder of the source tree, as it ships with the game.
Bytes data_bytes(const char *relative)
{
   return read_bytes(source_path(std::string("DATA/") + relative));
}

// Writes v least significant byte first, the order of BMP and WAVE fields; 0x12345678 becomes 78
// 56 34 12. The four bytes from at must already exist, since indexing does not grow the vector.
void put_le32(Bytes &b, size_t at, uint32_t v)
{
   for (int i = 0; i < 4; i++)
      b[at + i] = (unsigned char)(v >> (8 * i));
}

void put_le16(Bytes &b, size_t at, unsigned v)
{
   b[at] = (unsigned char)v;
   b[at + 1] = (unsigned char)(v >> 8);
}

// Writes v most significant byte first, the order of MIDI and datafile fields; 0x12345678 becomes
// 12 34 56 78.
void put_be32(Bytes &b, size_t at, uint32_t v)
{
   for (int i = 0; i < 4; i++)
      b[at + i] = (unsigned char)(v >> (24 - 8 * i));
}

void append(Bytes &b, const std::string &s)
{
   b.insert(b.end(), s.begin(), s.end());
}

/* A Windows bitmap: the 54 bytes of headers, `palette` bytes, then `image`. */
Bytes make_bmp(int32_t w, int32_t h, int bits, uint32_t compression, size_t palette, const Bytes &image)
{
   // Bytes 0-13 are the file header and 14-53 a 40-byte info header: total size at 2, pixel offset
   // at 10, header size at 14, width at 18, height at 22, planes at 26, depth at 28 and
   // compression at 30, with every other field 0. For make_bmp(3, 2, 8, 0, 1024, 8 bytes) the file
   // is 1086 bytes and its pixels start at 1078. A negative w or h is stored as its two's
   // complement.
   Bytes b(54 + palette + image.size(), 0);
   b[0] = 'B';
   b[1] = 'M';
   put_le32(b, 2, (uint32_t)(54 + palette + image.size()));
   put_le32(b, 10, (uint32_t)(54 + palette));
   put_le32(b, 14, 40);
   put_le32(b, 18, (uint32_t)w);
   put_le32(b, 22, (uint32_t)h);
   put_le16(b, 26, 1);
   put_le16(b, 28, (unsigned)bits);
   put_le32(b, 30, compression);
   std::copy(image.begin(), image.end(), b.begin() + 54 + palette);
   return b;
}

/* A PCM WAVE of one fmt and one data chunk, then `tail`. */
Bytes make_wav(unsigned channels, uint32_t rate, unsigned bits, const Bytes &samples, const Bytes &tail = {})
{
   // "RIFF....WAVEfmt " takes offsets 0-15. The fmt chunk's size (16) goes at 16 and its body at
   // 20-35: format tag 1 for PCM, channels, rate, bytes per second, bytes per frame and bits. The
   // data chunk header follows at 36 with its size at 40, and the samples start at 44.
   Bytes b;
   append(b, "RIFF....WAVEfmt ");
   b.resize(b.size() + 20, 0);
   put_le32(b, 16, 16);
   put_le16(b, 20, 1);
   put_le16(b, 22, channels);
   put_le32(b, 24, rate);
   put_le32(b, 28, rate * channels * bits / 8);
   put_le16(b, 32, channels * bits / 8);
   put_le16(b, 34, bits);
   append(b, "data....");
   put_le32(b, 40, (uint32_t)samples.size());
   b.insert(b.end(), samples.begin(), samples.end());
   b.insert(b.end(), tail.begin(), tail.end());
   // The RIFF size is written last, once the tail is in, and counts everything after the first 8
   // bytes; make_wav(1, 22050, 8, four samples) gives 48 bytes and a size of 40.
   put_le32(b, 4, (uint32_t)(b.size() - 8));
   return b;
}

/* A type-0 MIDI file of one track holding `events` as they are. */
Bytes make_midi(const Bytes &events, unsigned division = 96)
{
   // MThd, then big-endian fields: header length 6 at 4, format 0 at 8-9, track count 1 at 10-11
   // and the division at 12-13. MTrk follows at 14 with its length at 18 and the events from 22.
   // No end of track is added, so a case that leaves one out tests exactly that.
   Bytes b;
   append(b, "MThd");
   b.resize(14, 0);
   put_be32(b, 4, 6);
   b[11] = 1;
   b[12] = (unsigned char)(division >> 8);
   b[13] = (unsigned char)division;
   append(b, "MTrk....");
   put_be32(b, 18, (uint32_t)events.size());
   b.insert(b.end(), events.begin(), events.end());
   return b;
}

// accepted is the TRUE or FALSE that check_data_bytes must return; why labels the failure
// messages.
struct Case {
   Bytes bytes;
   int accepted;
   const char *why;
};

// Every case must get the expected verdict, and the reason must be null on acceptance and a
// non-empty string on refusal.
void check_table(int format, const std::vector<Case> &cases)
{
   for (const Case &c : cases) {
      const char *reason = NULL;
      const int got = check_data_bytes(format, c.bytes.data(), c.bytes.size(), &reason);
      EXPECT_EQ(c.accepted, got) << c.why;
      if (got)
         EXPECT_EQ(nullptr, reason) << c.why;
      else
         EXPECT_TRUE(reason && *reason) << c.why << ": a refusal says why";
   }
}

TEST(DataCheck, ShippedFilesPass)
{
   const struct {
      int format;
      const char *file;
   } files[] = {
       {DATA_BMP, "GFX/Snowhold.bmp"}, {DATA_BMP, "GFX/canonballmini.bmp"}, {DATA_BMP, "GFX/ice.bmp"},
       {DATA_BMP, "GFX/madsnowballs.bmp"}, {DATA_BMP, "GFX/snow.bmp"}, {DATA_BMP, "GFX/workshop.bmp"},
       {DATA_WAV, "SOUNDS/busted.wav"}, {DATA_WAV, "SOUNDS/shoot.wav"}, {DATA_MIDI, "SOUNDS/music.mid"},
   };
   for (const auto &f : files) {
      // reason starts as an empty string so the failure message has text to print if the check
      // leaves it unset.
      const char *reason = "";
      EXPECT_EQ(TRUE, check_data_file(source_path(std::string("DATA/") + f.file).c_str(), f.format, &reason))
          << f.file << ": " << reason;
   }
   // the patch set is made by the build from the music and freepats
   const std::string patches = std::string(SNOWHOLD_BINARY_DIR) + "/patches.dat";
   // An empty read is taken to mean the build has not made patches.dat, and the rest of the test
   // is skipped.
   if (read_file(patches).empty())
      GTEST_SKIP() << "no patches.dat in the build folder";
   const char *reason = "";
   EXPECT_EQ(TRUE, check_data_file(patches.c_str(), DATA_DATAFILE, &reason)) << reason;
}

TEST(DataCheck, FilesThatCannotBeRead)
{
   const std::string dir = make_temp_dir();
   // The temporary stream creates an empty file and closes it at the end of the statement.
   std::ofstream(dir + "/empty.bmp");
   const struct {
      std::string path;
      const char *reason;
   } cases[] = {
       {dir + "/none.bmp", "the file is missing"},
       {dir, "not a regular file"},
       {dir + "/empty.bmp", "the file is empty"},
   };
   for (const auto &c : cases) {
      const char *reason = NULL;
      EXPECT_EQ(FALSE, check_data_file(c.path.c_str(), DATA_BMP, &reason)) << c.path;
      EXPECT_STREQ(c.reason, reason) << c.path;
   }
   EXPECT_EQ(FALSE, check_data_file(NULL, DATA_BMP, NULL)) << "a null path and no reason wanted";
   EXPECT_EQ(FALSE, check_data_bytes(99, (const unsigned char *)"BM", 2, NULL)) << "an unknown format";
}

TEST(DataCheck, Bmp)
{
   const Bytes row32(4, 0x7f); // one 32-bit pixel
   const Bytes rows_8bit_3x2(8, 1); // 3 pixels pad to 4 bytes, two rows
   // An OS/2 bitmap: the 14-byte file header and a 12-byte core header whose width (2), height
   // (1), planes (1) and depth (8) are 16-bit fields at 18, 20, 22 and 24. The pixels sit at 32,
   // after two three-byte palette colours.
   Bytes os2(26, 0);
   os2[0] = 'B', os2[1] = 'M';
   put_le32(os2, 10, 26 + 6);
   put_le32(os2, 14, 12);
   put_le16(os2, 18, 2), put_le16(os2, 20, 1), put_le16(os2, 22, 1), put_le16(os2, 24, 8);
   os2.resize(26 + 6 + 4, 0); // two palette entries of three bytes, one row of 2 pixels
   // Compression 3 at 16 bits: the image bytes start with three little-endian masks, 0x7c00,
   // 0x03e0 and 0x001f, at 54-65. One 4-byte row follows, holding a 2-byte pixel and its padding.
   Bytes bitfields = make_bmp(1, 1, 16, 3, 0, {0, 0x7c, 0, 0, 0xe0, 0x03, 0, 0, 0x1f, 0, 0, 0, 1, 2, 0, 0});
   Bytes bad_masks = bitfields;
   // Replaces the first mask with 0x00ff00, a set of masks the table expects to be refused.
   put_le32(bad_masks, 54, 0x00ff00);
   Bytes workshop = data_bytes("GFX/workshop.bmp");
   Bytes workshop_short(workshop.begin(), workshop.end() - 1);
   Bytes huge = workshop;
   put_le32(huge, 18, 0x7fffffff);
   Bytes negative = workshop;
   // workshop.bmp is 112 rows tall (see AcceptedFilesLoadFromMemory), so -112 keeps its size but
   // stores it top row first.
   put_le32(negative, 22, (uint32_t)-112);
   Bytes far_pixels = workshop;
   put_le32(far_pixels, 10, 0xfffffff0);

   // Sizes in the table: 33 pixels at 1 bit take 33 bits, padded to two 32-bit words or 8 bytes,
   // so 7 bytes fall short. A 4097-pixel row at 8 bits pads to 4100 bytes. A 1028-byte palette is
   // 257 four-byte colours. 4096 is the widest picture accepted.
   check_table(DATA_BMP,
               {
                   {make_bmp(1, 1, 32, 0, 0, row32), TRUE, "the smallest 32-bit picture"},
                   {make_bmp(3, 2, 8, 0, 1024, rows_8bit_3x2), TRUE, "8 bits, a full palette, rows padded"},
                   {make_bmp(3, -2, 8, 0, 8, rows_8bit_3x2), FALSE, "stored top row first: Allegro reads -2 as 2^32 - 2"},
                   {make_bmp(33, 1, 1, 0, 8, Bytes(8, 0)), TRUE, "1 bit: 33 pixels take two words"},
                   {make_bmp(33, 1, 1, 0, 8, Bytes(7, 0)), FALSE, "1 bit: the second word cut short"},
                   {make_bmp(4096, 1, 8, 0, 0, Bytes(4096, 0)), TRUE, "the widest picture"},
                   {make_bmp(4097, 1, 8, 0, 0, Bytes(4100, 0)), FALSE, "one wider"},
                   {make_bmp(1, 4097, 8, 0, 0, Bytes(4 * 4097, 0)), FALSE, "one taller"},
                   {make_bmp(0, 1, 32, 0, 0, {}), FALSE, "no width"},
                   {make_bmp(1, 0, 32, 0, 0, {}), FALSE, "no height"},
                   {make_bmp(1, INT32_MIN, 32, 0, 0, row32), FALSE, "the most negative height"},
                   {make_bmp(1, 1, 2, 0, 0, row32), FALSE, "a depth Allegro does not read"},
                   {make_bmp(1, 1, 32, 9, 0, row32), FALSE, "an unknown compression"},
                   {make_bmp(1, 1, 32, 1, 0, row32), FALSE, "run-length at 32 bits"},
                   {make_bmp(1, 1, 8, 0, 1028, Bytes(4, 0)), FALSE, "a palette of 257 colours"},
                   {os2, TRUE, "an OS/2 header with a three-byte palette"},
                   {Bytes(os2.begin(), os2.end() - 1), FALSE, "an OS/2 picture cut short"},
                   {bitfields, TRUE, "bit fields of 5-5-5 at 16 bits"},
                   {bad_masks, FALSE, "bit fields Allegro does not know"},
                   {Bytes(bitfields.begin(), bitfields.begin() + 60), FALSE, "the masks cut short"},
                   {workshop, TRUE, "workshop.bmp"},
                   {workshop_short, FALSE, "workshop.bmp one byte short"},
                   {Bytes(workshop.begin(), workshop.begin() + 54), FALSE, "workshop.bmp's headers alone"},
                   {Bytes(workshop.begin(), workshop.begin() + 30), FALSE, "cut inside the info header"},
                   {huge, FALSE, "a width of 2^31 - 1"},
                   {negative, FALSE, "workshop.bmp turned top row first"},
                   {far_pixels, FALSE, "pixel data far past the end"},
                   {Bytes{'B', 'M'}, FALSE, "the magic alone"},
                   {Bytes{}, FALSE, "empty"},
               });
}

TEST(DataCheck, BmpRunLength)
{
   // 4 x 2 at 8 bits, bottom row first: a run of 4, end of line, absolute 3 + pad, a run of
   // 1, end of picture
   const Bytes good = {4, 9, 0, 0, 0, 3, 1, 2, 3, 0, 1, 7, 0, 1};
   // 4-bit run-length of the same 4 x 2 picture: a run of 4 pixels alternating colours 1 and 2,
   // end of line, 3 absolute pixels packed in 0x12 0x30, then end of picture.
   const Bytes rle4 = {4, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1};
   // Pairs that start with 0 are escapes. {0, 2, dx, dy} jumps, so dy 5 leaves the 2 rows, and dx
   // 2 leaves room for only 2 more pixels, not 3. {0, 4} promises 4 absolute bytes but only 3
   // follow. {5, 9} runs 5 pixels in a 4-pixel row. The last case declares compression 2, the
   // 4-bit runs, at 8 bits.
   check_table(DATA_BMP,
               {
                   {make_bmp(4, 2, 8, 1, 0, good), TRUE, "runs inside the picture"},
                   {make_bmp(4, 2, 8, 1, 0, {5, 9, 0, 1}), FALSE, "a run one past the row"},
                   {make_bmp(4, 2, 8, 1, 0, {0, 2, 0, 5, 1, 9, 0, 1}), FALSE, "a jump below the bottom row"},
                   {make_bmp(4, 2, 8, 1, 0, {0, 2, 2, 0, 3, 9, 0, 1}), FALSE, "a jump to x = 2, then 3 pixels"},
                   {make_bmp(4, 2, 8, 1, 0, {0, 4, 1, 2, 3}), FALSE, "absolute bytes cut short"},
                   {make_bmp(4, 2, 8, 1, 0, {4, 9}), FALSE, "no end of picture"},
                   {make_bmp(4, 2, 8, 1, 0, {4, 9, 0, 0, 4, 9, 0, 0}), TRUE, "both rows, then the last line ends"},
                   {make_bmp(4, -2, 8, 1, 0, good), FALSE, "run-length stored top row first"},
                   {make_bmp(4, 2, 4, 2, 0, rle4), TRUE, "4-bit runs inside the picture"},
                   {make_bmp(4, 2, 4, 2, 0, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), FALSE, "4-bit absolute past the row"},
                   {make_bmp(4, 2, 8, 2, 0, rle4), FALSE, "4-bit runs at 8 bits"},
               });
}

TEST(DataCheck, Wav)
{
   const Bytes s4 = {1, 2, 3, 4};
   Bytes shoot = data_bytes("SOUNDS/shoot.wav");
   Bytes big_data = shoot;
   // The data chunk's size at 40 is raised far past the end of the file.
   put_le32(big_data, 40, 0x7ffffff0);
   Bytes big_riff = shoot;
   // The RIFF size counts from offset 8, so setting it to the whole length claims 8 bytes beyond
   // the end.
   put_le32(big_riff, 4, (uint32_t)shoot.size());
   Bytes data_first;
   // A data chunk of 2 bytes with no fmt chunk before it, under a correct RIFF size.
   append(data_first, "RIFF....WAVEdata");
   data_first.resize(20, 0);
   put_le32(data_first, 16, 2);
   data_first.push_back(0), data_first.push_back(0);
   put_le32(data_first, 4, (uint32_t)data_first.size() - 8);
   Bytes list = {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'a', 'b'};
   Bytes second_data = {'d', 'a', 't', 'a', 1, 0, 0, 0, 9};
   Bytes fmt_short = make_wav(1, 22050, 8, s4);
   // Only the fmt size field drops to 14; the chunk still holds its 16 bytes.
   put_le32(fmt_short, 16, 14);

   // 16-bit stereo frames are 4 bytes, so 6 bytes end halfway through the second frame, and 8-bit
   // stereo frames are 2 bytes, so 3 bytes end inside one. After the data chunk, a whole LIST
   // chunk or fewer than 8 stray bytes pass, while a cut chunk header or a second data chunk is
   // refused.
   check_table(DATA_WAV,
               {
                   {make_wav(1, 22050, 8, s4), TRUE, "8-bit mono"},
                   {make_wav(2, 44100, 16, s4), TRUE, "16-bit stereo, one frame"},
                   {make_wav(2, 44100, 16, {1, 2, 3, 4, 5, 6}), FALSE, "16-bit stereo ending inside a frame"},
                   {make_wav(2, 8000, 8, {1, 2, 3}), FALSE, "8-bit stereo of an odd length"},
                   {make_wav(1, 22050, 8, {}), FALSE, "no samples"},
                   {make_wav(3, 22050, 8, s4), FALSE, "three channels"},
                   {make_wav(0, 22050, 8, s4), FALSE, "no channels"},
                   {make_wav(1, 22050, 12, s4), FALSE, "12 bits"},
                   {make_wav(1, 999, 8, s4), FALSE, "a rate below 1000"},
                   {make_wav(1, 192000, 8, s4), TRUE, "the highest rate"},
                   {make_wav(1, 0xffffffff, 8, s4), FALSE, "a rate of 2^32 - 1"},
                   {make_wav(1, 22050, 8, s4, list), TRUE, "a chunk after the data"},
                   {make_wav(1, 22050, 8, s4, {0, 0, 0}), TRUE, "three stray bytes: Allegro stops there"},
                   {make_wav(1, 22050, 8, s4, {'d', 'a', 't', 'a', 1}), FALSE, "a chunk header cut short"},
                   {make_wav(1, 22050, 8, s4, second_data), FALSE, "a second data chunk"},
                   {data_first, FALSE, "data before its format"},
                   {fmt_short, FALSE, "a format chunk of 14 bytes"},
                   {shoot, TRUE, "shoot.wav"},
                   {Bytes(shoot.begin(), shoot.end() - 2), FALSE, "shoot.wav cut short"},
                   {Bytes(shoot.begin(), shoot.begin() + 44), FALSE, "shoot.wav's headers alone"},
                   {big_data, FALSE, "a data chunk of 2 GiB"},
                   {big_riff, FALSE, "a RIFF size past the end"},
                   {Bytes{'R', 'I', 'F', 'F'}, FALSE, "the magic alone"},
               });
}

TEST(DataCheck, Midi)
{
   // end is a zero delta and the end-of-track meta event of length 0. note plays key 60 at
   // velocity 100 and releases it 96 ticks later, one beat at the default division of 96.
   const Bytes end = {0, 0xff, 0x2f, 0};
   const Bytes note = {0, 0x90, 60, 100, 96, 0x80, 60, 0};
   auto events = [&](std::initializer_list<Bytes> parts) {
      Bytes b;
      for (const Bytes &p : parts)
         b.insert(b.end(), p.begin(), p.end());
      return b;
   };
   Bytes music = data_bytes("SOUNDS/music.mid");
   Bytes long_track = music;
   put_be32(long_track, 18, 0x7fffffff);
   Bytes many_tracks = music;
   // The header's track count, big-endian at 10-11, becomes 33 while the file keeps its own
   // tracks.
   many_tracks[10] = 0, many_tracks[11] = 33;
   Bytes header_8 = make_midi(events({note, end}));
   // The header length at 4 says 8 while only 6 header bytes follow.
   put_be32(header_8, 4, 8);

   // In running status, {0, 60, 100} repeats the note-on without its 0x90, which needs an earlier
   // status byte. A division with its top bit set (0xe728) is SMPTE time. The tempo meta event
   // 0x51 takes 3 data bytes. In the five-byte length, each of 0x81 0x80 0x80 0x80 sets the
   // continuation bit. {0x90, 60, 0x80} puts a byte with its top bit set where the velocity goes.
   check_table(DATA_MIDI,
               {
                   {make_midi(events({note, end})), TRUE, "one note"},
                   {make_midi(events({note, {0, 60, 100}, end})), TRUE, "running status"},
                   {make_midi(events({{0, 60, 100}, note, end})), FALSE, "a data byte before any status"},
                   {make_midi(events({note})), FALSE, "no end of track"},
                   {make_midi(events({note, end}), 0), FALSE, "a division of 0 ticks"},
                   {make_midi(events({note, end}), 0xe728), FALSE, "SMPTE time"},
                   {make_midi(end), FALSE, "music of no length loops for ever"},
                   {make_midi(events({note, {0, 0xff, 0x51, 3, 7, 0xa1, 0x20}, end})), TRUE, "a tempo"},
                   {make_midi(events({note, {0, 0xff, 0x51, 2, 7, 0xa1}, end})), FALSE, "a tempo of two bytes"},
                   {make_midi(events({note, {0, 0xff, 0x51, 3, 0, 0, 0}, end})), FALSE, "a tempo of 0"},
                   {make_midi(events({note, {0, 0xff, 1, 0x7f}, end})), FALSE, "a meta event past the track"},
                   {make_midi(events({note, {0, 0xf0, 0x81, 0x80, 0x80, 0x80, 0}, end})), FALSE,
                    "a length of five bytes"},
                   {make_midi(events({note, {0, 0x90, 60, 0x80}, end})), FALSE, "a status byte as data"},
                   {make_midi(events({note, {0, 0xf8}, end})), FALSE, "a real-time message in a track"},
                   {make_midi(events({note, {0, 0xff, 0x2f, 1, 0}})), FALSE, "an end of track with data"},
                   // the instrument scan takes the first delta byte 0xc1 for a program change
                   // and the next one, 0x90, for its instrument
                   {make_midi(events({{0xc1, 0x90, 0x00, 0xff, 0x2f, 0}})), FALSE,
                    "a long first delta that the instrument scan reads as instrument 144"},
                   {make_midi(events({{0, 0xc0, 5}, note, end})), TRUE, "a program change"},
                   {make_midi(events({note, end, {0, 0x12}})), TRUE, "bytes after the end of track"},
                   // found by fuzzing: the scan goes on past the end of track and takes eleven
                   // bytes for a meta length that wraps round to 2^64 - 127, a step back
                   {make_midi(events({note, end, {0, 0xff, 1}, Bytes(10, 0xff), {1}})), FALSE,
                    "a length after the end of track that wraps round"},
                   {music, TRUE, "music.mid"},
                   {Bytes(music.begin(), music.end() - 1), FALSE, "music.mid one byte short"},
                   {Bytes(music.begin(), music.begin() + 14), FALSE, "music.mid's header alone"},
                   {long_track, FALSE, "a track of 2 GiB"},
                   {many_tracks, FALSE, "33 tracks"},
                   {header_8, FALSE, "a header chunk of 8 bytes"},
                   {Bytes{'M', 'T', 'h', 'd'}, FALSE, "the magic alone"},
               });
}

/* An unpacked datafile ("slh.") of the given objects, each with a NAME property. */
struct DatObject {
   std::string name, type;
   Bytes data;
};

// "slh." and "ALL." come first, then the object count, big-endian at 8. Each object is the
// property "prop" "NAME", the name's length and bytes, the type, two big-endian sizes that both
// hold the data length, and the data. The first object's property type "NAME" therefore sits at
// 16-19, and each object's second size sits just before its data; the PatchSet test relies on
// both.
Bytes make_datafile(const std::vector<DatObject> &objects, const Bytes &tail = {})
{
   Bytes b;
   append(b, "slh.ALL.");
   b.resize(12, 0);
   put_be32(b, 8, (uint32_t)objects.size());
   for (const DatObject &o : objects) {
      append(b, "propNAME");
      size_t at = b.size();
      b.resize(at + 4);
      put_be32(b, at, (uint32_t)o.name.size());
      append(b, o.name);
      append(b, o.type);
      at = b.size();
      b.resize(at + 8);
      put_be32(b, at, (uint32_t)o.data.size());
      put_be32(b, at + 4, (uint32_t)o.data.size());
      b.insert(b.end(), o.data.begin(), o.data.end());
   }
   b.insert(b.end(), tail.begin(), tail.end());
   return b;
}

/* A GUS patch of one 8-bit layer of `length` samples with the given loop. */
Bytes make_patch(uint32_t length, uint32_t loop_start, uint32_t loop_end, unsigned rate = 22050,
                 uint32_t base_note = 261632)
{
   // A 239-byte file header and a 96-byte sample header come before the samples. In the sample
   // header the length is at +8, the loop start at +12, the loop end at +16, the 16-bit rate at
   // +20 and the base note at +30, all little-endian.
   Bytes p(239 + 96 + length, 0);
   memcpy(p.data(), "GF1PATCH110\0ID#000002\0", 22);
   p[198] = 1;
   put_le32(p, 239 + 8, length);
   put_le32(p, 239 + 12, loop_start);
   put_le32(p, 239 + 16, loop_end);
   put_le16(p, 239 + 20, rate);
   put_le32(p, 239 + 30, base_note);
   return p;
}

Bytes text(const std::string &s)
{
   return Bytes(s.begin(), s.end());
}

TEST(DataCheck, PatchSet)
{
   const Bytes index = text("1 acpiano\n129-256 begin_multipatch default blank\n35 kick1\nend_multipatch\n");
   const Bytes patch = make_patch(16, 2, 10);
   Bytes packed_outer = {'s', 'l', 'h', '!', 0xff};
   append(packed_outer, "ALL.");
   // eight literals: "ALL." and a count of 0xf0000000 objects, of which none follows
   packed_outer.insert(packed_outer.end(), {0xf0, 0, 0, 0});
   // A name of 1024 bytes is refused while one of 1023 is accepted, which puts the limit between
   // them.
   Bytes long_name = make_datafile({{std::string(1024, 'n'), "DATA", index}});
   // found by fuzzing: load_datafile takes a property of type -1 for the end of the
   // object's list and loses it
   Bytes end_property = make_datafile({{"default_cfg", "DATA", index}});
   // Bytes 16-19 hold the first property's type, "NAME", here overwritten with -1.
   memcpy(end_property.data() + 16, "\xff\xff\xff\xff", 4);
   Bytes sizes_differ = make_datafile({{"default_cfg", "DATA", index}});
   // The object's second size lies 4 bytes before its data; it becomes 1 while the first size
   // stays the data length.
   put_be32(sizes_differ, sizes_differ.size() - index.size() - 4, 1);

   // Lines starting "0" or "130" before begin_multipatch fall outside what the check allows, while
   // the same words after # are not read. Each patch case changes one thing: a loop end of 17 for
   // 16 samples, a loop from 10 to 2, a rate of 0, a base note of 0, one sample byte missing, or
   // 300 zero bytes without a patch header.
   check_table(DATA_DATAFILE,
               {
                   {make_datafile({{"default_cfg", "DATA", index}, {"acpiano", "PAT ", patch}}), TRUE,
                    "an index and one instrument"},
                   {make_datafile({{"default_cfg", "DATA", index}}, {0}), FALSE, "a byte after the last object"},
                   {make_datafile({{"default_cfg", "DATA", text("0 begin_multipatch\n")}}), FALSE,
                    "drums filed from place -1"},
                   {make_datafile({{"default_cfg", "DATA", text("130 begin_multipatch\n")}}), FALSE,
                    "drums filed past the table"},
                   {make_datafile({{"default_cfg", "DATA", text("# 999 begin_multipatch\n")}}), TRUE,
                    "a comment is not read"},
                   {long_name, FALSE, "a name of 1024 bytes"},
                   {make_datafile({{std::string(1023, 'n'), "DATA", index}}), TRUE, "a name of 1023 bytes"},
                   {sizes_differ, FALSE, "an object whose two sizes differ"},
                   {end_property, FALSE, "a property of type -1"},
                   {make_datafile({{"p", "PAT ", make_patch(16, 2, 17)}}), FALSE, "a loop past the samples"},
                   {make_datafile({{"p", "PAT ", make_patch(16, 10, 2)}}), FALSE, "a loop ending before it starts"},
                   {make_datafile({{"p", "PAT ", make_patch(16, 0, 16, 0)}}), FALSE, "a rate of 0"},
                   {make_datafile({{"p", "PAT ", make_patch(16, 0, 16, 22050, 0)}}), FALSE, "a base note of 0"},
                   {make_datafile({{"p", "PAT ", Bytes(patch.begin(), patch.end() - 1)}}), FALSE,
                    "samples cut short"},
                   {make_datafile({{"p", "PAT ", Bytes(300, 0)}}), FALSE, "not a GUS patch"},
                   {make_datafile({{"f", "FILE", Bytes(8, 0)}}), FALSE, "a nested datafile"},
                   {make_datafile({{"f", "BMP ", Bytes(8, 0)}}), FALSE, "a picture"},
                   {packed_outer, FALSE, "a packed datafile that unpacks to too little"},
                   {text("slh."), FALSE, "the magic alone"},
                   {text("ALL.\0\0\0\0"), FALSE, "a datafile body without its file magic"},
               });
}

TEST(DataCheck, PackedObjectsUnpack)
{
   // LZSS of "abcabcabc": a flag byte 0b00000111 (three literals, then a copy), 'a' 'b' 'c',
   // then a copy of 6 bytes from ring place 4078 (where the first literal went)
   const unsigned char stream[] = {0x07, 'a', 'b', 'c', 0xee, 0xf3};
   // Builds a datafile of one object with no properties: type DATA, the packed size and the
   // unpacked size, both big-endian, then the LZSS stream. The negative second size is what the
   // stream must unpack to; the stream gives the 9 bytes of "abcabcabc", so only -9 matches.
   auto datafile = [&](int32_t unpacked_size) {
      Bytes b;
      append(b, "slh.ALL.");
      b.insert(b.end(), {0, 0, 0, 1});
      append(b, "DATA");
      b.resize(b.size() + 8);
      put_be32(b, b.size() - 8, sizeof stream);
      put_be32(b, b.size() - 4, (uint32_t)unpacked_size);
      b.insert(b.end(), stream, stream + sizeof stream);
      return b;
   };
   check_table(DATA_DATAFILE, {
                                  {datafile(-9), TRUE, "unpacks to its 9 bytes"},
                                  {datafile(-8), FALSE, "unpacks to more than it says"},
                                  {datafile(-10), FALSE, "unpacks to less than it says"},
                              });
}

TEST(DataCheck, AcceptedFilesLoadFromMemory)
{
   start_headless_allegro();
   const char *reason = NULL;
   BITMAP *b = load_checked_bitmap(source_path("DATA/GFX/workshop.bmp").c_str(), &reason);
   ASSERT_NE(nullptr, b);
   EXPECT_EQ(300, b->w);
   EXPECT_EQ(112, b->h);
   destroy_bitmap(b);
   SAMPLE *s = load_checked_sample(source_path("DATA/SOUNDS/shoot.wav").c_str(), &reason);
   ASSERT_NE(nullptr, s);
   EXPECT_EQ(16, s->bits);
   EXPECT_EQ(22050, s->freq);
   // shoot.wav is 18566 bytes; less its 44 header bytes and at 2 bytes per 16-bit sample, this
   // gives 9261 samples.
   EXPECT_EQ((18566u - 44) / 2, s->len);
   destroy_sample(s);
   MIDI *m = load_checked_midi(source_path("DATA/SOUNDS/music.mid").c_str(), &reason);
   ASSERT_NE(nullptr, m);
   // music.mid's division is 480 ticks and its one track is 0x69 (105) bytes long.
   EXPECT_EQ(480, m->divisions);
   EXPECT_EQ(0x69, m->track[0].len);
   destroy_midi(m);
}

TEST(DataCheck, ColoursPastAShortPaletteAreBlack)
{
   // found by fuzzing with an instrumented Allegro: converting a picture of 8 bits, it
   // reads all 256 colours of a palette the file filled only in part
   start_headless_allegro();
   // Two 8-bit pixels of colours 0 and 200, padded to a 4-byte row, behind a 4-byte palette that
   // holds a single colour.
   const Bytes picture = make_bmp(2, 1, 8, 0, 4, {0, 200, 0, 0});
   Bytes with_white = picture;
   // Bytes 54-56 are colour 0's blue, green and red, set to white so that colour 0 differs from
   // the black expected past the palette.
   with_white[54] = with_white[55] = with_white[56] = 0xff;
   const char *reason = NULL;
   BITMAP *b = load_bitmap_bytes(with_white.data(), with_white.size(), &reason);
   ASSERT_NE(nullptr, b) << reason;
   EXPECT_EQ(makecol(255, 255, 255), getpixel(b, 0, 0)) << "colour 0, the file's one colour";
   EXPECT_EQ(makecol(0, 0, 0), getpixel(b, 1, 0)) << "colour 200, past the file's palette";
   destroy_bitmap(b);
}

TEST(DataCheck, RefusedFilesLeaveAReasonAndNoStaleError)
{
   start_headless_allegro();
   const std::string dir = make_temp_dir();
   Bytes shoot = data_bytes("SOUNDS/shoot.wav");
   // Only the first 30 bytes are written, so the RIFF size in them claims more than the file
   // holds.
   std::ofstream(dir + "/short.wav", std::ios::binary).write((const char *)shoot.data(), 30);
   // allegro_error is filled first so the test can see a refused load clear it.
   snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s", "stale text of an earlier failure");
   const char *reason = NULL;
   EXPECT_EQ(nullptr, load_checked_sample((dir + "/short.wav").c_str(), &reason));
   EXPECT_STREQ("the RIFF chunk runs past the end of the file", reason);
   EXPECT_STREQ("", allegro_error) << "a load starts from a clean error state";
   EXPECT_EQ(nullptr, load_checked_bitmap((dir + "/none.bmp").c_str(), &reason));
   EXPECT_STREQ("the file is missing", reason);
   // short.wav is not MIDI, and a null reason pointer must be accepted.
   EXPECT_EQ(nullptr, load_checked_midi((dir + "/short.wav").c_str(), NULL)) << "no reason wanted";
}

} // namespace
