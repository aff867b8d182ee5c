"""How well an icon reads on a bar, from a screenshot's pixels.

  python3 -m testing.bar_contrast <shot.png> <x> <y> <w> <h>

The box given is a stretch of the bar that holds the icon and nothing else
that differs from the bar, and whose leftmost column is bar. A bar may be
shaded from top to bottom, so the bar's colour is taken row by row, from
that column; the icon is the bounding box of the pixels that differ from
it. Prints one line:

  bar=#rrggbb icon=<w>x<h>+<x>+<y> contrast=<ratio> strong=<n>/<area>

where bar is the colour of the icon's middle row, contrast the WCAG contrast
ratio between the bar and the icon's most telling pixels (the 90th
percentile of the icon's pixels by their own ratio against the bar behind
them), and strong counts the icon's pixels at 3:1 or more.
Exits 1 when no icon is found in the box.
"""

import subprocess
import sys

def read_rgb(path, x, y, w, h):
    raw = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def measure(pixels, w, h):
    bars = [pixels[row * w] for row in range(h)]
    differs = [i for i, p in enumerate(pixels)
               if max(abs(p[c] - bars[i // w][c]) for c in range(3)) > 24]
    if not differs:
        return bars[h // 2], None
    xs = [i % w for i in differs]
    ys = [i // w for i in differs]
    box = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    bar = bars[box[1] + box[3] // 2]
    ratios = sorted(ratio(pixels[(box[1] + j) * w + box[0] + i], bars[box[1] + j])
                    for j in range(box[3]) for i in range(box[2]))
    telling = ratios[int(len(ratios) * 0.9)]
    strong = sum(r >= 3 for r in ratios)
    return bar, (box, telling, strong, len(ratios))


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    path, (x, y, w, h) = argv[0], (int(v) for v in argv[1:])
    bar, icon = measure(read_rgb(path, x, y, w, h), w, h)
    bar_hex = "#%02x%02x%02x" % bar
    if icon is None:
        print(f"bar={bar_hex} icon=none")
        sys.exit(1)
    (bx, by, bw, bh), telling, strong, area = icon
    print(f"bar={bar_hex} icon={bw}x{bh}+{x + bx}+{y + by} contrast={telling:.2f} strong={strong}/{area}")


if __name__ == "__main__":
    main(sys.argv[1:])
