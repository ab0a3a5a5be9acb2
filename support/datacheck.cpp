#include "support/datacheck.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <allegro.h>

#include "support/common.h"
#include "support/files.h"
#include "support/mempack.h"

/* Sets *reason (when wanted) and gives FALSE, so that a refusal is one statement. */
static int refuse(const char **reason, const char *why)
{
   if (reason)
      *reason = why;
   return FALSE;
}

static uint32_t get_le32(const unsigned char *p)
{
   return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static unsigned get_le16(const unsigned char *p)
{
   return (unsigned)p[0] | (unsigned)p[1] << 8;
}

static uint32_t get_be32(const unsigned char *p)
{
   return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static unsigned get_be16(const unsigned char *p)
{
   return (unsigned)p[0] << 8 | (unsigned)p[1];
}

/* ---- BMP ------------------------------------------------------------------------------ */

enum { BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BITFIELDS = 3 };

/* Bytes of one row as Allegro's row readers take them: whole 32-bit words for 1, 4 and 8
   bits, pixels padded to 4 bytes for 16, 24 and 32. */
static size_t bmp_row_bytes(int width, int bits)
{
   const size_t w = (size_t)width;
   switch (bits) {
   case 1:
      return (w + 31) / 32 * 4;
   case 4:
      return (w + 7) / 8 * 4;
   case 8:
      return (w + 3) / 4 * 4;
   default:
      return (w * (size_t)(bits / 8) + 3) / 4 * 4;
   }
}

/* Walks a run-length stream the way Allegro's decoders do, bottom row first, and says
   whether every byte read lies in the file and every pixel written lies in the picture.
   The decoders clip nothing: a run past the row's end or a jump past the top or bottom
   writes outside the bitmap. */
static int check_bmp_runs(const unsigned char *data, size_t size, size_t at, int width, int height,
                          int four_bits, const char **reason)
{
   long line = height - 1;

   for (;;) {
      long pos = 0;
      for (;;) {
         if (size - at < 2)
            return refuse(reason, "the run-length data runs past the end of the file");
         const int count = data[at], value = data[at + 1];
         at += 2;
         if (count > 0) {
            if (line < 0 || line >= height || pos + count > width)
               return refuse(reason, "a run goes outside the picture");
            pos += count;
         } else if (value == 0) {
            break;
         } else if (value == 1) {
            return TRUE;
         } else if (value == 2) {
            if (size - at < 2)
               return refuse(reason, "the run-length data runs past the end of the file");
            pos += data[at];
            line -= data[at + 1];
            at += 2;
         } else {
            const size_t bytes = four_bits ? (size_t)(value + 3) / 4 * 2 : (size_t)value + (value & 1);
            if (size - at < bytes)
               return refuse(reason, "the run-length data runs past the end of the file");
            if (line < 0 || line >= height || pos + value > width)
               return refuse(reason, "a run goes outside the picture");
            pos += value;
            at += bytes;
         }
         if (pos - 1 > width)
            break;
      }
      line--;
      if (line < 0)
         return TRUE;
   }
}

int check_bmp_bytes(const unsigned char *data, size_t size, const char **reason)
{
   if (size == 0)
      return refuse(reason, "the file is empty");
   if (size < 18 || data[0] != 'B' || data[1] != 'M')
      return refuse(reason, "not a BMP picture");
   const uint32_t pixels_at = get_le32(data + 10);
   const uint32_t info_size = get_le32(data + 14);
   if (info_size != 40 && info_size != 12)
      return refuse(reason, "the info header is of a kind that is not read");
   const size_t headers_end = 14 + info_size;
   if (size < headers_end)
      return refuse(reason, "the headers run past the end of the file");

   long width, height;
   int bits;
   uint32_t compression;
   if (info_size == 40) {
      width = (int32_t)get_le32(data + 18);
      height = (int32_t)get_le32(data + 22);
      bits = (int)get_le16(data + 28);
      compression = get_le32(data + 30);
   } else {
      width = get_le16(data + 18);
      height = get_le16(data + 20);
      bits = (int)get_le16(data + 24);
      compression = BMP_RGB;
   }
   if (width < 1 || width > 4096)
      return refuse(reason, "the width is outside 1..4096");
   /* a negative height (rows stored top first) reaches Allegro as 2^32 less it, on a
      64-bit machine, and sizes a bitmap of absurd height */
   if (height < 1 || height > 4096)
      return refuse(reason, "the height is outside 1..4096");
   const long rows = height;

   size_t image_at;
   if (compression == BMP_BITFIELDS) {
      /* the masks follow the info header at once; the file header's offset is not used */
      image_at = headers_end + 12;
      if (size < image_at)
         return refuse(reason, "the colour masks run past the end of the file");
      const uint32_t red = get_le32(data + headers_end), blue = get_le32(data + headers_end + 8);
      const int masks16 = blue == 0x1f && (red == 0x7c00 || red == 0xf800);
      const int masks32 = blue == 0xff && red == 0xff0000;
      if (!((bits == 16 && masks16) || (bits == 32 && masks32)))
         return refuse(reason, "the colour masks do not fit the bit depth");
   } else {
      /* what lies between the headers and the pixels is read as the palette */
      if (pixels_at < headers_end)
         return refuse(reason, "the pixel data starts inside the headers");
      if (pixels_at - headers_end > 256u * (info_size == 40 ? 4 : 3))
         return refuse(reason, "the palette holds more than 256 colours");
      image_at = pixels_at;
      if (image_at > size)
         return refuse(reason, "the pixel data starts past the end of the file");
   }

   switch (compression) {
   case BMP_RGB:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
         return refuse(reason, "the bit depth is not 1, 4, 8, 16, 24 or 32");
      /* fall through */
   case BMP_BITFIELDS:
      if ((size - image_at) / (size_t)rows < bmp_row_bytes((int)width, bits))
         return refuse(reason, "the pixel data runs past the end of the file");
      return TRUE;
   case BMP_RLE8:
   case BMP_RLE4:
      if (bits != (compression == BMP_RLE8 ? 8 : 4))
         return refuse(reason, "the compression does not fit the bit depth");
      return check_bmp_runs(data, size, image_at, (int)width, (int)height, compression == BMP_RLE4, reason);
   default:
      return refuse(reason, "the compression is of a kind that is not read");
   }
}

/* ---- WAV ------------------------------------------------------------------------------ */

int check_wav_bytes(const unsigned char *data, size_t size, const char **reason)
{
   if (size == 0)
      return refuse(reason, "the file is empty");
   if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
      return refuse(reason, "not a RIFF WAVE sound");
   if (get_le32(data + 4) > size - 8)
      return refuse(reason, "the RIFF chunk runs past the end of the file");

   int channels = 0, bits = 0, have_data = FALSE;
   size_t at = 12;
   /* chunk by chunk as Allegro walks them, with no padding between; fewer than four bytes
      left end its walk */
   while (size - at >= 4) {
      if (size - at < 8)
         return refuse(reason, "a chunk header is cut short");
      const unsigned char *id = data + at;
      const uint32_t length = get_le32(data + at + 4);
      at += 8;
      if (length > size - at)
         return refuse(reason, "a chunk runs past the end of the file");
      if (memcmp(id, "fmt ", 4) == 0) {
         if (channels)
            return refuse(reason, "a second format chunk");
         if (length < 16)
            return refuse(reason, "the format chunk is too short");
         const unsigned char *f = data + at;
         if (get_le16(f) != 1)
            return refuse(reason, "the samples are not plain PCM");
         channels = (int)get_le16(f + 2);
         const uint32_t rate = get_le32(f + 4);
         bits = (int)get_le16(f + 14);
         if (channels != 1 && channels != 2)
            return refuse(reason, "the channel count is not 1 or 2");
         if (bits != 8 && bits != 16)
            return refuse(reason, "the samples are not of 8 or 16 bits");
         if (rate < 1000 || rate > 192000)
            return refuse(reason, "the sample rate is outside 1000..192000");
      } else if (memcmp(id, "data", 4) == 0) {
         if (!channels)
            return refuse(reason, "the sound data comes before its format");
         if (have_data)
            return refuse(reason, "a second data chunk");
         if (length == 0)
            return refuse(reason, "the sound holds no samples");
         if (length % (uint32_t)(channels * bits / 8) != 0)
            return refuse(reason, "the sound data ends inside a sample");
         have_data = TRUE;
      }
      at += length;
   }
   if (!channels)
      return refuse(reason, "no format chunk");
   if (!have_data)
      return refuse(reason, "no data chunk");
   return TRUE;
}

/* ---- MIDI ----------------------------------------------------------------------------- */

/* A variable-length quantity of at most four bytes inside [*at, end). */
static int read_var_len(const unsigned char *data, size_t end, size_t *at, uint32_t *value)
{
   *value = 0;
   for (int i = 0; i < 4; i++) {
      if (*at >= end)
         return FALSE;
      const unsigned char byte = data[(*at)++];
      *value = *value << 7 | (byte & 0x7f);
      if (!(byte & 0x80))
         return TRUE;
   }
   return FALSE;
}

static int channel_data_bytes(int status)
{
   return (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
}

/* One track as the player reads it, event by event from its first delta time, up to its
   end-of-track event, which has to come before the chunk ends. Adds the track's length in
   ticks to *ticks. */
static int check_midi_track_events(const unsigned char *data, size_t at, size_t end, uint64_t *ticks,
                                   const char **reason)
{
   int running = 0;

   for (;;) {
      uint32_t delta, length;
      if (!read_var_len(data, end, &at, &delta))
         return refuse(reason, "a track ends inside a delta time");
      *ticks += delta;
      if (at >= end)
         return refuse(reason, "a track has no end-of-track event");
      int status = data[at];
      if (status & 0x80) {
         at++;
      } else {
         if (!running)
            return refuse(reason, "a data byte with no status before it");
         status = running;
      }
      if (status == 0xff) {
         if (at >= end)
            return refuse(reason, "a meta event is cut short");
         const int type = data[at++];
         if (!read_var_len(data, end, &at, &length) || length > end - at)
            return refuse(reason, "a meta event runs past its track");
         if (type == 0x2f) {
            if (length != 0)
               return refuse(reason, "an end-of-track event with data");
            return TRUE;
         }
         if (type == 0x51 && (length != 3 || (data[at] | data[at + 1] | data[at + 2]) == 0))
            return refuse(reason, "a tempo event that is not three bytes of a non-zero tempo");
         at += length;
      } else if (status == 0xf0 || status == 0xf7) {
         if (!read_var_len(data, end, &at, &length) || length > end - at)
            return refuse(reason, "a system-exclusive event runs past its track");
         at += length;
      } else if (status >= 0xf0) {
         return refuse(reason, "a system message inside a track");
      } else {
         running = status;
         const int n = channel_data_bytes(status);
         if (end - at < (size_t)n)
            return refuse(reason, "a channel message runs past its track");
         for (int i = 0; i < n; i++)
            if (data[at + i] & 0x80)
               return refuse(reason, "a channel message with a status byte for data");
         at += n;
      }
   }
}

/* Allegro's own reader of a variable-length quantity: no limit on its bytes, and a value
   that wraps at 64 bits. FALSE when it would read at or past end. */
static int scan_var_len(const unsigned char *data, size_t end, size_t *at, uint64_t *value)
{
   *value = 0;
   for (;;) {
      if (*at >= end)
         return FALSE;
      const unsigned char byte = data[(*at)++];
      *value = (*value << 7) + (byte & 0x7f);
      if (!(byte & 0x80))
         return TRUE;
   }
}

/* Before playing, Allegro scans each track for the instruments it uses with a walk of its
   own that starts on the first delta time as if it were an event and indexes two tables
   of 128 by data bytes, on through whatever follows the end-of-track event. A read past
   the track or an index past a table is refused; a skip past the track's end only ends
   the walk, as it does there, unless it is so long that the pointer would wrap round. */
static int check_midi_patch_scan(const unsigned char *data, size_t at, size_t end, const char **reason)
{
   const char *past = "the instrument scan reads past a track";
   int running = 0;

   while (at < end) {
      int event = data[at];
      if (event & 0x80) {
         at++;
         if (event != 0xf0 && event != 0xf7 && event != 0xff)
            running = event;
      } else {
         event = running;
      }
      uint64_t length = 0;
      switch (event >> 4) {
      case 0xC:
         if (at >= end)
            return refuse(reason, past);
         if (data[at] >= 128)
            return refuse(reason, "the instrument scan meets an instrument past 127");
         length = 1;
         break;
      case 0x9:
         if ((event & 0x0f) == 9) {
            if (at >= end)
               return refuse(reason, past);
            if (data[at] >= 128)
               return refuse(reason, "the instrument scan meets a drum past 127");
         }
         length = 2;
         break;
      case 0x8:
      case 0xA:
      case 0xB:
      case 0xE:
         length = 2;
         break;
      case 0xD:
         length = 1;
         break;
      case 0xF:
         if (event == 0xf0 || event == 0xf7 || event == 0xff) {
            if (event == 0xff)
               at++;
            if (!scan_var_len(data, end, &at, &length))
               return refuse(reason, past);
         } else if (event == 0xf2) {
            length = 2;
         } else if (event == 0xf3) {
            length = 1;
         }
         break;
      default:
         break;
      }
      if (length >= ((uint64_t)1 << 62))
         return refuse(reason, "the instrument scan meets a length that wraps round");
      if (length >= end - at)
         return TRUE;
      at += length;
      uint64_t delta;
      if (!scan_var_len(data, end, &at, &delta))
         return refuse(reason, past);
   }
   return TRUE;
}

int check_midi_bytes(const unsigned char *data, size_t size, const char **reason)
{
   if (size == 0)
      return refuse(reason, "the file is empty");
   if (size < 14 || memcmp(data, "MThd", 4) != 0)
      return refuse(reason, "not a standard MIDI file");
   if (get_be32(data + 4) != 6)
      return refuse(reason, "the header chunk is not six bytes");
   if (get_be16(data + 8) > 1)
      return refuse(reason, "the MIDI file type is not 0 or 1");
   const unsigned tracks = get_be16(data + 10);
   if (tracks < 1 || tracks > 32)
      return refuse(reason, "the track count is outside 1..32");
   const unsigned division = get_be16(data + 12);
   if (division == 0 || division & 0x8000)
      return refuse(reason, "the time division is not a positive count of ticks");

   size_t at = 14;
   uint64_t longest = 0;
   for (unsigned t = 0; t < tracks; t++) {
      if (size - at < 8 || memcmp(data + at, "MTrk", 4) != 0)
         return refuse(reason, "a track chunk is missing");
      const uint32_t length = get_be32(data + at + 4);
      at += 8;
      if (length > size - at)
         return refuse(reason, "a track runs past the end of the file");
      uint64_t ticks = 0;
      if (!check_midi_track_events(data, at, at + length, &ticks, reason) ||
          !check_midi_patch_scan(data, at, at + length, reason))
         return FALSE;
      if (ticks > longest)
         longest = ticks;
      at += length;
   }
   /* a looping song that lasts no time would be started again and again at once */
   if (longest == 0)
      return refuse(reason, "the music lasts no time");
   return TRUE;
}

/* ---- the patch set (an Allegro datafile) ----------------------------------------------- */

static int is_id(const unsigned char *p, const char *id)
{
   return memcmp(p, id, 4) == 0;
}

/* Allegro's LZSS stream: a flag byte per eight items, a set bit for a literal byte, a
   clear one for a 12-bit position and a 4-bit length into a 4096-byte ring that starts
   zeroed. Unpacks into out up to limit bytes; FALSE when more would come. */
static int unpack_lzss(const unsigned char *in, size_t size, size_t limit, std::vector<unsigned char> *out)
{
   unsigned char ring[4096];
   unsigned r = 4096 - 18, flags = 0;
   size_t at = 0;

   memset(ring, 0, sizeof ring);
   out->clear();
   for (;;) {
      flags >>= 1;
      if (!(flags & 256)) {
         if (at >= size)
            return TRUE;
         flags = in[at++] | 0xff00;
      }
      if (flags & 1) {
         if (at >= size)
            return TRUE;
         if (out->size() >= limit)
            return FALSE;
         ring[r++ & 4095] = in[at];
         r &= 4095;
         out->push_back(in[at++]);
      } else {
         if (size - at < 2)
            return TRUE;
         const unsigned i = in[at] | (in[at + 1] & 0xf0) << 4;
         const unsigned j = (in[at + 1] & 0x0f) + 2;
         at += 2;
         for (unsigned k = 0; k <= j; k++) {
            if (out->size() >= limit)
               return FALSE;
            const unsigned char c = ring[(i + k) & 4095];
            ring[r++] = c;
            r &= 4095;
            out->push_back(c);
         }
      }
   }
}

/* A GUS patch as the synthesiser's loader reads it: the header, then each layer's
   header and samples inside the chunk, loop points inside the samples, and a base note
   and rate that the pitch sums divide by. */
static int check_patch_chunk(const unsigned char *p, size_t size, const char **reason)
{
   if (size < 239 || memcmp(p, "GF1PATCH110\0ID#000002\0", 22) != 0)
      return refuse(reason, "an instrument is not a GUS patch");
   int layers = p[198];
   if (layers > 64)
      layers = 64;
   size_t at = 239;
   for (int i = 0; i < layers; i++) {
      if (size - at < 96)
         return refuse(reason, "an instrument layer is cut short");
      const unsigned char *h = p + at;
      const uint32_t length = get_le32(h + 8), loop_start = get_le32(h + 12), loop_end = get_le32(h + 16);
      const unsigned rate = get_le16(h + 20);
      const uint32_t base_note = get_le32(h + 30);
      if (length == 0 || length > size - at - 96)
         return refuse(reason, "an instrument's samples run past its chunk");
      if (loop_start > loop_end || loop_end > length)
         return refuse(reason, "an instrument's loop lies outside its samples");
      if (rate == 0 || base_note == 0)
         return refuse(reason, "an instrument with no rate or base note");
      at += 96 + length;
   }
   return TRUE;
}

/* The synthesiser reads the patch index line by line and, for a line "N begin_multipatch",
   files drums from table place N - 1 on into a table of 256: N must keep them inside. */
static int check_patch_index(const unsigned char *p, size_t size, const char **reason)
{
   size_t at = 0;
   while (at < size) {
      size_t end = at;
      while (end < size && p[end] != '\n')
         end++;
      std::string line((const char *)p + at, end - at);
      at = end + 1;
      std::vector<std::string> words;
      size_t i = 0;
      while (i < line.size() && words.size() < 16) {
         while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '=' || line[i] == '\r'))
            i++;
         if (i >= line.size() || line[i] == '#' || line[i] == '\0')
            break;
         size_t w = i;
         while (w < line.size() && line[w] != ' ' && line[w] != '\t' && line[w] != '=' && line[w] != '\0')
            w++;
         words.push_back(line.substr(i, w - i));
         i = w;
      }
      if (words.size() < 2 || words[0].find_first_not_of("0123456789-") != std::string::npos ||
          strcasecmp(words[1].c_str(), "begin_multipatch") != 0)
         continue;
      const long first = strtol(words[0].c_str(), NULL, 10);
      if (first < 1 || first > 129)
         return refuse(reason, "the patch index puts the drums outside its table");
   }
   return TRUE;
}

/* The objects of a datafile body after "ALL.": each with its properties, a type, the
   chunk's size in the file and its size unpacked (negative when the chunk is packed). */
static int check_datafile_body(const unsigned char *d, size_t size, const char **reason)
{
   if (size < 8 || !is_id(d, "ALL."))
      return refuse(reason, "not an Allegro datafile");
   const uint32_t objects = get_be32(d + 4);
   size_t at = 8;
   std::vector<unsigned char> unpacked;
   for (uint32_t n = 0; n < objects; n++) {
      std::string name;
      for (;;) {
         if (size - at < 4)
            return refuse(reason, "an object is cut short");
         if (!is_id(d + at, "prop"))
            break;
         if (size - at < 12)
            return refuse(reason, "a property is cut short");
         const uint32_t length = get_be32(d + at + 8);
         if (length > size - at - 12)
            return refuse(reason, "a property runs past the end of the file");
         /* type -1 ends Allegro's property lists: such a property would be lost, and
            its data with it */
         if (get_be32(d + at + 4) == 0xffffffffu)
            return refuse(reason, "a property of the type that ends a list");
         /* the synthesiser copies a name into a buffer of 1024 bytes with its end */
         if (is_id(d + at + 4, "NAME")) {
            if (length > 1023)
               return refuse(reason, "an object's name is too long");
            name.assign((const char *)d + at + 12, length);
         }
         at += 12 + length;
      }
      if (size - at < 12)
         return refuse(reason, "an object header is cut short");
      const unsigned char *type = d + at;
      const uint32_t stored = get_be32(d + at + 4);
      const int32_t unpacked_size = (int32_t)get_be32(d + at + 8);
      at += 12;
      if (stored > size - at)
         return refuse(reason, "an object runs past the end of the file");
      /* a patch set holds its index and its instruments, nothing else */
      if (!is_id(type, "DATA") && !is_id(type, "PAT "))
         return refuse(reason, "an object of a kind a patch set does not hold");
      const unsigned char *chunk = d + at;
      size_t chunk_size = stored;
      if (unpacked_size < 0) {
         const size_t want = (size_t)(-(int64_t)unpacked_size);
         if (want > (size_t)DATA_CHECK_MAX_BYTES || !unpack_lzss(chunk, stored, want, &unpacked) ||
             unpacked.size() != want)
            return refuse(reason, "a packed object does not unpack to its size");
         chunk = unpacked.data();
         chunk_size = want;
      } else if ((uint32_t)unpacked_size != stored) {
         return refuse(reason, "an object's two sizes differ");
      }
      if (is_id(type, "PAT ") && !check_patch_chunk(chunk, chunk_size, reason))
         return FALSE;
      if (name == "default_cfg" || name == "default.cfg") {
         if (!check_patch_index(chunk, chunk_size, reason))
            return FALSE;
      }
      at += stored;
   }
   /* the synthesiser reads on to the end of the file, taking whatever follows as objects */
   if (at != size)
      return refuse(reason, "bytes follow the last object");
   return TRUE;
}

int check_datafile_bytes(const unsigned char *data, size_t size, const char **reason)
{
   if (size == 0)
      return refuse(reason, "the file is empty");
   if (size < 4)
      return refuse(reason, "not an Allegro datafile");
   if (is_id(data, "slh."))
      return check_datafile_body(data + 4, size - 4, reason);
   if (is_id(data, "slh!")) {
      std::vector<unsigned char> body;
      if (!unpack_lzss(data + 4, size - 4, DATA_CHECK_MAX_BYTES, &body))
         return refuse(reason, "the packed datafile unpacks to too much");
      return check_datafile_body(body.data(), body.size(), reason);
   }
   return refuse(reason, "not an Allegro datafile");
}

/* ---- files ---------------------------------------------------------------------------- */

int check_data_bytes(int format, const unsigned char *data, size_t size, const char **reason)
{
   switch (format) {
   case DATA_BMP:
      return check_bmp_bytes(data, size, reason);
   case DATA_WAV:
      return check_wav_bytes(data, size, reason);
   case DATA_MIDI:
      return check_midi_bytes(data, size, reason);
   case DATA_DATAFILE:
      return check_datafile_bytes(data, size, reason);
   default:
      return refuse(reason, "the format is not known");
   }
}

/* The whole file at path in *bytes, through the one reader of outside files. */
static int read_file_bytes(const char *path, std::string *bytes, const char **reason)
{
   if (!path)
      return refuse(reason, "the file is missing");
   switch (read_outside_file(path, DATA_CHECK_MAX_BYTES, bytes, NULL)) {
   case FILE_READ:
      return TRUE;
   case FILE_MISSING:
      return refuse(reason, "the file is missing");
   case FILE_NOT_REGULAR:
      return refuse(reason, "not a regular file");
   case FILE_TOO_LARGE:
      return refuse(reason, "the file is too large");
   default:
      return refuse(reason, "the file cannot be read");
   }
}

int check_data_file(const char *path, int format, const char **reason)
{
   std::string bytes;
   if (!read_file_bytes(path, &bytes, reason))
      return FALSE;
   return check_data_bytes(format, (const unsigned char *)bytes.data(), bytes.size(), reason);
}

/* Checks the bytes, then hands them to one of Allegro's *_pf loaders from memory. */
template <typename T, typename LOAD>
static T *load_checked_bytes(int format, const unsigned char *data, size_t size, const char **reason, LOAD load)
{
   if (!check_data_bytes(format, data, size, reason))
      return NULL;
   PACKFILE *f = open_memory_pack(data, size);
   if (!f) {
      refuse(reason, "no memory to read it");
      return NULL;
   }
   T *loaded = load(f);
   pack_fclose(f);
   if (!loaded)
      refuse(reason, "Allegro could not read it");
   return loaded;
}

/* Reads the file, then loads its bytes as load_bytes does. */
template <typename T>
static T *load_checked(const char *path, const char **reason, T *(*load_bytes)(const unsigned char *, size_t, const char **))
{
   std::string bytes;
   clear_load_error();
   if (!read_file_bytes(path, &bytes, reason))
      return NULL;
   return load_bytes((const unsigned char *)bytes.data(), bytes.size(), reason);
}

BITMAP *load_bitmap_bytes(const unsigned char *data, size_t size, const char **reason)
{
   return load_checked_bytes<BITMAP>(DATA_BMP, data, size, reason, [](PACKFILE *f) {
      /* without a palette of its own, Allegro converts a picture of 8 bits or fewer with
         an uninitialised one wherever the file's palette has fewer than 256 colours */
      PALETTE palette;
      memset(palette, 0, sizeof palette);
      return load_bmp_pf(f, palette);
   });
}

SAMPLE *load_sample_bytes(const unsigned char *data, size_t size, const char **reason)
{
   return load_checked_bytes<SAMPLE>(DATA_WAV, data, size, reason, [](PACKFILE *f) { return load_wav_pf(f); });
}

MIDI *load_midi_bytes(const unsigned char *data, size_t size, const char **reason)
{
   return load_checked_bytes<MIDI>(DATA_MIDI, data, size, reason, [](PACKFILE *f) { return load_midi_pf(f); });
}

BITMAP *load_checked_bitmap(const char *path, const char **reason)
{
   return load_checked(path, reason, load_bitmap_bytes);
}

SAMPLE *load_checked_sample(const char *path, const char **reason)
{
   return load_checked(path, reason, load_sample_bytes);
}

MIDI *load_checked_midi(const char *path, const char **reason)
{
   return load_checked(path, reason, load_midi_bytes);
}

void clear_load_error(void)
{
   if (allegro_errno)
      *allegro_errno = 0;
   errno = 0;
   allegro_error[0] = '\0';
}
