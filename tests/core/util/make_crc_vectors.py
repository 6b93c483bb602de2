#!/usr/bin/python3
# Writes crc_vectors.inc: runs of random 16-bit values and random start registers, each with the CRC-32 of the
# values' big-endian byte pairs (polynomial 0x1DEADBEEF, not reflected, no final XOR) continued from that register,
# as Debian's python3-crcmod computes it. Run it from this folder: /usr/bin/python3 make_crc_vectors.py
import random
import struct

import crcmod

crc32 = crcmod.mkCrcFun(0x1DEADBEEF, initCrc=0, rev=False, xorOut=0)
rng = random.Random(20261229)
lines = []
for case in range(48):
    start = 0 if case < 16 else rng.getrandbits(32)
    values = [rng.getrandbits(16) for _ in range(rng.randint(1, 12))]
    crc = crc32(b"".join(struct.pack(">H", v) for v in values), start)
    lines.append("    {0x%08X, {%s}, 0x%08X}," % (start, ", ".join("0x%04X" % v for v in values), crc))
with open("crc_vectors.inc", "w") as out:
    out.write("// Made by make_crc_vectors.py; do not edit.\n")
    out.write("\n".join(lines) + "\n")
