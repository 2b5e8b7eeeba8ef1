#!/usr/bin/python3
"""Draws Vellum's icon (a listed sheet under a magnifier) in the 16 VGA colours as XPM files, and
PNG copies of them for the desktop's icon theme (needs ImageMagick's convert)."""
import pathlib
import subprocess

PALETTE = {  # the 16-colour VGA palette, the ones used here
    ' ': 'None', 'k': '#000000', 'b': '#000080', 'g': '#808080', 's': '#C0C0C0',
    'w': '#FFFFFF', 'y': '#FFFF00', 'B': '#0000FF', 'c': '#00FFFF',
}


def draw(n):
    px = [[' '] * n for _ in range(n)]
    u = n / 16.0

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * u), int(y1 * u)):
            for x in range(int(x0 * u), int(x1 * u)):
                px[y][x] = c

    rect(1, 0, 13, 16, 'k')        # the sheet's outline
    rect(2, 1, 12, 15, 'w')
    rect(2, 1, 12, 4, 'b')         # the header row of the list
    for row in (5, 7, 9, 11, 13):  # the rows
        rect(3, row, 11, row + 1, 'g')
    # the magnifier over the lower right corner
    cx, cy, r = 9.5 * u, 9.5 * u, 3.6 * u
    for y in range(n):
        for x in range(n):
            d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
            if d <= r - u:
                px[y][x] = 'c'
            elif d <= r:
                px[y][x] = 'k'
    width = int(2 * u) + 1  # the handle: a black band with a yellow core
    x0 = y0 = int(cx + r * 0.55)
    for colour, inset in (('k', 0), ('y', 1)):
        for i in range(int(3.5 * u)):
            for dx in range(inset, width - inset):
                for dy in range(inset, width - inset):
                    x, y = x0 + i + dx, y0 + i + dy
                    if x < n and y < n and px[y][x] != 'c':
                        px[y][x] = colour
    return px


def xpm(name, px):
    n = len(px)
    used = sorted({c for row in px for c in row})
    lines = [f'/* XPM */', f'static const char* {name}[] = {{', f'"{n} {n} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{"".join(row)}",' for row in px]
    lines[-1] = lines[-1].rstrip(',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


here = pathlib.Path(__file__).parent
for n in (16, 32, 48, 64, 128, 256):
    (here / f'vellum-{n}.xpm').write_text(xpm(f'vellum_{n}', draw(n)))
    subprocess.run(['convert', here / f'vellum-{n}.xpm', '-strip', here / f'vellum-{n}.png'], check=True)
