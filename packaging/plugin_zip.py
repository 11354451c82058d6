#!/usr/bin/env python3
"""Builds morvane2-<version>.zip, the plug-in's package for AviUtl users: exactly morvane2.auf (the
DLL as given, byte for byte), morvane2.auf.sha256, readme_ja.txt, readme_en.txt and LICENSE.txt.

The readmes are kept in UTF-8 with LF line ends beside this script; in the zip every text file has
CRLF line ends; readme_ja.txt is in code page 932, as Notepad on a Japanese Windows opens it, and
readme_en.txt in UTF-8 (it names the sliders by their Japanese labels) with a byte-order mark, by
which Notepad before Windows 10 1903 knows it for UTF-8 (without it, it reads the labels in the
system's code page); no other file has a mark. @VERSION@ in a readme becomes the version. The zip
is the same bytes on every build."""
import argparse
import hashlib
import os
import re
import sys
import zipfile

ENTRY_TIME = (2020, 1, 1, 0, 0, 0)  # fixed, so that the zip does not depend on when it was built


def crlf(text):
    return text.replace('\r\n', '\n').replace('\n', '\r\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--dll', required=True, help='morvane2.auf, with morvane2.auf.sha256 beside it')
    ap.add_argument('--license', required=True, help='the LICENSE file')
    ap.add_argument('--readmes', required=True, help='folder of readme_ja.txt and readme_en.txt (UTF-8)')
    ap.add_argument('--output', required=True, help='the zip to write, morvane2-<version>.zip')
    args = ap.parse_args()

    version = re.fullmatch(r'morvane2-(.+)\.zip', os.path.basename(args.output))
    if not version:
        sys.exit(f'plugin_zip: {args.output}: the name must be morvane2-<version>.zip')
    version = version.group(1)
    dll, sha_line = read_with_checksum(args.dll, 'morvane2.auf', 'plugin_zip')

    def text(name, encoding):
        return readme(args.readmes, name, version, encoding)

    with open(args.license, encoding='utf-8') as f:
        license_text = crlf(f.read()).encode('ascii')
    entries = [
        ('morvane2.auf', dll),
        ('morvane2.auf.sha256', sha_line),  # as written by the build, for sha256sum -c
        ('readme_ja.txt', text('readme_ja.txt', 'cp932')),
        ('readme_en.txt', text('readme_en.txt', 'utf-8-sig')),  # names the labels as the host shows them
        ('LICENSE.txt', license_text),
    ]
    write_zip(args.output, entries)


def read_with_checksum(path, name, who):
    """The bytes of `path` and of the `path`.sha256 line beside it, which must name `name` with the
    bytes' digest (as sha256sum writes it)."""
    with open(path, 'rb') as f:
        data = f.read()
    with open(path + '.sha256', 'rb') as f:
        sha_line = f.read()
    if sha_line != f'{hashlib.sha256(data).hexdigest()}  {name}\n'.encode():
        sys.exit(f'{who}: {path}.sha256 does not match {path}')
    return data, sha_line


def readme(folder, name, version, encoding):
    """A readme kept in UTF-8 with LF line ends, as the zip holds it: @VERSION@ filled in, CRLF line
    ends, in `encoding`."""
    with open(os.path.join(folder, name), encoding='utf-8') as f:
        return crlf(f.read().replace('@VERSION@', version)).encode(encoding)


def write_zip(output, entries):
    """Writes the (name, bytes) entries as the zip `output`, the same bytes on every build."""
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    partial = output + '.partial'
    with zipfile.ZipFile(partial, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, ENTRY_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 0  # MS-DOS: plain files for Windows' own unzip
            z.writestr(info, data)
    os.replace(partial, output)
    print(f'{output}: ' + ', '.join(name for name, _ in entries))


if __name__ == '__main__':
    main()
