#!/usr/bin/env python3
# What a user's analysis script does with measurements: every one-dimensional dataset of
# /events of each file read whole into 64-bit floats on one thread with h5py, and kept.
# The peer that the window's figures in the README are compared with; it shares no code with
# the program. Run with Debian's python3 (python3-h5py):
#
#   PATH=$(getconf PATH) python3 bench/script_read.py a.rtdc b.rtdc ...
#
# Prints the seconds for all files together and the number of values read.
import sys
import time

import h5py
import numpy as np


def read_columns(path):
    columns = {}
    with h5py.File(path, "r") as f:
        events = f["events"]
        for name in events:
            ds = events[name]
            if not isinstance(ds, h5py.Dataset) or ds.ndim != 1:
                continue
            column = np.empty(ds.shape, dtype=np.float64)
            ds.read_direct(column)
            columns[name] = column
    return columns


def main():
    paths = sys.argv[1:]
    if not paths:
        sys.exit("usage: script_read.py FILE.rtdc ...")
    start = time.perf_counter()
    kept = [read_columns(p) for p in paths]
    seconds = time.perf_counter() - start
    values = sum(len(c) for cols in kept for c in cols.values())
    print(f"script read {len(paths)} files: {seconds:.3f} s, {values} values")


if __name__ == "__main__":
    main()
