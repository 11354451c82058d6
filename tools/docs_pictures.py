#!/usr/bin/python3
"""Writes the README's pictures, docs/demo-compare.png and docs/demo-scopes.png, from a run of
`velmadra2 demo`: its compare.png at half size and its scopes.png at 60 %, so that both fit the
width of a page, in 256 colours, so that they stay small in the repository. Needs Debian's
python3-pil.

    tools/docs_pictures.py VELMADRA2
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

SCALES = {'compare.png': ('demo-compare.png', 0.5), 'scopes.png': ('demo-scopes.png', 0.6)}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'docs')
    with tempfile.TemporaryDirectory(prefix='velmadra2-docs-') as work:
        subprocess.run([sys.argv[1], 'demo', '--out', work], check=True, stdout=subprocess.DEVNULL)
        for name, (target, scale) in SCALES.items():
            image = Image.open(os.path.join(work, name))
            size = (round(image.width * scale), round(image.height * scale))
            small = image.convert('RGB').resize(size, Image.LANCZOS)
            small.quantize(256, dither=Image.Dither.NONE).save(os.path.join(docs, target), optimize=True)


if __name__ == '__main__':
    main()
