#!/usr/bin/env python3
"""Scores the function starts the analysis finds against the module's own symbols.

For each PE file: the truth is the function symbols its files give (PDB procedure records, or
the COFF symbol table's function symbols), as `tarnwick-cli symbols` reads them; the found
starts are `tarnwick-cli functions --no-symbols`. Only starts inside the module's code
sections count. Prints per file and in total: truth, found, true positives, precision, recall
and F1.

  tools/score-functions.py [--cli PATH] [--random-padding] [--search DIR] FILE...

--random-padding scores a copy of each file (in a temporary folder, its PDB beside it) in which
the padding between functions (INT3, NOP and zero bytes after a function's last byte, from the
truth's sizes) is replaced by random bytes. --misses N prints up to N missed and N extra
starts per file.
"""
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile


def run_json(cli, args):
    out = subprocess.run([cli] + args, capture_output=True, check=False)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.decode(errors="replace").strip())
    return json.loads(out.stdout)


def sections(data):
    """(rva, size, raw offset, raw size, executable) of each section, and the image base."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    base = struct.unpack_from("<I", data, pe + 24 + 28)[0]
    out = []
    at = pe + 24 + opt_size
    for i in range(count):
        vsize, rva, rsize, roff = struct.unpack_from("<IIII", data, at + 40 * i + 8)
        ch = struct.unpack_from("<I", data, at + 40 * i + 36)[0]
        out.append((rva, vsize or rsize, roff, rsize, bool(ch & 0x20000020)))
    return base, out


def in_code(secs, rva):
    return any(s[4] and s[0] <= rva < s[0] + s[1] for s in secs)


def truth_of(cli, path, search):
    name = os.path.basename(path)
    args = ["symbols", "--image", path, "--module", name, "--json"]
    for d in search:
        args += ["--search", d]
    syms = run_json(cli, args)
    base = int(syms["base"], 16)
    funcs = {}
    for s in syms["symbols"]:
        if s["kind"] == "function":
            funcs[int(s["address"], 16) - base] = s.get("size") or 0
    return funcs, syms.get("pdb")


def found_of(cli, path, search):
    name = os.path.basename(path)
    args = ["functions", "--image", path, "--module", name, "--no-symbols", "--json"]
    for d in search:
        args += ["--search", d]
    return run_json(cli, args)


def randomise_padding(path, funcs, pdb, folder, seed):
    data = bytearray(open(path, "rb").read())
    _, secs = sections(data)
    rng = random.Random(seed)
    ordered = sorted(funcs.items())
    changed = 0
    for (rva, size), nxt in zip(ordered, ordered[1:] + [(None, 0)]):
        if size == 0:
            continue
        for s in secs:
            if not (s[4] and s[0] <= rva < s[0] + min(s[1], s[3])):
                continue
            end = rva + size
            limit = nxt[0] if nxt[0] is not None else s[0] + min(s[1], s[3])
            limit = min(limit, s[0] + min(s[1], s[3]))
            at = end
            while at < limit:
                off = s[2] + (at - s[0])
                if data[off] not in (0xCC, 0x90, 0x00):
                    break
                data[off] = rng.randrange(256)
                changed += 1
                at += 1
    out = os.path.join(folder, os.path.basename(path))
    open(out, "wb").write(data)
    if pdb:
        shutil.copy(pdb, os.path.join(folder, os.path.basename(pdb)))
    return out, changed


def score(truth, found):
    t = set(truth)
    f = set(found)
    tp = len(t & f)
    precision = tp / len(f) if f else 1.0
    recall = tp / len(t) if t else 1.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return tp, precision, recall, f1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("files", nargs="+")
    ap.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "src",
                                                  "cli", "tarnwick-cli"))
    ap.add_argument("--search", action="append", default=[])
    ap.add_argument("--random-padding", action="store_true")
    ap.add_argument("--misses", type=int, default=0)
    a = ap.parse_args()
    totals = [0, 0, 0]
    print("file\ttruth\tfound\ttp\tprecision\trecall\tf1")
    with tempfile.TemporaryDirectory() as tmp:
        for n, path in enumerate(a.files):
            try:
                truth, pdb = truth_of(a.cli, path, a.search)
            except RuntimeError as e:
                print(f"{path}: {e}", file=sys.stderr)
                continue
            data = open(path, "rb").read()
            base, secs = sections(data)
            truth = {r: s for r, s in truth.items() if in_code(secs, r)}
            if not truth:
                continue
            target = path
            if a.random_padding:
                folder = os.path.join(tmp, str(n))
                os.makedirs(folder)
                target, _ = randomise_padding(path, truth, pdb, folder, n)
            found = {f["start"] - base for f in found_of(a.cli, target, a.search)}
            tp, p, r, f1 = score(truth, found)
            totals[0] += len(truth)
            totals[1] += len(found)
            totals[2] += tp
            print(f"{os.path.basename(path)}\t{len(truth)}\t{len(found)}\t{tp}\t{p:.4f}\t{r:.4f}\t{f1:.4f}")
            if a.misses:
                missed = sorted(set(truth) - found)[: a.misses]
                extra = sorted(found - set(truth))[: a.misses]
                print("  missed: " + " ".join(f"{base + x:08X}" for x in missed))
                print("  extra:  " + " ".join(f"{base + x:08X}" for x in extra))
    tp = totals[2]
    p = tp / totals[1] if totals[1] else 1.0
    r = tp / totals[0] if totals[0] else 1.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    print(f"total\t{totals[0]}\t{totals[1]}\t{tp}\t{p:.4f}\t{r:.4f}\t{f1:.4f}")


if __name__ == "__main__":
    main()
