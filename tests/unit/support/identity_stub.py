#!/usr/bin/env python3
"""Test files for the maker's version information and icon, written with the standard library.

usage:
  identity_stub.py stub OUT.exe     a small 32-bit Windows GUI program laid out as the linker lays
      out velumor.exe: .text, then .rsrc (an icon group PATCHICON with one 32 by 32 image,
      version information with the product's eight texts, an application manifest), then the
      base relocations in .reloc; with a PE checksum
  identity_stub.py icon OUT.ico IMAGE...  an .ico file; IMAGE is WIDTHxHEIGHT:KIND with KIND
      bmp4, bmp32 or png (images in that order, each right after the one before)
  identity_stub.py checksum FILE    "ok" when the PE checksum of the program part of FILE (up to
      its last section's end) is right, else the two values
"""
import struct
import sys
import zlib


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + bytes(-len(data) % 4)


def version_node(key, value, children=(), text=False):
    head = struct.pack("<HHH", 0, len(value) // 2 if text else len(value), 1 if text else 0)
    body = pad4(head + utf16z(key)) + value
    for child in children:
        body = pad4(body) + child
    return struct.pack("<H", len(body)) + body[2:]


def version_info():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10000, 0, 0x10000, 0, 0x3F, 0, 4, 1, 0, 0, 0)
    texts = [("CompanyName", "Velumor"), ("FileDescription", "Velumor self-applying patch"),
             ("FileVersion", "1.0.0"), ("InternalName", "velumor"),
             ("LegalCopyright", "Copyright (C) 2026 Velumor"), ("OriginalFilename", "velumor.exe"),
             ("ProductName", "Velumor"), ("ProductVersion", "1.0.0")]
    strings = [version_node(k, utf16z(v), text=True) for k, v in texts]
    table = version_node("040904B0", b"", strings, text=True)
    translation = version_node("Translation", struct.pack("<HH", 0x409, 1200))
    return version_node("VS_VERSION_INFO", fixed, [
        version_node("StringFileInfo", b"", [table], text=True),
        version_node("VarFileInfo", b"", [translation], text=True)])


def bitmap(w, h, bits):
    colours = 1 << bits if bits <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, colours, 0)
    palette = b"".join(struct.pack("<BBBB", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0)
                       for i in range(colours))
    row = (w * bits + 31) // 32 * 4
    pixels = bytes((x * 7 + y * 3) & 255 for y in range(h) for x in range(row))
    mask = bytes((w + 31) // 32 * 4 * h)
    return header + palette + pixels + mask


def png(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x ^ y) & 255 for x in range(4 * w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_file(descriptions):
    images = []
    for description in descriptions:
        size, kind = description.split(":")
        w, h = (int(v) for v in size.split("x"))
        if kind == "png":
            images.append((w, h, 0, 32, png(w, h)))
        else:
            bits = int(kind[3:])
            images.append((w, h, 16 if bits == 4 else 0, bits, bitmap(w, h, bits)))
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for w, h, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", w & 255, h & 255, colours, 0, 1, bits, len(data), at)
        at += len(data)
    return out + b"".join(image[4] for image in images)


def resource_section(rva, resources):
    """resources: [(type, name, bytes)], language 0x409; names are ints or strings."""
    types = {}
    for rtype, name, data in resources:
        types.setdefault(rtype, []).append((name, data))
    order = lambda key: (0, key.upper()) if isinstance(key, str) else (1, key)
    sorted_types = sorted(types, key=order)
    directories = 16 + 8 * len(types) + sum(16 + 8 * len(types[t]) + 16 + 8 * len(types[t]) for t in types)
    names, name_at = b"", {}
    for t in sorted_types:
        for key in [t] + [n for n, _ in types[t]]:
            if isinstance(key, str) and key not in name_at:
                name_at[key] = directories + len(names)
                names += struct.pack("<H", len(key)) + key.encode("utf-16-le")
    names = names + bytes(-len(names) % 8)
    entries_at = directories + len(names)
    data_at = entries_at + 16 * len(resources)
    field = lambda key: 0x80000000 | name_at[key] if isinstance(key, str) else key

    def header(keys):
        named = sum(isinstance(k, str) for k in keys)
        return struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(keys) - named)

    root = header(sorted_types)
    level2, level3, entries, data = b"", b"", b"", b""
    next_at = 16 + 8 * len(types)
    second = [(t, sorted(types[t], key=lambda item: order(item[0]))) for t in sorted_types]
    for t, items in second:
        root += struct.pack("<II", field(t), 0x80000000 | next_at)
        next_at += 16 + 8 * len(items)
    for t, items in second:
        level2 += header([n for n, _ in items])
        for name, _ in items:
            level2 += struct.pack("<II", field(name), 0x80000000 | next_at)
            next_at += 16 + 8
    for t, items in second:
        for name, blob in items:
            level3 += header([0x409]) + struct.pack("<II", 0x409, entries_at + len(entries))
            entries += struct.pack("<IIII", rva + data_at + len(data), len(blob), 0, 0)
            data += blob + bytes(-len(blob) % 8)
    return root + level2 + level3 + names + entries + data


MANIFEST = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
            b'  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>\n'
            b'    <requestedExecutionLevel level="asInvoker"            uiAccess="false"/>\n'
            b'  </requestedPrivileges></security></trustInfo>\n</assembly>\n')


