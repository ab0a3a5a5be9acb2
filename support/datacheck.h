/* datacheck: checks the game's data files byte by byte before Allegro's loaders read them,
   since those loaders trust every size and count a file claims. One pure check per format
   says whether Allegro can read the bytes safely, and why not; nothing here allocates for
   the caller or keeps the bytes. */
#ifndef SNOWHOLD_SUPPORT_DATACHECK_H
#define SNOWHOLD_SUPPORT_DATACHECK_H

#include <stddef.h>

#include <allegro.h>

/* The formats the game loads, by the loader that reads them. */
enum {
   DATA_BMP,      /* load_bitmap: a Windows or OS/2 bitmap */
   DATA_WAV,      /* load_sample: RIFF WAVE with PCM samples */
   DATA_MIDI,     /* load_midi, then play_midi: a standard MIDI file */
   DATA_DATAFILE, /* the software MIDI synthesiser's patch set (patches.dat) */
};

/* Largest file the checks read: a 4096 x 4096 picture at 32 bits and then some. */
#define DATA_CHECK_MAX_BYTES (80L * 1024 * 1024)

/* Each check takes the whole file. TRUE when Allegro's loader (and, for MIDI, its player)
   stays inside the bytes and inside what it allocates, else FALSE with *reason set to a
   short static text ("the pixel data runs past the end of the file"). A null data with
   size 0 is an empty file. reason may be null. */
int check_bmp_bytes(const unsigned char *data, size_t size, const char **reason);
int check_wav_bytes(const unsigned char *data, size_t size, const char **reason);
int check_midi_bytes(const unsigned char *data, size_t size, const char **reason);
int check_datafile_bytes(const unsigned char *data, size_t size, const char **reason);

/* The check for one of the DATA_ formats; FALSE with a reason for an unknown format. */
int check_data_bytes(int format, const unsigned char *data, size_t size, const char **reason);

/* Reads the file at path and checks it as format. FALSE when it is missing, unreadable,
   a folder, larger than DATA_CHECK_MAX_BYTES or fails its check, with *reason set. */
int check_data_file(const char *path, int format, const char **reason);

/* Each checks the bytes of a whole file, then hands exactly those bytes to Allegro's
   loader from memory (a picture with a zeroed palette of its own). Null with *reason set
   when they fail the check, or when Allegro refuses them all the same ("Allegro could not
   read it"). The bytes stay the caller's; the result is the caller's to destroy. */
BITMAP *load_bitmap_bytes(const unsigned char *data, size_t size, const char **reason);
SAMPLE *load_sample_bytes(const unsigned char *data, size_t size, const char **reason);
MIDI *load_midi_bytes(const unsigned char *data, size_t size, const char **reason);

/* Each forgets the last load's error (clear_load_error), reads the file and loads its
   bytes as above. Null with *reason set also when the file is missing or unreadable. */
BITMAP *load_checked_bitmap(const char *path, const char **reason);
SAMPLE *load_checked_sample(const char *path, const char **reason);
MIDI *load_checked_midi(const char *path, const char **reason);

/* Forgets what an earlier load left in errno (Allegro's allegro_errno) and allegro_error,
   so that the next load's failure is judged and reported on its own. */
void clear_load_error(void);

#endif
