#!/usr/bin/env python3
"""Writes the example calibration under examples/calibration/.

A two-channel paint photographed at eight calibration points (four pressures at
each of two temperatures), with a dark (background) image per channel. The
sensitive channel follows the Stern-Volmer law

    Iref / I = A(T) + B * P / Pref,   A(T) = A0 + A1 * (T - Tref)

where I is the sensitive intensity and Iref its value at (Pref, Tref); the
reference channel does not depend on pressure or temperature, so the ratio
sensitive / reference removes the uneven illumination. Every frame gets a
dark level and Gaussian noise from a fixed seed, so the output is the same on
every run. See examples/README.md for the numbers and the calibration they
give.

Only the Python standard library is used; images are uncompressed 16-bit
grey TIFF files.

    python3 scripts/make-example.py [OUTPUT-FOLDER]
"""

import math
import os
import random
import struct
import sys

WIDTH, HEIGHT = 64, 48

P_REF = 100000.0  # Pa
T_REF = 20.0      # degrees C
A0, A1 = 0.2, 0.004  # A(T) = A0 + A1 * (T - T_REF), A1 per degree C
B = 0.8              # A(T_REF) + B = 1: the ratio is 1 at (P_REF, T_REF)

SENS_LEVEL = 20000.0  # sensitive counts at (P_REF, T_REF), middle of the frame
REFE_LEVEL = 15000.0  # reference counts, middle of the frame
DARK_SENS = 200.0     # dark level of the sensitive camera, counts
DARK_REFE = 180.0     # dark level of the reference camera, counts
NOISE = 20.0          # standard deviation of the signal noise, counts
DARK_NOISE = 3.0      # standard deviation of the dark noise, counts
SEED = 20240617

TEMPERATURES = [20.0, 30.0]                        # degrees C
PRESSURES = [60000.0, 80000.0, 100000.0, 120000.0]  # Pa

# Frames taken with another exposure: (P, T, channel) -> factor. The whole
# frame (signal and dark) scales with the exposure, and the list's factor
# divides it back.
EXPOSURE = {(80000.0, 30.0, "sens"): 2.0, (120000.0, 20.0, "refe"): 0.5}


def illumination(x, y):
    """Uneven lighting: 1 in the middle, 0.7 in the corners."""
    r2 = ((x - (WIDTH - 1) / 2.0) ** 2 + (y - (HEIGHT - 1) / 2.0) ** 2)
    r2max = ((WIDTH - 1) / 2.0) ** 2 + ((HEIGHT - 1) / 2.0) ** 2
    return 1.0 - 0.3 * r2 / r2max


def ratio(p, t):
    """Iref / I of the law."""
    return A0 + A1 * (t - T_REF) + B * p / P_REF


def tiff_u16(path, pixels):
    """An uncompressed little-endian 16-bit grey TIFF, one strip; pixels row
    after row from the top."""
    data = struct.pack("<%dH" % len(pixels), *pixels)
    entries = [
        (256, 4, 1, WIDTH),    # ImageWidth
        (257, 4, 1, HEIGHT),   # ImageLength
        (258, 3, 1, 16),       # BitsPerSample
        (259, 3, 1, 1),        # Compression: none
        (262, 3, 1, 1),        # PhotometricInterpretation: black is zero
        (273, 4, 1, None),     # StripOffsets (filled below)
        (277, 3, 1, 1),        # SamplesPerPixel
        (278, 4, 1, HEIGHT),   # RowsPerStrip
        (279, 4, 1, len(data)),  # StripByteCounts
        (282, 5, 1, None),     # XResolution (rational, filled below)
        (283, 5, 1, None),     # YResolution
        (284, 3, 1, 1),        # PlanarConfiguration: contiguous
        (296, 3, 1, 1),        # ResolutionUnit: none
        (339, 3, 1, 1),        # SampleFormat: unsigned integer
    ]
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    rational_offset = ifd_offset + ifd_size
    strip_offset = rational_offset + 8
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_offset))
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = strip_offset
        if tag in (282, 283):
            value = rational_offset
        if kind == 3:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    out += struct.pack("<II", 72, 1)
    out += data
    with open(path, "wb") as f:
        f.write(out)


