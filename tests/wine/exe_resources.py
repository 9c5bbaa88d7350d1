#!/usr/bin/env python3
"""The resources of a PE file, read by walking its resource directory (standard library only).

usage:
  exe_resources.py locate EXE TYPE ID     file offset and size of resource TYPE/ID, one line
  exe_resources.py extract EXE TYPE ID    its bytes to standard output
  exe_resources.py check EXE VERSION LEVEL
      velumor.exe's application manifest (type 24, id 1) and version information (type 16,
      id 1): the manifest parses as XML, names the assembly with the project VERSION, asks
      for execution level LEVEL without UI access, declares Windows Vista to 10 and holds no
      dependency (no Common Controls 6) and no DPI setting; the version information holds
      VERSION and the product's texts in a string table that its Translation entry names.
      One line per check ("ok   NAME" or "FAIL NAME" with what was found); exit code 1 when
      any check fails, 2 when the file cannot be read as a PE file.
  exe_resources.py version EXE            the version information: "file numbers N.N.N.N",
      "product numbers N.N.N.N", then KEY=TEXT for every text of the string table (UTF-8)
  exe_resources.py icon EXE OUT.ico       the icon group PATCHICON and its images written back
      as an .ico file (images in the group's order, each right after the directory and the
      one before it, as icon editors write them)

A patch made by velumor-make is the stub with a container appended after its last section:
its resources are read the same way.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24

# compatibility/application/supportedOS identifiers, by the Windows version they stand for.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class PeError(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise PeError("truncated at offset %d" % offset)
    return struct.unpack_from(fmt, data, offset)


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        (pe,) = unpack("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, optional_size = unpack("<2xH12xH2x", data, pe + 4)
        optional = pe + 24
        (magic,) = unpack("<H", data, optional)
        if magic == 0x10B:
            directories = optional + 96
            (count,) = unpack("<I", data, optional + 92)
        elif magic == 0x20B:
            directories = optional + 112
            (count,) = unpack("<I", data, optional + 108)
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        self.sections = []
        for k in range(sections):
            size, rva, raw_size, raw = unpack("<8xIIII", data, optional + optional_size + 40 * k)
            self.sections.append((rva, max(size, raw_size), raw, raw_size))
        self.resource_rva = 0
        if count > 2:
            self.resource_rva, _ = unpack("<II", data, directories + 8 * 2)

    def offset(self, rva, length=0):
        """File offset of `length` bytes at `rva`, all of them inside one section's raw data."""
        for start, size, raw, raw_size in self.sections:
            if start <= rva and rva + length <= start + min(size, raw_size):
                return raw + rva - start
        raise PeError("RVA 0x%x (%d bytes) is in no section's file data" % (rva, length))

    def resources(self):
        """{(type, name): [(language, file offset, size), ...]}; names are ints or strings."""
        found = {}
        if self.resource_rva == 0:
            return found
        base = self.offset(self.resource_rva, 16)

        def entries(directory):
            named, ids = unpack("<12xHH", self.data, base + directory)
            for k in range(named + ids):
                name, target = unpack("<II", self.data, base + directory + 16 + 8 * k)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    (length,) = unpack("<H", self.data, at)
                    name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        for rtype, level1 in entries(0):
            if not level1 & 0x80000000:
                raise PeError("resource type %r is no directory" % (rtype,))
            for name, level2 in entries(level1 & 0x7FFFFFFF):
                if not level2 & 0x80000000:
                    raise PeError("resource %r/%r is no directory" % (rtype, name))
                for language, leaf in entries(level2 & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        raise PeError("resource %r/%r/%r is a directory" % (rtype, name, language))
                    rva, size = unpack("<II", self.data, base + leaf)
                    found.setdefault((rtype, name), []).append((language, self.offset(rva, size), size))
        return found


def version_node(data, at):
    """One node of the version information: (key, type, value bytes, children, end)."""
    length, value_length, kind = unpack("<HHH", data, at)
    end = at + length
    if length < 6 or end > len(data):
        raise PeError("version node at %d has a bad length %d" % (at, length))
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise PeError("version node at %d has an unterminated key" % at)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = version_node(data, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, kind, value, children, end


def read_version(data):
    """(fixed file version, fixed product version, {table key: {name: text}}, translations)."""
    key, _, fixed, children, _ = version_node(data, 0)
    if key != "VS_VERSION_INFO":
        raise PeError("version information starts with %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = unpack("<6I", fixed, 0)
    if signature != 0xFEEF04BD:
        raise PeError("no fixed file information")

    def numbers(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    tables, translations = {}, []
    for name, _, _, blocks, _ in children:
        if name == "StringFileInfo":
            for table, _, _, strings, _ in blocks:
                tables[table] = {
                    s[0]: s[2].decode("utf-16-le").rstrip("\0") for s in strings
                }
        elif name == "VarFileInfo":
            for var, _, value, _, _ in blocks:
                if var == "Translation":
                    translations += [unpack("<HH", value, k) for k in range(0, len(value), 4)]
    return numbers(file_ms, file_ls), numbers(product_ms, product_ls), tables, translations


FAILURES = 0


def check(name, got, want):
    global FAILURES
    if got == want:
        print("ok   " + name)
    else:
        print("FAIL " + name)
        print("     got:  %r" % (got,))
        print("     want: %r" % (want,))
        FAILURES += 1


def resource(pe, rtype, rid):
    entries = pe.resources().get((rtype, rid), [])
    if len(entries) != 1:
        return None
    _, at, size = entries[0]
    return pe.data[at:at + size]


def local(tag):
    return tag.rsplit("}", 1)[-1]


def check_manifest(pe, four_part, level):
    check("one manifest, resource 24/1", len(pe.resources().get((RT_MANIFEST, 1), [])), 1)
    others = sorted(k[1] for k in pe.resources() if k[0] == RT_MANIFEST and k[1] != 1)
    check("no other manifest resource", others, [])
    text = resource(pe, RT_MANIFEST, 1)
    if text is None:
        return
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        check("manifest parses as XML", str(e), "well formed")
        return
    check("manifest parses as XML", "well formed", "well formed")
    check("root element", root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
    identity = root.find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    attributes = {} if identity is None else identity.attrib
    check("assemblyIdentity type", attributes.get("type"), "win32")
    check("assemblyIdentity version", attributes.get("version"), four_part)
    check("assemblyIdentity processorArchitecture", attributes.get("processorArchitecture"), "x86")
    check("assemblyIdentity has a name", bool(attributes.get("name")), True)
    levels = root.findall("{urn:schemas-microsoft-com:asm.v3}trustInfo/"
                          "{urn:schemas-microsoft-com:asm.v3}security/"
                          "{urn:schemas-microsoft-com:asm.v3}requestedPrivileges/"
                          "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    check("one requestedExecutionLevel under trustInfo/security/requestedPrivileges",
          len(levels), 1)
    check("every requestedExecutionLevel is that one",
          len(root.findall(".//{*}requestedExecutionLevel")), 1)
    if levels:
        check("execution level", levels[0].get("level"), level)
        check("uiAccess", levels[0].get("uiAccess"), "false")
    ids = [os.get("Id", "").lower() for os in
           root.findall("{urn:schemas-microsoft-com:compatibility.v1}compatibility/"
                        "{urn:schemas-microsoft-com:compatibility.v1}application/"
                        "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
    check("supportedOS: Windows Vista, 7, 8, 8.1 and 10", sorted(ids), sorted(SUPPORTED_OS))
    # The window keeps the classic controls' look: no Common Controls 6 (nor any other
    # dependency), and the system scales it as it always did.
    check("no dependency", [local(e.tag) for e in root.iter() if local(e.tag) in
                            ("dependency", "dependentAssembly")], [])
    check("no Common Controls", b"Common-Controls" in text, False)
    check("no DPI setting", [local(e.tag) for e in root.iter()
                             if local(e.tag) in ("dpiAware", "dpiAwareness")], [])


def check_version(pe, version, four_part):
    check("one version information, resource 16/1", len(pe.resources().get((RT_VERSION, 1), [])), 1)
    data = resource(pe, RT_VERSION, 1)
    if data is None:
        return
    file_version, product_version, tables, translations = read_version(data)
    check("fixed file version", file_version, four_part)
    check("fixed product version", product_version, four_part)
    check("one string table", len(tables), 1)
    if len(tables) != 1:
        return
    (table, strings), = tables.items()
    check("Translation names the string table",
          ["%04x%04x" % t for t in translations], [table.lower()])
    for name, want in (("FileVersion", version), ("ProductVersion", version),
                       ("CompanyName", "Velumor"), ("ProductName", "Velumor"),
                       ("OriginalFilename", "velumor.exe")):
        check(name, strings.get(name), want)
    for name in ("FileDescription", "LegalCopyright"):
        check(name + " is set", bool(strings.get(name)), True)
    check("plain ASCII texts", all(s.isascii() for s in strings.values()), True)


RT_ICON = 3
RT_GROUP_ICON = 14


def print_version(pe):
    data = resource(pe, RT_VERSION, 1)
    if data is None:
        raise PeError("no single version information 16/1")
    file_version, product_version, tables, _ = read_version(data)
    print("file numbers " + file_version)
    print("product numbers " + product_version)
    for strings in tables.values():
        for key, text in strings.items():
            print("%s=%s" % (key, text))


def write_icon(pe, out):
    group = resource(pe, RT_GROUP_ICON, "PATCHICON")
    if group is None:
        raise PeError("no single icon group PATCHICON")
    _, kind, count = unpack("<HHH", group, 0)
    images, directory = [], struct.pack("<HHH", 0, kind, count)
    at = 6 + 16 * count
    for k in range(count):
        w, h, colours, reserved, planes, bits, size, rid = unpack("<BBBBHHIH", group, 6 + 14 * k)
        image = resource(pe, RT_ICON, rid)
        if image is None or len(image) != size:
            raise PeError("icon image %d of the group is missing or of another size" % rid)
        directory += struct.pack("<BBBBHHII", w, h, colours, reserved, planes, bits, size, at)
        images.append(image)
        at += size
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("locate", "extract", "check", "version", "icon") or \
            len(argv) != {"version": 3, "icon": 4}.get(argv[1], 5):
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(argv[2], "rb") as f:
            pe = PeFile(f.read())
        if argv[1] == "version":
            print_version(pe)
            return 0
        if argv[1] == "icon":
            write_icon(pe, argv[3])
            return 0
        if argv[1] == "check":
            version, level = argv[3], argv[4]
            parts = (version.split(".") + ["0"] * 4)[:4]
            four_part = ".".join(parts)
            check_manifest(pe, four_part, level)
            check_version(pe, version, four_part)
            return 1 if FAILURES else 0
        entries = pe.resources().get((int(argv[3]), int(argv[4])), [])
    except (OSError, PeError, ValueError) as e:
        sys.stderr.write("exe_resources.py: %s: %s\n" % (argv[2], e))
        return 2
    if len(entries) != 1:
        sys.stderr.write("exe_resources.py: %s: %d resources %s/%s\n"
                         % (argv[2], len(entries), argv[3], argv[4]))
        return 1
    _, at, size = entries[0]
    if argv[1] == "locate":
        print(at, size)
    else:
        sys.stdout.buffer.write(pe.data[at:at + size])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
