// The native side of the emulated-host test: runs each frame of a case file through proc_frame, as
// the host would, and writes the frames it gives. The emulated host runs the same cases through the
// real DLL and compares the two byte for byte.
//
//   reference_frames CASES OUT [portable|sse2|avx2|auto]
//
// CASES: "V2RC", u32 count, then per case: i32 w, h, max_w, track[4], check[3], and h x max_w
// pixels (int16 y, cb, cr). OUT: "V2RO", u32 count, then per case: i32 result and the frame.
// The packed form defaults to the portable one, the plainest statement of the lane arithmetic.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stages/dispatch.h"
#include "tests/call_proc_frame.h"

namespace {

struct reader {
    std::FILE *f;
    const char *path;
    bool ok = true;

    int32_t i32()
    {
        uint8_t b[4];
        if (std::fread(b, 1, 4, f) != 4) {
            ok = false;
            return 0;
        }
        return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                    uint32_t{b[3]} << 24);
    }
};

void put_i32(std::vector<uint8_t> &out, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "reference_frames: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return fail("usage: reference_frames CASES OUT [FORM|auto]   (FORM: a name of simd/forms.h's list)");
    const std::string form = argc == 4 ? argv[3] : "portable";
    const packed_stage_table *stages = &best_packed_stages();
    if (form != "auto") {
        int isa = 0;
        while (isa < packed_isa_count && form != packed_isa_names[isa])
            ++isa;
        if (isa == packed_isa_count)
            return fail("unknown packed form '" + form + "' (a name of the forms list, or auto)");
        stages = packed_stages_for(static_cast<packed_isa>(isa));
        if (!stages)
            return fail("packed form '" + form + "' is not available in this build or on this CPU");
    }

    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in)
        return fail(std::string(argv[1]) + ": cannot open: " + std::strerror(errno));
    char magic[4];
    reader r{in, argv[1]};
    if (std::fread(magic, 1, 4, in) != 4 || std::memcmp(magic, "V2RC", 4) != 0) {
        std::fclose(in);
        return fail(std::string(argv[1]) + ": not a case file (no \"V2RC\" header)");
    }
    const int32_t count = r.i32();

    std::vector<uint8_t> out = {'V', '2', 'R', 'O'};
    put_i32(out, count);
    for (int32_t c = 0; r.ok && c < count; ++c) {
        const int32_t w = r.i32(), h = r.i32(), max_w = r.i32();
        int32_t track[track_count], check[check_count];
        for (int32_t &t : track)
            t = r.i32();
        for (int32_t &k : check)
            k = r.i32();
        if (!r.ok)
            break;
        if (h < 0 || max_w < 0 || int64_t{h} * max_w > (int64_t{1} << 26)) {
            std::fclose(in);
            return fail(std::string(argv[1]) + ": case " + std::to_string(c) + ": bad frame size " +
                        std::to_string(max_w) + " x " + std::to_string(h));
        }
        const size_t pixels = static_cast<size_t>(h) * static_cast<size_t>(max_w);
        std::vector<PIXEL_YC> frame(pixels + 1);
        if (std::fread(frame.data(), sizeof(PIXEL_YC), pixels, in) != pixels) {
            r.ok = false;
            break;
        }

        put_i32(out, form == "auto" ? call_proc_frame(frame.data(), w, h, max_w, track, check)
                                     : call_proc_frame(*stages, frame.data(), w, h, max_w, track, check));
        const auto *bytes = reinterpret_cast<const uint8_t *>(frame.data());
        out.insert(out.end(), bytes, bytes + pixels * sizeof(PIXEL_YC));
    }
    std::fclose(in);
    if (!r.ok)
        return fail(std::string(argv[1]) + ": truncated case file");
    exit_filter(nullptr);

    std::FILE *o = std::fopen(argv[2], "wb");
    if (!o)
        return fail(std::string(argv[2]) + ": cannot create: " + std::strerror(errno));
    const bool written = std::fwrite(out.data(), 1, out.size(), o) == out.size();
    if (std::fclose(o) != 0 || !written) {
        std::remove(argv[2]);
        return fail(std::string(argv[2]) + ": write failed");
    }
    return 0;
}