def frame(rng, level, dark, factor):
    """level(x, y) counts of signal plus the dark level, with noise, times the
    exposure factor, rounded into 16 bits; rows from the top."""
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            v = level(x, y) + rng.gauss(0.0, NOISE) + dark + rng.gauss(0.0, DARK_NOISE)
            pixels.append(min(65535, max(0, int(round(v * factor)))))
    return pixels


def dark_frame(rng, dark):
    return [min(65535, max(0, int(round(dark + rng.gauss(0.0, DARK_NOISE))))) for _ in range(WIDTH * HEIGHT)]


def number(v):
    """A number as the calibration list writes it (C "%g")."""
    return "%g" % v


def comma(v):
    """A number as the paint-features file writes it: decimal comma."""
    return ("%.15g" % v).replace(".", ",")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples", "calibration")
    images = os.path.join(out, "images")
    os.makedirs(images, exist_ok=True)
    rng = random.Random(SEED)

    tiff_u16(os.path.join(images, "dark_sens.tif"), dark_frame(rng, DARK_SENS))
    tiff_u16(os.path.join(images, "dark_refe.tif"), dark_frame(rng, DARK_REFE))

    rows = []
    for t in TEMPERATURES:
        for p in PRESSURES:
            stem = "%gC_%03dkPa" % (t, int(p / 1000))
            l_sens = EXPOSURE.get((p, t, "sens"), 1.0)
            l_refe = EXPOSURE.get((p, t, "refe"), 1.0)
            sens = "images/s_%s.tif" % stem
            refe = "images/r_%s.tif" % stem
            r = ratio(p, t)
            tiff_u16(os.path.join(out, sens),
                     frame(rng, lambda x, y: SENS_LEVEL * illumination(x, y) / r, DARK_SENS, l_sens))
            tiff_u16(os.path.join(out, refe),
                     frame(rng, lambda x, y: REFE_LEVEL * illumination(x, y), DARK_REFE, l_refe))
            rows.append("%s %s %s %s %s %s\n" % (number(p), number(t), sens, number(l_sens), refe, number(l_refe)))

    with open(os.path.join(out, "calibration.cls"), "w", newline="\n") as f:
        f.write("n251\nP,Pa T,C Isens Lsens Iref Lref\n")
        f.writelines(rows)

    # The calibration project: not yet calculated (gamma21 = 1, the rest 0),
    # normalised at (P_REF, T_REF), naming the list and the dark images.
    gamma = {"gamma21": 1.0}
    lines = ["[head]", "version=2.51", "[paint]"]
    for key in ("gamma11", "gamma21", "gamma31", "gamma12", "gamma22", "gamma32", "gamma13", "gamma23", "gamma33"):
        lines.append("%s=%s" % (key, comma(gamma.get(key, 0.0))))
    lines += [
        "default_pressure_unit=Pa",
        "normalizing_pressure=" + comma(P_REF),
        "minimal_pressure=" + comma(min(PRESSURES)),
        "maximal_pressure=" + comma(max(PRESSURES)),
        "tolerance_pressure=0",
        "default_temperature_unit=C",
        "normalizing_temperature=" + comma(T_REF),
        "minimal_temperature=" + comma(min(TEMPERATURES)),
        "maximal_temperature=" + comma(max(TEMPERATURES)),
        "tolerance_temperature=1",
        "[test]",
        "type=double",
        "list_file=calibration.cls",
        "sens_camera_file=",
        "refe_camera_file=",
        "dark_sens_file=images/dark_sens.tif",
        "dark_refe_file=images/dark_refe.tif",
    ]
    with open(os.path.join(out, "calibration.clb"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")

    # The calibration the law gives: P = g11 + g21 * x + g12 * T with x the
    # normalised ratio Iref / I and T in degrees C.
    g21 = P_REF / B
    g11 = -P_REF * (A0 - A1 * T_REF) / B
    g12 = -P_REF * A1 / B
    print("wrote %s; true calibration: gamma11=%g gamma21=%g gamma12=%g" % (out, g11, g21, g12))


if __name__ == "__main__":
    main()
