#!/usr/bin/env python3
"""Writes cli/pictures/glyph_table.cpp, the glyphs of the pictures' text, from the efont Unicode
bitmap fonts that Debian's xfonts-efont-unicode installs (BSD-3-Clause; the notice is in LICENSE).

    tools/font_table.py [--fonts DIR] [--output FILE | --check FILE]

efont's "biwidth" font of 12 pixels a line, b12: narrow glyphs 6 pixels wide (the advance of the
pictures' former 5x7 font, so that a line of options still fits a scope's width), wide ones 12
(kana, kanji). Of its characters it keeps Latin (Basic Latin to Latin Extended-B, Latin Extended
Additional), Greek, Cyrillic, general punctuation, currency, letter-like symbols and number forms,
the CJK symbols, kana, the half- and full-width forms, and every character of the Japanese Windows
code page (cp932: the JIS symbols and kanji with their NEC and IBM extensions); Hangul and the
Chinese-only ideographs are left out. A glyph without ink is kept only for a space; any other is
left out, so that the program draws its stand-in instead of a blank.

Beside the glyphs: the canonical compositions (a base and a combining mark into one character) of
every character chosen, so that decomposed names (as macOS writes them: a kana and its voicing
mark, a letter and its accents) are drawn as their composed glyphs, a composition in steps (a
letter, a dot below, a circumflex) reaching its glyph through a character the font may lack.

--check FILE compares FILE with what would be written and exits 1 when they differ.
"""
import argparse
import base64
import gzip
import struct
import sys
import unicodedata

# The PCF tables this reads.
PCF_PROPERTIES, PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS = 1 << 0, 1 << 2, 1 << 3, 1 << 5
PCF_COMPRESSED_METRICS, PCF_BYTE_MSB, PCF_BIT_MSB = 0x100, 1 << 2, 1 << 3

RANGES = [
    (0x0020, 0x007E),  # Basic Latin, printable
    (0x00A0, 0x024F),  # Latin-1 Supplement, Latin Extended-A and -B
    (0x0370, 0x04FF),  # Greek and Coptic, Cyrillic
    (0x1E00, 0x1EFF),  # Latin Extended Additional (Vietnamese among others)
    (0x2000, 0x206F),  # General Punctuation
    (0x20A0, 0x20CF),  # Currency Symbols
    (0x2100, 0x218F),  # Letterlike Symbols, Number Forms
    (0x3000, 0x30FF),  # CJK Symbols and Punctuation, Hiragana, Katakana
    (0x31F0, 0x31FF),  # Katakana Phonetic Extensions
    (0xFF00, 0xFFEF),  # Halfwidth and Fullwidth Forms
    (0xFFFD, 0xFFFD),  # the replacement character, where a name already holds one
]


