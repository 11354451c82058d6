# Small YUV4MPEG2 inputs for the byte-identity test: every layout, several depths, odd sizes, and
# samples at the ends of the range (which make the packed path saturate).
import random, struct, sys
cases = [
    ("c420jpeg_67x35", 67, 35, "420jpeg", 8),
    ("c422_130x41", 130, 41, "422", 8),
    ("c411_90x21", 90, 21, "411", 8),
    ("c444_61x17", 61, 17, "444", 8),
    ("c422p10_64x30", 64, 30, "422p10", 10),
    ("c444p16_33x9", 33, 9, "444p16", 16),
    ("c420p12_3x3", 3, 3, "420p12", 12),
    ("c422p9_40x6", 40, 6, "422p9", 9),
    ("mono_16x8", 16, 8, "mono", 8),
]
def chroma(layout, w, h):
    if layout.startswith("mono"): return (0, 0)
    if layout.startswith("420"): return ((w + 1) // 2, (h + 1) // 2)
    if layout.startswith("422"): return ((w + 1) // 2, h)
    if layout.startswith("411"): return ((w + 3) // 4, h)
    return (w, h)
rng = random.Random(20261214)
for name, w, h, tag, bits in cases:
    top = (1 << bits) - 1
    cw, ch = chroma(tag, w, h)
    out = bytearray(f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C{tag}\n".encode())
    for frame in range(3):
        out += b"FRAME\n"
        n = w * h + 2 * cw * ch
        for i in range(n):
            r = rng.random()
            if r < 0.15: v = rng.choice([0, 1, top, top - 1])
            elif r < 0.3: v = rng.randrange(top + 1)
            else: v = (top // 2) + int((top // 4) * (((i * 7 + frame * 13) % 50) / 50.0 - 0.5))
            out += struct.pack("<H", v) if bits > 8 else bytes([v])
    open(f"{name}.y4m", "wb").write(out)
