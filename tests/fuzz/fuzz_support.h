// What every fuzz target shares: a reader that takes typed values from the fuzzer's bytes (zeros
// once they run out, so every input is a valid one), and a check that stops the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The fuzzer's bytes, consumed from the front.
struct fuzz_bytes {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    fuzz_bytes(const uint8_t *d, size_t s) : data(d), size(s) {}

    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // A value in lo..hi (hi >= lo, the span fits 16 bits).
    int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(u16() % static_cast<uint32_t>(hi - lo + 1)); }
    size_t left() const { return size - pos; }
    const uint8_t *rest() const { return data + pos; }
};

// A failed check is a finding: print it and abort, which the fuzzer (and the replay driver)
// report as a crash with the input that caused it.
#define FUZZ_CHECK(cond, ...)                                                                  \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond);   \
            std::fprintf(stderr, __VA_ARGS__);                                                 \
            std::fprintf(stderr, "\n");                                                        \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
