#!/usr/bin/env python3
"""Checks that every base relocation inside a module's listed code falls on an operand of a
decoded instruction (after its first byte, all 4 bytes inside it) or inside a data line of
the analysed listing (`tarnwick-cli list --module`). Prints per file the relocations checked
and those that break the rule; exits 1 when any does.

  tools/check-relocations.py [--cli PATH] [--linear] FILE...
"""
import argparse
import os
import re
import struct
import subprocess
import sys

LINE = re.compile(r"^([0-9A-F]{8}):    (.{50})(.*)$")


def relocations(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    opt = pe + 24
    base = struct.unpack_from("<I", data, opt + 28)[0]
    nsec = struct.unpack_from("<H", data, pe + 6)[0]
    optsize = struct.unpack_from("<H", data, pe + 20)[0]
    rva_dir, size_dir = struct.unpack_from("<II", data, opt + 96 + 8 * 5)
    secs = []
    for i in range(nsec):
        vs, va, rs, ro = struct.unpack_from("<IIII", data, opt + optsize + 40 * i + 8)
        secs.append((va, vs or rs, ro, rs))

    def off(rva):
        for va, vs, ro, rs in secs:
            if va <= rva < va + max(vs, rs):
                return ro + rva - va
        return None

    out = []
    at = off(rva_dir) if rva_dir else None
    end = (at or 0) + size_dir
    while at is not None and at + 8 <= end:
        page, size = struct.unpack_from("<II", data, at)
        if size < 8:
            break
        for e in range(at + 8, at + size, 2):
            v = struct.unpack_from("<H", data, e)[0]
            if v >> 12 == 3:
                out.append(base + page + (v & 0xFFF))
        at += size
    return base, out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("files", nargs="+")
    ap.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "src",
                                                  "cli", "tarnwick-cli"))
    ap.add_argument("--linear", action="store_true")
    a = ap.parse_args()
    bad_total = 0
    checked_total = 0
    for path in a.files:
        data = open(path, "rb").read()
        try:
            _, relocs = relocations(data)
        except struct.error:
            continue
        args = [a.cli, "list", "--image", path, "--module", os.path.basename(path), "--no-xrefs"]
        if a.linear:
            args.append("--linear")
        res = subprocess.run(args, capture_output=True)
        lines = []
        for raw in res.stdout.decode("utf-8", "replace").splitlines():
            m = LINE.match(raw)
            if m:
                lines.append((int(m.group(1), 16), m.group(3)))
        if not lines:
            continue
        starts = [l[0] for l in lines]
        first, last = starts[0], starts[-1]
        import bisect
        bad = []
        checked = 0
        for r in relocs:
            if not (first <= r <= last):
                continue
            i = bisect.bisect_right(starts, r) - 1
            start, text = lines[i]
            end = starts[i + 1] if i + 1 < len(starts) else start + 16
            checked += 1
            data_line = text.startswith("BYTE") or text.startswith("DWORD")
            operand = start < r and r + 4 <= end
            if not (data_line or operand):
                bad.append(r)
        bad_total += len(bad)
        checked_total += checked
        print(f"{os.path.basename(path)}\t{checked}\t{len(bad)}" +
              ("\t" + " ".join(f"{x:08X}" for x in bad[:8]) if bad else ""))
    print(f"total\t{checked_total}\t{bad_total}")
    sys.exit(1 if bad_total else 0)


if __name__ == "__main__":
    main()
