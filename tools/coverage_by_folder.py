#!/usr/bin/env python3
"""Line and branch coverage per folder from gcovr's JSON summary (gcovr --json-summary).

Prints one line per folder of the source tree (two levels for platform/, whose parts are
large), then the total: lines covered / lines, branches covered / branches, and the percentages.
"""
import json
import sys
from collections import defaultdict


def folder_of(path):
    parts = path.split("/")
    if len(parts) > 2 and parts[0] == "platform":
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else "."


def main(summary_file):
    with open(summary_file) as f:
        summary = json.load(f)
    totals = defaultdict(lambda: [0, 0, 0, 0])
    for entry in summary["files"]:
        t = totals[folder_of(entry["filename"])]
        t[0] += entry["line_covered"]
        t[1] += entry["line_total"]
        t[2] += entry["branch_covered"]
        t[3] += entry["branch_total"]

    def pct(covered, total):
        return f"{100.0 * covered / total:5.1f}%" if total else "    -"

    print(f"{'folder':<18} {'lines':>15} {'':>6} {'branches':>15} {'':>6}")
    for folder in sorted(totals):
        lc, lt, bc, bt = totals[folder]
        print(f"{folder:<18} {lc:>7}/{lt:<7} {pct(lc, lt)} {bc:>7}/{bt:<7} {pct(bc, bt)}")
    lc, lt, bc, bt = (sum(t[i] for t in totals.values()) for i in range(4))
    print(f"{'total':<18} {lc:>7}/{lt:<7} {pct(lc, lt)} {bc:>7}/{bt:<7} {pct(bc, bt)}")


if __name__ == "__main__":
    main(sys.argv[1])
