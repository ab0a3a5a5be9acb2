/* sha256: the SHA-256 digest of a block of bytes, as a replay's fingerprint. A running
   digest is a record the caller holds; nothing here allocates. */
#ifndef SNOWHOLD_SUPPORT_SHA256_H
#define SNOWHOLD_SUPPORT_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

typedef struct SHA256 {
   uint32_t h[8];           /* the chaining state */
   uint64_t length;         /* bytes taken so far */
   unsigned char block[64]; /* bytes not yet hashed: length % 64 of them */
} SHA256;

/* Starts a digest. */
void init_sha256(SHA256 *sha);

/* Takes size more bytes; data may be null when size is 0. */
void add_to_sha256(SHA256 *sha, const void *data, size_t size);

/* Ends the digest into digest[0..31]; the record must be started again before reuse. */
void finish_sha256(SHA256 *sha, unsigned char digest[32]);

/* The digest of size bytes at data as 64 lower-case hex digits. */
std::string sha256_hex(const void *data, size_t size);

#endif
