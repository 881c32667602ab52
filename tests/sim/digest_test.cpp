/*
 * Compares the simulator's key derivation and hash functions with fixed results, so that a
 * different library underneath cannot change them unnoticed. The functions return raw bytes; toHex
 * gives lower-case digits, so the expected texts have to be lower case too.
 */
#include "digest.h"

#include <gtest/gtest.h>

// Known answers, so the Windows build (Qt's hashes) and the Linux build (the
// system's crypto library) are held to the same results.
namespace sim {
namespace {

struct Pbkdf2Case {
    const char* name;
    QByteArray password;
    QByteArray salt;
    int iterations;
    int keyLength;
    QByteArray expectedHex;
};

class Pbkdf2 : public ::testing::TestWithParam<Pbkdf2Case> {};

TEST_P(Pbkdf2, GivesTheKnownKey)
{
    const auto& c = GetParam();
    EXPECT_EQ(pbkdf2Sha256(c.password, c.salt, c.iterations, c.keyLength).toHex(), c.expectedHex);
}

// OneRound and TwoRounds differ in nothing but the iteration count and the result, which exposes a
// loop that runs one round too many or too few. TwoBlocks asks for 40 bytes: 32 from the first
// SHA-256 block and the first 8 of the second. The names become test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Digest, Pbkdf2,
    ::testing::Values(
        Pbkdf2Case{"OneRound", "password", "salt", 1, 32,
                   "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        Pbkdf2Case{"TwoRounds", "password", "salt", 2, 32,
                   "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        Pbkdf2Case{"ManyRounds", "password", "salt", 4096, 32,
                   "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // Longer than one hash: the second block's counter counts.
        Pbkdf2Case{"TwoBlocks", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
                   "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        Pbkdf2Case{"EmptySalt", "x", "", 1, 32,
                   "daa2572c3ea2fa11aa12bce436e05e01b1daca092fe58a4b04933ef160d7db64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Digest, HashesGiveTheKnownAnswers)
{
    EXPECT_EQ(md5("").toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog").toHex(),
              QByteArray("9e107d9d372bb6826bd81d3542a419d6"));
    EXPECT_EQ(sha256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace sim
