#!/usr/bin/env python3
"""Writes a stand-in for velumor.exe: the headers of a 32-bit x86 Windows GUI program and no
sections, which is all velumor-make looks at. usage: write_test_stub.py PATH [SUBSYSTEM [MACHINE]]"""
import struct
import sys

path = sys.argv[1]
subsystem = int(sys.argv[2]) if len(sys.argv) > 2 else 2  # 2: Windows GUI
machine = int(sys.argv[3], 0) if len(sys.argv) > 3 else 0x14C  # i386

dos = bytearray(64)
dos[0:2] = b"MZ"
struct.pack_into("<I", dos, 0x3C, 64)
coff = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, 224, 0x0102)
optional = bytearray(224)
struct.pack_into("<H", optional, 0, 0x10B)   # PE32
struct.pack_into("<I", optional, 28, 0x400000)  # image base
struct.pack_into("<II", optional, 32, 0x1000, 0x200)  # section and file alignment
struct.pack_into("<I", optional, 60, 0x200)  # size of headers
struct.pack_into("<H", optional, 68, subsystem)
struct.pack_into("<I", optional, 92, 16)  # data directories
image = bytes(dos) + b"PE\0\0" + coff + bytes(optional)
image += b"\0" * (512 - len(image))
with open(path, "wb") as f:
    f.write(image)
