// SHA-256 against the standard's test vectors, whole and fed in pieces that end at the
// block and padding edges (55, 56, 63, 64, 65 bytes) where a digest goes wrong.
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Each snprintf writes two lowercase hex digits and a terminator. The size of 3 lets the last call
// end the string at text[64].
std::string hex_of(const unsigned char digest[32])
{
   char text[65];
   for (int i = 0; i < 32; i++)
      snprintf(text + 2 * i, 3, "%02x", digest[i]);
   return text;
}

// Each input is paired with its known digest. Lengths 0, 55, 56, 64 and 112 straddle the point
// where the padding's 1 bit and 64-bit length either fit in the last block or spill into another:
// 55 + 1 + 8 = 64 fits, 56 + 1 + 8 = 65 does not.
TEST(Sha256, StandardVectors)
{
   struct Case {
      std::string text;
      const char *digest;
      const char *why;
   };
   const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "no bytes: padding alone"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "one block"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
       "55 bytes: the 1 bit and the length just fill the block (coreutils' sha256sum)"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
       "one whole block, the padding in a block of its own (coreutils' sha256sum)"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "56 bytes: the length needs a second block"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
       "tnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1", "112 bytes, two whole blocks less 16"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", "a million bytes"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.digest, sha256_hex(c.text.data(), c.text.size())) << c.why;
}

TEST(Sha256, PiecesGiveTheWholesDigest)
{
   std::string text;
   // The bytes change from one position to the next, unlike repeated letters, so a piece added at
   // the wrong offset changes the digest.
   for (int i = 0; i < 300; i++)
      text += (char)(i * 7 + 3);
   // Each length is hashed whole by sha256_hex, then in pieces of every listed size. std::min
   // shortens the last piece: 65 bytes in pieces of 64 is added as 64 then 1.
   for (size_t length : {0, 55, 56, 63, 64, 65, 119, 120, 128, 300}) {
      const std::string whole = sha256_hex(text.data(), length);
      for (size_t piece : {1, 3, 55, 56, 63, 64, 65}) {
         SHA256 sha;
         unsigned char digest[32];
         init_sha256(&sha);
         for (size_t at = 0; at < length; at += piece)
            add_to_sha256(&sha, text.data() + at, std::min(piece, length - at));
         // A final empty add must leave the state and the digest unchanged.
         add_to_sha256(&sha, NULL, 0);
         finish_sha256(&sha, digest);
         EXPECT_EQ(whole, hex_of(digest)) << length << " bytes in pieces of " << piece;
      }
   }
}

} // namespace