def checksum(data):
    at = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    total = 0
    for i in range(0, len(data), 2):
        if at <= i < at + 4:
            continue
        total += data[i] | (data[i + 1] << 8 if i + 1 < len(data) else 0)
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data)


def align(value, to):
    return (value + to - 1) // to * to


def stub():
    icon = bitmap(32, 32, 4)
    group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 32, 32, 16, 0, 1, 4, len(icon), 1)
    rsrc = resource_section(0x2000, [(3, 1, icon), (14, "PATCHICON", group), (16, 1, version_info()),
                                     (24, 1, MANIFEST)])
    reloc = struct.pack("<IIHH", 0x1000, 12, 0x3010, 0)
    text = bytes((i * 7 + 3) & 255 for i in range(0x200))
    sections = [(b".text", 0x1000, text, 0x60000020), (b".rsrc", 0x2000, rsrc, 0x40000040)]
    sections.append((b".reloc", 0x2000 + align(len(rsrc), 0x1000), reloc, 0x42000040))
    f = bytearray(0x400)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x40)
    f[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", f, 0x44, 0x14C, len(sections), 0, 0, 0, 224, 0x102)
    opt = 0x58
    image_size = sections[-1][1] + align(len(reloc), 0x1000)
    struct.pack_into("<HBBIII", f, opt, 0x10B, 2, 30, 0x200, 0, 0)
    struct.pack_into("<IIII", f, opt + 16, 0x1000, 0x1000, 0x2000, 0x400000)
    struct.pack_into("<IIHHHHHHIIII", f, opt + 32, 0x1000, 0x200, 4, 0, 0, 0, 4, 0, 0, image_size, 0x400, 0)
    struct.pack_into("<HH", f, opt + 68, 2, 0x140)  # a Windows GUI program
    struct.pack_into("<IIIIII", f, opt + 72, 0x200000, 0x1000, 0x100000, 0x1000, 0, 16)
    struct.pack_into("<II", f, opt + 96 + 8 * 2, 0x2000, len(rsrc))
    struct.pack_into("<II", f, opt + 96 + 8 * 5, sections[2][1], len(reloc))
    raw = 0x400
    for k, (name, rva, data, flags) in enumerate(sections):
        struct.pack_into("<8sIIIIIIHHI", f, opt + 224 + 40 * k, name, len(data), rva,
                         align(len(data), 0x200), raw, 0, 0, 0, 0, flags)
        raw += align(len(data), 0x200)
    for name, rva, data, flags in sections:
        f += data + bytes(-len(data) % 0x200)
    struct.pack_into("<I", f, opt + 64, checksum(bytes(f)))
    return bytes(f)


def main(argv):
    if len(argv) >= 3 and argv[1] == "stub":
        open(argv[2], "wb").write(stub())
    elif len(argv) >= 4 and argv[1] == "icon":
        open(argv[2], "wb").write(icon_file(argv[3:]))
    elif len(argv) == 3 and argv[1] == "checksum":
        data = open(argv[2], "rb").read()
        at = struct.unpack_from("<I", data, 0x3C)[0]
        count, optional_size = struct.unpack_from("<H", data, at + 6)[0], struct.unpack_from("<H", data, at + 20)[0]
        end = max(sum(struct.unpack_from("<II", data, at + 24 + optional_size + 40 * k + 16))
                  for k in range(count))
        program = data[:end]
        want = struct.unpack_from("<I", program, at + 24 + 64)[0]
        got = checksum(program)
        print("ok" if want == got else "stored %08X, computed %08X" % (want, got))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
