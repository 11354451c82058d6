#!/usr/bin/env python3
"""The plug-in's zip as an AviUtl user gets it: exactly the listed files, the DLL byte for byte the
one the emulated-host tests ran, its checksum right, and text files that Notepad opens as meant:
readme_ja.txt in code page 932 with the host's labels, readme_en.txt in UTF-8 with a byte-order
mark (which is how Notepad before Windows 10 1903 tells UTF-8), CRLF line ends only, no other BOM.
Usage: zip_test.py ZIP TESTED_DLL"""
import hashlib
import sys
import zipfile

LISTED = ['morvane2.auf', 'morvane2.auf.sha256', 'readme_ja.txt', 'readme_en.txt', 'LICENSE.txt']
LABELS = ['強度0', '強度1', 'NOISE', '位相', 'MMX', 'UV', '411']
failures = []


def expect(cond, message):
    if not cond:
        failures.append(message)


UTF8_BOM = b'\xef\xbb\xbf'


def crlf_only(name, data):
    expect(data.count(b'\n') > 0 and data.count(b'\n') == data.count(b'\r\n') == data.count(b'\r'),
           f'{name}: line ends are not CRLF throughout')
    if name == 'readme_en.txt':
        expect(data.startswith(UTF8_BOM) and not data[3:].startswith(UTF8_BOM),
               f'{name}: does not start with one UTF-8 byte-order mark')
    else:
        expect(not data.startswith((UTF8_BOM, b'\xff\xfe', b'\xfe\xff')), f'{name}: starts with a BOM')


def main():
    zip_path, dll_path = sys.argv[1:3]
    with zipfile.ZipFile(zip_path) as z:
        expect(z.testzip() is None, 'a member fails its CRC')
        expect(z.namelist() == LISTED, f'members {z.namelist()}, expected {LISTED}')
        files = {name: z.read(name) for name in z.namelist()}
    with open(dll_path, 'rb') as f:
        tested = f.read()
    dll = files.get('morvane2.auf', b'')
    expect(dll == tested, f'morvane2.auf differs from the tested {dll_path}')
    expect(files.get('morvane2.auf.sha256') == f'{hashlib.sha256(dll).hexdigest()}  morvane2.auf\n'.encode(),
           'morvane2.auf.sha256 does not match morvane2.auf')

    ja = files.get('readme_ja.txt', b'')
    try:
        text = ja.decode('cp932', errors='strict')
    except UnicodeDecodeError as e:
        text = ''
        failures.append(f'readme_ja.txt is not code page 932: {e}')
    for label in LABELS:
        expect(label in text, f'readme_ja.txt does not name {label}')
    expect(any('\u3040' <= c <= '\u30ff' for c in text), 'readme_ja.txt is not in Japanese')
    for section in ('インストール', 'アンインストール', 'おすすめの初期設定'):
        expect(section in text, f'readme_ja.txt has no section {section}')
    en = files.get('readme_en.txt', b'').decode('utf-8-sig', errors='replace')
    for label in LABELS:
        expect(label in en, f'readme_en.txt does not name {label}')
    for name in ('readme_ja.txt', 'readme_en.txt', 'LICENSE.txt'):
        crlf_only(name, files.get(name, b''))
    expect(b'MIT License' in files.get('LICENSE.txt', b'') and b'mingw-w64' in files.get('LICENSE.txt', b''),
           'LICENSE.txt lacks the MIT licence or the MinGW-w64 notice')
    expect(b'efont' in files.get('LICENSE.txt', b'') and b'BAEKMUK' in files.get('LICENSE.txt', b''),
           "LICENSE.txt lacks the efont font's notices")

    for f in failures:
        print('FAIL:', f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f'passed: {zip_path}')


if __name__ == '__main__':
    main()
