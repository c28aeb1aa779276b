#!/usr/bin/env python3
"""Reads a minidump back: its header, its stream directory and the streams a crash report
needs. Exits 1 with the reason when the file is not a whole, readable minidump.
    read_minidump.py FILE [EXCEPTION_CODE]"""
import struct
import sys

THREAD_LIST, MODULE_LIST, EXCEPTION, SYSTEM_INFO = 3, 4, 6, 7


def fail(reason):
    print(f"read_minidump: {reason}", file=sys.stderr)
    sys.exit(1)


def main():
    path = sys.argv[1]
    expected_code = int(sys.argv[2], 0) if len(sys.argv) > 2 else None
    data = open(path, "rb").read()
    if len(data) < 32:
        fail(f"{path}: {len(data)} bytes, shorter than a header")
    signature, version, count, directory = struct.unpack_from("<4sIII", data, 0)
    if signature != b"MDMP":
        fail(f"{path}: signature {signature!r}, not MDMP")
    if version & 0xFFFF != 0xA793:
        fail(f"{path}: version {version:#x}")
    if directory + 12 * count > len(data):
        fail(f"{path}: the directory of {count} streams runs past the file")
    streams = {}
    for i in range(count):
        kind, size, rva = struct.unpack_from("<III", data, directory + 12 * i)
        if kind == 0:
            continue
        if rva + size > len(data):
            fail(f"{path}: stream {kind} runs past the file")
        streams[kind] = (rva, size)
    for kind, name in ((THREAD_LIST, "thread list"), (MODULE_LIST, "module list"),
                       (SYSTEM_INFO, "system info")):
        if kind not in streams:
            fail(f"{path}: no {name} stream")
    rva, _ = streams[THREAD_LIST]
    threads = struct.unpack_from("<I", data, rva)[0]
    rva, _ = streams[MODULE_LIST]
    modules = struct.unpack_from("<I", data, rva)[0]
    if threads < 1 or modules < 1:
        fail(f"{path}: {threads} threads, {modules} modules")
    summary = f"{path}: MDMP, {count} streams, {threads} threads, {modules} modules"
    if expected_code is not None:
        if EXCEPTION not in streams:
            fail(f"{path}: no exception stream")
        rva, _ = streams[EXCEPTION]
        # MINIDUMP_EXCEPTION_STREAM: ThreadId, alignment, then the record's ExceptionCode.
        code = struct.unpack_from("<I", data, rva + 8)[0]
        if code != expected_code:
            fail(f"{path}: exception code {code:#x}, not {expected_code:#x}")
        summary += f", exception {code:#x}"
    print(summary)


main()