def read_pcf(path):
    """The glyphs of a PCF font: {code point: (advance, [row bits, leftmost pixel highest])}."""
    with gzip.open(path) as f:
        data = f.read()
    if data[:4] != b'\x01fcp':
        sys.exit(f'font_table: {path} is not a PCF font')
    (count,) = struct.unpack_from('<i', data, 4)
    toc = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from('<iiii', data, 8 + 16 * i)
        toc[kind] = offset

    def table(kind):
        offset = toc[kind]
        (fmt,) = struct.unpack_from('<i', data, offset)
        return fmt, '>' if fmt & PCF_BYTE_MSB else '<', offset + 4

    fmt, e, p = table(PCF_METRICS)
    metrics = []
    if fmt & PCF_COMPRESSED_METRICS:
        (n,) = struct.unpack_from(e + 'h', data, p)
        for i in range(n):
            metrics.append(tuple(b - 0x80 for b in data[p + 2 + 5 * i:p + 7 + 5 * i]))
    else:
        (n,) = struct.unpack_from(e + 'i', data, p)
        for i in range(n):
            metrics.append(struct.unpack_from(e + 'hhhhh', data, p + 4 + 12 * i))

    fmt, e, p = table(PCF_BITMAPS)
    if not fmt & PCF_BIT_MSB or (fmt >> 4) & 3:
        sys.exit(f'font_table: {path}: bitmaps stored in an order this script does not read')
    pad = 1 << (fmt & 3)
    (n,) = struct.unpack_from(e + 'i', data, p)
    offsets = struct.unpack_from(e + '%di' % n, data, p + 4)
    sizes = struct.unpack_from(e + '4i', data, p + 4 + 4 * n)
    bits = data[p + 20 + 4 * n:p + 20 + 4 * n + sizes[fmt & 3]]
    glyphs = []
    for i in range(n):
        left, right, advance, ascent, descent = metrics[i]
        width = right - left
        row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for r in range(ascent + descent):
            start = offsets[i] + r * row_bytes
            value = int.from_bytes(bits[start:start + (width + 7) // 8], 'big')
            rows.append(value >> ((8 - width % 8) % 8))
        glyphs.append((left, width, advance, ascent, descent, rows))

    fmt, e, p = table(PCF_BDF_ENCODINGS)
    min2, max2, min1, max1, _ = struct.unpack_from(e + '5h', data, p)
    span = max2 - min2 + 1
    indices = struct.unpack_from(e + '%dH' % (span * (max1 - min1 + 1)), data, p + 10)
    font = {}
    for k, index in enumerate(indices):
        if index != 0xFFFF:
            font[((k // span + min1) << 8) | (k % span + min2)] = glyphs[index]
    return font


def cp932_repertoire():
    chars = set()
    for lead in range(0x20, 0xE0):
        try:
            chars.update(ord(c) for c in bytes([lead]).decode('cp932'))
        except UnicodeDecodeError:
            pass
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            try:
                chars.update(ord(c) for c in bytes([lead, trail]).decode('cp932'))
            except UnicodeDecodeError:
                pass
    return chars


def wanted():
    chars = cp932_repertoire()
    for first, last in RANGES:
        chars.update(range(first, last + 1))
    return chars


def size_glyphs(font, path, height, narrow):
    """The kept glyphs: sorted [(code point, wide, rows)]."""
    kept = []
    for cp in sorted(wanted()):
        if cp not in font:
            continue
        left, width, advance, ascent, descent, rows = font[cp]
        if advance not in (narrow, 2 * narrow) or left != 0 or width != advance or ascent + descent != height:
            sys.exit(f'font_table: {path}: U+{cp:04X} is not a {narrow} or {2 * narrow} by {height} cell')
        if cp > 0xFFFF:
            sys.exit(f'font_table: U+{cp:04X} is past the 16-bit code points the table holds')
        if not any(rows) and unicodedata.category(chr(cp)) != 'Zs':
            continue  # a blank that is not a space: the stand-in says more
        kept.append((cp, advance == 2 * narrow, rows))
    return kept


def compositions(codes):
    """(base, mark, composed) for each canonical pair that makes one of `codes`."""
    pairs = []
    for cp in sorted(codes):
        parts = unicodedata.decomposition(chr(cp)).split()
        if len(parts) != 2 or parts[0].startswith('<'):
            continue
        base, mark = int(parts[0], 16), int(parts[1], 16)
        if unicodedata.normalize('NFC', chr(base) + chr(mark)) == chr(cp):
            pairs.append((base, mark, cp))
    return sorted(pairs)


def lines_of(items, per_line, indent='    '):
    return [indent + ', '.join(items[i:i + per_line]) + ',' for i in range(0, len(items), per_line)]


def glyph_set_source(name, glyphs, width):
    """One width's code points and bits (each row in whole bytes, leftmost pixel in the top bit)."""
    row_bytes = (width + 7) // 8
    bits = b''.join(b''.join((r << (8 * row_bytes - width)).to_bytes(row_bytes, 'big') for r in rows)
                    for _, _, rows in glyphs)
    text = base64.b64encode(bits).decode('ascii')
    out = [f'const uint16_t {name}_codes[] = {{']
    out += lines_of(['0x%04X' % cp for cp, _, _ in glyphs], 12)
    out.append('};')
    # In pieces of at most 60000 characters: compilers need not take a longer string literal.
    out.append(f'const char *const {name}_bits[] = {{')
    for start in range(0, len(text), 60000):
        piece = text[start:start + 60000]
        out += ['    "%s"' % piece[i:i + 100] for i in range(0, len(piece), 100)]
        out[-1] += ','
    out.append('};')
    out.append('')
    return out, f'{{{width}, {name}_codes, std::size({name}_codes), {name}_bits, std::size({name}_bits)}}'


def font_source(name, kept, height, narrow):
    out, sets = [], []
    for kind, wide in (('narrow', False), ('wide', True)):
        body, value = glyph_set_source(f'{name}_{kind}', [g for g in kept if g[1] == wide], narrow * (1 + wide))
        out += body
        sets.append(value)
    return out, f'const glyph_font glyph_{name} = {{\n    {height},\n    {sets[0]},\n    {sets[1]},\n}};'


def generate(fonts):
    out = ['// Generated by tools/font_table.py from the efont Unicode bitmap fonts (xfonts-efont-unicode:',
           '// efont-unicode-bdf, BSD-3-Clause, notice in LICENSE). Do not edit: run the script.',
           '#include "cli/pictures/glyph_table.h"',
           '',
           '#include <iterator>',
           '',
           'namespace {',
           '']
    path = f'{fonts}/b12.pcf.gz'
    body, definition = font_source('font12', size_glyphs(read_pcf(path), path, 12, 6), 12, 6)
    out += body
    pairs = compositions(wanted())
    out.append('} // namespace')
    out.append('')
    out.append(definition)
    out.append('')
    out.append('const glyph_composition glyph_compositions[] = {')
    out += lines_of(['{0x%X, 0x%X, 0x%X}' % p for p in pairs], 5)
    out.append('};')
    out.append('const size_t glyph_composition_count = std::size(glyph_compositions);')
    return '\n'.join(out) + '\n'


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--fonts', default='/usr/share/fonts/X11/misc', help='where b12.pcf.gz is')
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument('--output', help='the file to write')
    group.add_argument('--check', help='the file to compare')
    args = ap.parse_args()
    try:
        open(f'{args.fonts}/b12.pcf.gz', 'rb').close()
    except OSError as e:
        sys.exit(f'font_table: {args.fonts}/b12.pcf.gz: {e.strerror} (apt-get install xfonts-efont-unicode)')
    text = generate(args.fonts)
    if args.check:
        with open(args.check, encoding='utf-8') as f:
            if f.read() != text:
                sys.exit(f'font_table: {args.check} is not what the installed fonts give: run '
                         f'tools/font_table.py --output {args.check}')
        return
    with open(args.output, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
