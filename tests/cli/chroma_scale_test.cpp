#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "cli/io/chroma_scale.h"

namespace {

// The host's 8-bit formulas, worked by hand at the ends of the range, the centre and the points
// where the reverse formula's floor changes.
TEST(ChromaScale, EightBitHostFormulasExactCases)
{
    struct to_case {
        int32_t c, c48;
    };
    for (const to_case &k : {to_case{0, -2340}, {16, -2048}, {127, -18}, {128, 0}, {129, 18}, {240, 2048}, {255, 2322}})
        EXPECT_EQ(chroma_to_host8(k.c), k.c48) << "C = " << k.c;
    struct from_case {
        int32_t c48, c;
    };
    for (const from_case &k : {from_case{-2048, 16}, {0, 128}, {-9, 128}, {-10, 127}, {2048, 240}, {2322, 255},
                               {-2340, 0}, {-32768, 0}, {32767, 255}, {-4000, 0}, {4000, 255}})
        EXPECT_EQ(chroma_from_host8(k.c48), k.c) << "c48 = " << k.c48;
    // The generic entry point uses the host's formulas at 8 bits.
    EXPECT_EQ(chroma_to_host(16, 8), -2048);
    EXPECT_EQ(chroma_from_host(-10, 8), 127);
}

// Floor division, also for negative numerators, and halves rounding up.
TEST(ChromaScale, HighBitFormulasExactCases)
{
    // 10 bits, s = 4: C = 0 gives floor(-2096704 / 896) = floor(-2340.07) = -2341.
    EXPECT_EQ(chroma_to_host(0, 10), -2341);
    EXPECT_EQ(chroma_to_host(512, 10), 0);   // floor(448 / 896): a half rounds up to 0, not 1
    EXPECT_EQ(chroma_to_host(511, 10), -5);  // floor(-3648 / 896) = floor(-4.07)
    EXPECT_EQ(chroma_to_host(64, 10), -2048);
    EXPECT_EQ(chroma_to_host(960, 10), 2048);
    EXPECT_EQ(chroma_from_host(-2341, 10), 0);   // floor(-1047744 / 2048) = -512
    EXPECT_EQ(chroma_from_host(-2048, 10), 64);
    EXPECT_EQ(chroma_from_host(4000, 10), 1023); // clamped
    EXPECT_EQ(chroma_from_host(-4000, 10), 0);
    // 16 bits, s = 256: one host unit is 14 code values; 14.5 rounds to 14 after the centre.
    EXPECT_EQ(chroma_from_host(1, 16), 32768 + 14);
    EXPECT_EQ(chroma_from_host(-1, 16), 32768 - 14);
    EXPECT_EQ(chroma_to_host(32768 + 7, 16), 1); // floor((1792 x 16 + 28672) / 57344) = floor(1.0)
    EXPECT_EQ(chroma_to_host(32768 + 6, 16), 0);
}

TEST(ChromaScale, RoundTripIsLosslessForEveryCodeValueFrom8To12Bits)
{
    for (int bits = 8; bits <= 12; ++bits)
        for (int32_t c = 0; c < (1 << bits); ++c)
            ASSERT_EQ(chroma_from_host(chroma_to_host(c, bits), bits), c) << bits << " bits, C = " << c;
}

// 14 and 16 bits are quantised to the host's scale: the round trip lands within half a host step.
TEST(ChromaScale, DeepSamplesAreQuantisedWithinHalfAHostStep)
{
    for (int bits : {13, 14, 16}) {
        const int32_t step = (112 << (bits - 8)) / 2048; // code values a host unit spans, rounded down
        for (int32_t c = 0; c < (1 << bits); ++c) {
            const int32_t back = chroma_from_host(chroma_to_host(c, bits), bits);
            ASSERT_LE(std::abs(back - c), step / 2 + 1) << bits << " bits, C = " << c;
        }
    }
}

// Out-of-range inputs (damaged streams, any host value) stay defined and clamped.
TEST(ChromaScale, ExtremeInputsAreClampedWithoutOverflow)
{
    for (int bits = 8; bits <= 16; ++bits) {
        for (int32_t c : {INT32_MIN, INT32_MAX}) {
            const int16_t v = chroma_to_host(c, bits);
            EXPECT_EQ(v, c < 0 ? INT16_MIN : INT16_MAX) << bits << " bits, C = " << c;
        }
        for (int32_t c48 : {INT32_MIN, int32_t{INT16_MIN}, int32_t{INT16_MAX}, INT32_MAX}) {
            const int32_t v = chroma_from_host(c48, bits);
            EXPECT_EQ(v, c48 < 0 ? 0 : (1 << bits) - 1) << bits << " bits, c48 = " << c48;
        }
    }
    // A 9-bit stream carrying a 16-bit value lands at the end of the host's scale.
    EXPECT_EQ(chroma_to_host(65535, 9), INT16_MAX);
}

TEST(ChromaScale, TablesAndFastFormsMatchTheFormulas)
{
    for (int bits : {8, 10, 16}) {
        chroma_tables t;
        build_chroma_tables(t, bits);
        for (int32_t c = 0; c < 65536; c += 7)
            ASSERT_EQ(t.to_host[static_cast<size_t>(c)], chroma_to_host(c, bits));
    }
    for (int bits = 8; bits <= 16; ++bits)
        for (int32_t c48 = INT16_MIN; c48 <= INT16_MAX; ++c48)
            ASSERT_EQ(chroma_from_host_fast(c48, bits), static_cast<uint32_t>(chroma_from_host(c48, bits)))
                << bits << " bits, c48 = " << c48;
}

} // namespace
