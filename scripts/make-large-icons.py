#!/usr/bin/env python3
"""Draws the launcher icons: the 32x32 picture's two speech bubbles (blue behind, green in front)
as a scalable SVG and as a 256x256 PNG, both from the one set of shapes below.

Usage: make-large-icons.py [output folder]   (default: resources/icons beside this script)
"""
import math, os, struct, sys, zlib

SIZE = 256
STROKE = 8
OUTLINE = (16, 24, 40)

# Each bubble: a rounded rectangle with a tail, a vertical gradient, and what is written in it.
BLUE = dict(rect=(12, 20, 172, 128), radius=26, tail=[(44, 112), (84, 112), (38, 162)],
            top=(77, 141, 255), bottom=(20, 60, 214))
GREEN = dict(rect=(84, 112, 244, 214), radius=26, tail=[(172, 198), (212, 198), (222, 246)],
             top=(124, 242, 124), bottom=(30, 170, 30))
DOTS = [(52, 74), (92, 74), (132, 74)]
DOT_RADIUS = 11
DOT_COLOUR = (255, 255, 255)
WORDS = [((112, 146), (150, 146)), ((164, 146), (186, 146)), ((200, 146), (218, 146)),
         ((112, 180), (134, 180)), ((148, 180), (198, 180))]
WORD_WIDTH = 11
WORD_COLOUR = (10, 104, 10)


def hexcolour(c):
    return "#%02x%02x%02x" % c


# --- SVG -----------------------------------------------------------------------------------

def bubble_path(b):
    """The outline of rectangle and tail as one path, so that the stroke runs round both."""
    x0, y0, x1, y1 = b["rect"]
    r = b["radius"]
    (ta, tb, tip) = b["tail"]
    d = [f"M{x0 + r},{y0}", f"H{x1 - r}", f"A{r},{r} 0 0 1 {x1},{y0 + r}", f"V{y1 - r}",
         f"A{r},{r} 0 0 1 {x1 - r},{y1}"]

    def crossing(base):  # where the tail's side from this base point leaves the bottom edge
        return round(base[0] + (y1 - base[1]) * (tip[0] - base[0]) / (tip[1] - base[1]), 2)

    right, left = sorted((crossing(ta), crossing(tb)), reverse=True)
    d += [f"H{right}", f"L{tip[0]},{tip[1]}", f"L{left},{y1}"]
    d += [f"H{x0 + r}", f"A{r},{r} 0 0 1 {x0},{y1 - r}", f"V{y0 + r}",
          f"A{r},{r} 0 0 1 {x0 + r},{y0}", "Z"]
    return " ".join(d)


def svg():
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
           f'viewBox="0 0 {SIZE} {SIZE}">',
           "  <defs>"]
    for name, b in (("blue", BLUE), ("green", GREEN)):
        out.append(f'    <linearGradient id="{name}" gradientUnits="userSpaceOnUse" '
                   f'x1="0" y1="{b["rect"][1]}" x2="0" y2="{b["rect"][3]}">')
        out.append(f'      <stop offset="0" stop-color="{hexcolour(b["top"])}"/>')
        out.append(f'      <stop offset="1" stop-color="{hexcolour(b["bottom"])}"/>')
        out.append("    </linearGradient>")
    out.append("  </defs>")
    stroke = f'stroke="{hexcolour(OUTLINE)}" stroke-width="{STROKE}" stroke-linejoin="round"'
    out.append(f'  <path d="{bubble_path(BLUE)}" fill="url(#blue)" {stroke}/>')
    for (x, y) in DOTS:
        out.append(f'  <circle cx="{x}" cy="{y}" r="{DOT_RADIUS}" fill="{hexcolour(DOT_COLOUR)}"/>')
    out.append(f'  <path d="{bubble_path(GREEN)}" fill="url(#green)" {stroke}/>')
    for (a, b) in WORDS:
        out.append(f'  <line x1="{a[0]}" y1="{a[1]}" x2="{b[0]}" y2="{b[1]}" '
                   f'stroke="{hexcolour(WORD_COLOUR)}" stroke-width="{WORD_WIDTH}" '
                   f'stroke-linecap="round"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


# --- PNG: signed distances, one pixel of antialiasing ---------------------------------------

def sd_rounded_rect(px, py, rect, r):
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def sd_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def sd_polygon(px, py, pts):
    d = min(sd_segment(px, py, pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts)))
    inside = False
    for i in range(len(pts)):
        (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
        if (ya > py) != (yb > py) and px < xa + (py - ya) * (xb - xa) / (yb - ya):
            inside = not inside
    return -d if inside else d


def sd_bubble(px, py, b):
    return min(sd_rounded_rect(px, py, b["rect"], b["radius"]), sd_polygon(px, py, b["tail"]))


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def gradient(b, y):
    t = max(0.0, min(1.0, (y - b["rect"][1]) / (b["rect"][3] - b["rect"][1])))
    return tuple(b["top"][i] + (b["bottom"][i] - b["top"][i]) * t for i in range(3))


def layers(x, y):
    """(colour, alpha) pairs for one point, back to front."""
    for b, marks in ((BLUE, "dots"), (GREEN, "words")):
        d = sd_bubble(x, y, b)
        yield OUTLINE, coverage(d - STROKE / 2)
        yield gradient(b, y), coverage(d + STROKE / 2)
        if marks == "dots":
            for (cx, cy) in DOTS:
                yield DOT_COLOUR, coverage(math.hypot(x - cx, y - cy) - DOT_RADIUS)
        else:
            for (a, e) in WORDS:
                yield WORD_COLOUR, coverage(sd_segment(x, y, a, e) - WORD_WIDTH / 2)


def png():
    size = SIZE
    raw = bytearray()
    for row in range(size):
        raw.append(0)
        for col in range(size):
            x, y = col + 0.5, row + 0.5
            # "Over", back to front, in premultiplied terms.
            r = g = bl = a = 0.0
            for colour, alpha in layers(x, y):
                if alpha <= 0:
                    continue
                r = colour[0] * alpha + r * (1 - alpha)
                g = colour[1] * alpha + g * (1 - alpha)
                bl = colour[2] * alpha + bl * (1 - alpha)
                a = alpha + a * (1 - alpha)
            if a > 0:
                raw += bytes((round(r / a), round(g / a), round(bl / a), round(a * 255)))
            else:
                raw += b"\0\0\0\0"

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    with open(os.path.join(folder, "czatowik.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    with open(os.path.join(folder, "czatowik-256.png"), "wb") as f:
        f.write(png())


if __name__ == "__main__":
    main()
