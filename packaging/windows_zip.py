#!/usr/bin/env python3
"""Builds velmadra2-<version>-win64.zip, the command for Windows users: exactly velmadra2.exe (as
given, byte for byte), velmadra2.exe.sha256, readme_en.txt, readme_ja.txt and LICENSE.txt.

The readmes are kept in UTF-8 with LF line ends in packaging/windows/; in the zip, as in the
plug-in's, every text file has CRLF line ends, readme_ja.txt is in code page 932 and readme_en.txt
in UTF-8 with a byte-order mark (it names the sliders by their Japanese labels, and the mark is how
Notepad before Windows 10 1903 knows UTF-8); no other file has a mark. LICENSE.txt is the
project's LICENSE followed by the notices of the libraries linked into the program (--notices,
files in the order given, each under its heading)."""
import argparse
import os
import re
import sys

from plugin_zip import crlf, read_with_checksum, readme, write_zip


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--exe', required=True, help='velmadra2.exe, with velmadra2.exe.sha256 beside it')
    ap.add_argument('--license', required=True, help='the LICENSE file')
    ap.add_argument('--readmes', required=True, help='folder of readme_ja.txt and readme_en.txt (UTF-8)')
    ap.add_argument('--notices', nargs='*', default=[], help='HEADING=FILE: a linked library\'s licence')
    ap.add_argument('--output', required=True, help='the zip to write, velmadra2-<version>-win64.zip')
    args = ap.parse_args()

    version = re.fullmatch(r'velmadra2-(.+)-win64\.zip', os.path.basename(args.output))
    if not version:
        sys.exit(f'windows_zip: {args.output}: the name must be velmadra2-<version>-win64.zip')
    version = version.group(1)
    exe, sha_line = read_with_checksum(args.exe, 'velmadra2.exe', 'windows_zip')

    def text(name, encoding):
        return readme(args.readmes, name, version, encoding)

    with open(args.license, encoding='utf-8') as f:
        license_text = f.read().rstrip('\n') + '\n'
    license_text += '\n\nThird-party code linked into velmadra2.exe (besides the above)\n' + '=' * 62 + '\n'
    for notice in args.notices:
        heading, path = notice.split('=', 1)
        with open(path, encoding='utf-8', errors='replace') as f:
            license_text += f'\n{heading}\n{"-" * len(heading)}\n{f.read().strip()}\n'
    entries = [
        ('velmadra2.exe', exe),
        ('velmadra2.exe.sha256', sha_line),  # as written by the build, for sha256sum -c
        ('readme_ja.txt', text('readme_ja.txt', 'cp932')),
        ('readme_en.txt', text('readme_en.txt', 'utf-8-sig')),
        ('LICENSE.txt', crlf(license_text).encode('utf-8')),
    ]
    write_zip(args.output, entries)


if __name__ == '__main__':
    main()
