#!/usr/bin/python3
"""Reads the Windows executable's resources back: the icon group (PNG images at every size the
shell asks for), the version block, the manifest, and imports that a clean Windows has."""
import io
import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
WANTED_SIZES = {16, 24, 32, 48, 64, 256}
SYSTEM_DLLS = {"advapi32.dll", "crypt32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll",
               "shlwapi.dll", "user32.dll", "winhttp.dll", "gdi32.dll", "bcrypt.dll"}


def resources(pe, kind):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            for item in entry.directory.entries:
                for lang in item.directory.entries:
                    data = lang.data.struct
                    yield item.id, pe.get_data(data.OffsetToData, data.Size)


def main(path, product, version):
    pe = pefile.PE(path)
    problems = []

    icons = dict(resources(pe, RT_ICON))
    groups = dict(resources(pe, RT_GROUP_ICON))
    if 1 not in groups:
        problems.append("no icon group 1")
    else:
        group = groups[1]
        _, _, count = struct.unpack_from("<HHH", group)
        sizes = set()
        for i in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            size = width or 256
            if (height or 256) != size:
                problems.append(f"icon {icon_id} is not square")
            image = icons.get(icon_id, b"")
            if not image.startswith(b"\x89PNG\r\n\x1a\n"):
                problems.append(f"icon {icon_id} ({size} px) is not a PNG image")
            else:
                png_width, png_height = struct.unpack_from(">II", image, 16)
                bit_depth = image[24]
                if (png_width, png_height) != (size, size) or bit_depth != 8:
                    problems.append(f"icon {icon_id}: {png_width}x{png_height} at {bit_depth} bits, want {size}x{size} at 8")
            sizes.add(size)
        if sizes != WANTED_SIZES:
            problems.append(f"icon sizes {sorted(sizes)}, want {sorted(WANTED_SIZES)}")

    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key in ("FileDescription", "ProductName"):
        if strings.get(key) != product:
            problems.append(f"{key} is {strings.get(key)!r}, want {product!r}")
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            problems.append(f"{key} is {strings.get(key)!r}, want {version!r}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16]
    if ".".join(map(str, numbers)) != version:
        problems.append(f"fixed file version {numbers}, want {version}")

    manifests = dict(resources(pe, RT_MANIFEST))
    manifest = manifests.get(1, b"").decode("utf-8", "replace")
    for needle in ("Microsoft.Windows.Common-Controls", 'version="6.0.0.0"', "PerMonitorV2", "asInvoker"):
        if needle not in manifest:
            problems.append(f"manifest lacks {needle}")

    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        problems.append("not a GUI program")
    imports = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    if imports - SYSTEM_DLLS:
        problems.append(f"needs DLLs a clean Windows lacks: {sorted(imports - SYSTEM_DLLS)}")

    for problem in problems:
        print(problem)
    print("resources:", "ok" if not problems else f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
