#!/usr/bin/env python3
"""Regenerates the zip fixtures made by an independent writer (Python's zipfile)."""
import zipfile

with zipfile.ZipFile("python_mixed.zip", "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt"), b"stored content\n", compress_type=zipfile.ZIP_STORED)
    z.writestr("deflated.txt", b"deflate " * 200, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("bzip2.txt", b"bzip2 " * 200, compress_type=zipfile.ZIP_BZIP2)
    z.writestr("dir/", b"")
    info = zipfile.ZipInfo("dir/run.sh")
    info.external_attr = 0o100755 << 16
    info.create_system = 3
    z.writestr(info, b"#!/bin/sh\necho hi\n", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("日本語.txt", b"utf8 name\n")

with zipfile.ZipFile("python_zip64.zip", "w", allowZip64=True) as z:
    with z.open("big.bin", "w", force_zip64=True) as f:
        f.write(b"z" * 5000)
    z.writestr("small.txt", b"after zip64\n", compress_type=zipfile.ZIP_DEFLATED)
