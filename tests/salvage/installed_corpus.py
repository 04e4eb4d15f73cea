#!/usr/bin/env python3
"""Makes a corpus of CHK files from real files that Debian packages install on this machine.

    installed_corpus.py OUT_DIR [--seed N] [--size BYTES] [-v]

The files come from a fixed list of paths in packages that scripts/setup installs (documentation
pages and pictures, compound files, the MinGW and Wine runtime libraries and programs, the
standard library test data of Python). A file that is missing here is left out with a note on
standard error; fewer than MIN_FOUND files of the table's types is an error, so that a broken
selection cannot pass for a corpus. The files found are written to a FAT32 image the way
make_corpus.py writes its own (some fragmented, some chains cut in two, some run into the next
file's chain, a cut tail moved below its head, tails freed, the root directory's entries lost),
and `fsck.fat` saves the lost chains as CHK files.

With --size (bytes; K, M or G may follow), more installed files are taken after the fixed list
until the originals add up to that size: files of the table's types from the folders of MORE,
one from each folder in turn, each folder's files in sorted order, so that the same installed
files give the same selection. A file already taken, one larger than MORE_LARGEST and one that does
not begin with its type's signature are passed over.

OUT_DIR gets originals/, chk/ and manifest.json as make_corpus.py writes them; every original's
entry also names its source path and package, and says with "recognized" whether its first bytes
are a signature of the program's table. The same seed and the same installed files give the same
bytes.
"""

import argparse
import glob
import hashlib
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_corpus  # noqa: E402
import make_corpus  # noqa: E402
from make_corpus import Planned, ToolError, clusters  # noqa: E402

# Fewer files of the table's types than this means the selection is broken (or the packages of
# scripts/setup are not installed); the MinGW runtime, the documentation and Python's test data
# alone give about 45.
MIN_FOUND = 36

PY = "/usr/lib/python3.*/test/"
MINGW = "/usr/lib/gcc/x86_64-w64-mingw32/*-%s/"
WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/"
SHARED_MIME = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.html/"

# (package, path: the first match of a glob in sorted order, type in the corpus). The type is the
# table's type where the file begins with its signature; files that begin with none (a JPEG
# without a JFIF segment, lower-case <html>, AIFF, Sun audio) go on the disk too, as the
# neighbours and would-be rests that real CHK files have.
SOURCES = [
    ("fontconfig", "/usr/share/doc/fontconfig/fontconfig-user.html", "HTM"),
    ("gcc-*-base", "/usr/share/doc/gcc-*-base/NEWS.html", "HTM"),
    ("ninja-build", "/usr/share/doc/ninja-build/manual.html", "HTM"),
    ("shared-mime-info", SHARED_MIME + "index.html", "HTM"),  # DocBook: </HTML, line end, >
    ("shared-mime-info", SHARED_MIME + "x34.html", "HTM"),
    ("shared-mime-info", SHARED_MIME + "x497.html", "HTM"),
    ("shared-mime-info", SHARED_MIME + "b518.html", "HTM"),
    ("zlib1g-dev", "/usr/share/doc/zlib1g-dev/examples/zlib_how.html", "HTM"),
    ("shared-mime-info", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", "PDF"),
    ("cmake-data", "/usr/share/cmake-*/Templates/CMakeVSMacros1.vsmacros", "DOC"),
    ("cmake-data", "/usr/share/cmake-*/Templates/CMakeVSMacros2.vsmacros", "DOC"),
    ("cmake-data", "/usr/share/doc/cmake-data/CMakeLogo.gif", "GIF"),
    ("qt6-base-dev", "/usr/share/qt6/doc/global/template/images/spinner.gif", "GIF"),
    ("qt6-base-dev", "/usr/share/qt6/doc/global/template/images/Qt-footer-bg.jpg", "JPG"),
    ("qt6-base-dev", "/usr/share/qt6/doc/global/template/images/Qt-header-bg.jpg", "JPG"),
    ("gcc-mingw-w64-x86-64-posix-runtime", MINGW % "posix" + "libssp-0.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-posix-runtime", MINGW % "posix" + "libatomic-1.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-posix-runtime", MINGW % "posix" + "libgcc_s_seh-1.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-posix-runtime", MINGW % "posix" + "libobjc-4.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-posix-runtime", MINGW % "posix" + "libquadmath-0.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-win32-runtime", MINGW % "win32" + "libssp-0.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-win32-runtime", MINGW % "win32" + "libatomic-1.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-win32-runtime", MINGW % "win32" + "libgcc_s_seh-1.dll", "DLL"),
    ("gcc-mingw-w64-x86-64-win32-runtime", MINGW % "win32" + "libobjc-4.dll", "DLL"),
    ("mingw-w64-x86-64-dev", "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll", "DLL"),
    ("libz-mingw-w64", "/usr/x86_64-w64-mingw32/lib/zlib1.dll", "DLL"),
    ("libpython3.*-testsuite", PY + "audiodata/pluck-pcm8.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "audiodata/pluck-pcm16.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "audiodata/pluck-pcm24.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "audiodata/pluck-pcm32.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "sndhdrdata/sndhdr.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "imghdrdata/python.bmp", "BMP"),
    ("libpython3.*-testsuite", PY + "imghdrdata/python.tiff", "TIF"),
    ("libpython3.*-testsuite", PY + "imghdrdata/python.gif", "GIF"),
    ("libpython3.*-testsuite", PY + "imghdrdata/python.jpg", "JPG"),
    ("libpython3.*-testsuite", PY + "test_importlib/data/example-21.12-py3-none-any.whl", "ZIP"),
    ("libpython3.*-testsuite", PY + "test_importlib/data/example2-1.0.0-py3-none-any.whl", "ZIP"),
    ("libpython3.*-testsuite", PY + "test_importlib/data/example-21.12-py3.6.egg", "ZIP"),
    ("libpython3.*-testsuite", PY + "test_importlib/namespace_pkgs/nested_portion1.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "test_importlib/zipdata01/ziptestdata.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "test_importlib/zipdata02/ziptestdata.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "zip_cp437_header.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "zipdir.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "imghdrdata/python-raw.jpg", "JPG"),  # FF D8 FF DB
    ("libpython3.*-testsuite", PY + "imghdrdata/python.png", "PNG"),
    ("libpython3.*-testsuite", PY + "sgml_input.html", "HTML"),  # lower-case <html>
    ("libpython3.*-testsuite", PY + "test_difflib_expect.html", "HTML"),  # a line end first
    ("libpython3.*-testsuite", PY + "Sine-1000Hz-300ms.aif", "AIF"),
    ("libpython3.*-testsuite", PY + "audiodata/pluck-pcm16.aiff", "AIF"),
    ("libpython3.*-testsuite", PY + "audiotest.au", "AU"),
    ("libpython3.*-testsuite", PY + "cfgparser.2", "TXT"),
    # Wine, which scripts/build-windows has scripts/setup install: programs, libraries and
    # controls as the Wine build makes them (symbol tables after the sections).
    ("libwine", WINE + "notepad.exe", "EXE"),
    ("libwine", WINE + "xcopy.exe", "EXE"),
    ("libwine", WINE + "regsvr32.exe", "EXE"),
    ("libwine", WINE + "attrib.exe", "EXE"),
    ("libwine", WINE + "find.exe", "EXE"),
    ("libwine", WINE + "netstat.exe", "EXE"),
    ("libwine", WINE + "taskkill.exe", "EXE"),
    ("libwine", WINE + "winver.exe", "EXE"),
    ("libwine", WINE + "whoami.exe", "EXE"),
    ("libwine", WINE + "uninstaller.exe", "EXE"),
    ("libwine", WINE + "aspnet_regiis.exe", "EXE"),
    ("libwine", WINE + "icacls.exe", "EXE"),
    ("libwine", WINE + "sc.exe", "EXE"),
    ("libwine", WINE + "shutdown.exe", "EXE"),
    ("libwine", WINE + "cabinet.dll", "DLL"),
    ("libwine", WINE + "connect.dll", "DLL"),
    ("libwine", WINE + "difxapi.dll", "DLL"),
    ("libwine", WINE + "dpnlobby.dll", "DLL"),
    ("libwine", WINE + "hid.dll", "DLL"),
    ("libwine", WINE + "ktmw32.dll", "DLL"),
    ("libwine", WINE + "mswsock.dll", "DLL"),
    ("libwine", WINE + "resutils.dll", "DLL"),
    ("libwine", WINE + "scarddlg.dll", "DLL"),
    ("libwine", WINE + "srclient.dll", "DLL"),
    ("libwine", WINE + "vcruntime140.dll", "DLL"),
    ("libwine", WINE + "wing32.dll", "DLL"),
    ("libwine", WINE + "wmasf.dll", "DLL"),
    ("libwine", WINE + "wsdapi.dll", "DLL"),
    ("libwine", WINE + "xinput1_4.dll", "DLL"),
    ("libwine", WINE + "d3dx10_39.dll", "DLL"),
    ("libwine", WINE + "msisip.dll", "DLL"),
    ("libwine", WINE + "msvcm80.dll", "DLL"),
    ("libwine", WINE + "pstorec.dll", "DLL"),
    ("libwine", WINE + "wer.dll", "DLL"),
    ("libwine", WINE + "x3daudio1_5.dll", "DLL"),
    ("libwine", WINE + "msisys.ocx", "OCX"),
    ("libwine", WINE + "wshom.ocx", "OCX"),
    ("libwine", WINE + "hhctrl.ocx", "OCX"),
    ("libwine", WINE + "msscript.ocx", "OCX"),
]


# Where --size finds its further files: (package, glob, type), the glob recursive.
MORE = [
    ("libwine", WINE + "*.dll", "DLL"),
    ("libwine", WINE + "*.exe", "EXE"),
    ("libwine", WINE + "*.ocx", "OCX"),
    ("(documentation)", "/usr/share/doc/**/*.html", "HTM"),
    ("(documentation)", "/usr/share/doc/**/*.pdf", "PDF"),
    ("(shared data)", "/usr/share/**/*.gif", "GIF"),
    ("(shared data)", "/usr/share/**/*.jpg", "JPG"),
    ("libpython3.*-testsuite", PY + "**/*.wav", "WAV"),
    ("libpython3.*-testsuite", PY + "**/*.zip", "ZIP"),
    ("libpython3.*-testsuite", PY + "**/*.whl", "ZIP"),
    ("libpython3.*-testsuite", PY + "**/*.bmp", "BMP"),
    ("libpython3.*-testsuite", PY + "**/*.tiff", "TIF"),
]
MORE_LARGEST = 8 << 20  # a few large programs would make up the size on their own


def parse_size(text):
    """Bytes from "150M", "2G", "4096", ..."""
    found = re.fullmatch(r"(\d+)([KMG]?)", text.strip().upper())
    if not found:
        raise ValueError("not a size: %r" % text)
    return int(found.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[found.group(2)]


def find_more(found, size):
    """Files of MORE added to `found` until the sizes of all add up to `size` (or MORE runs out):
    one from each pattern in turn. Returns the longer list."""
    seen = set()
    total = 0
    for _, path, _ in found:
        with open(path, "rb") as f:
            seen.add(hashlib.sha256(f.read()).digest())
        total += os.path.getsize(path)
    pools = []
    for package, pattern, file_type in MORE:
        paths = sorted(p for p in glob.glob(pattern, recursive=True)
                       if os.path.isfile(p) and not os.path.islink(p)
                       and 0 < os.path.getsize(p) <= MORE_LARGEST)
        pools.append([package, paths, file_type])
    found = list(found)
    while total < size and any(pool[1] for pool in pools):
        for pool in pools:
            package, paths, file_type = pool
            while paths and total < size:
                path = paths.pop(0)
                with open(path, "rb") as f:
                    data = f.read()
                digest = hashlib.sha256(data).digest()
                if digest in seen or not recognized(data, file_type):
                    continue
                seen.add(digest)
                found.append((package, path, file_type))
                total += len(data)
                break
    return found


def find_sources():
    """The files of SOURCES that are here: (package, path, type) each, and the patterns of those
    that are not. A file that is found twice (the same bytes) is taken once."""
    found, missing, seen = [], [], set()
    for package, pattern, file_type in SOURCES:
        paths = sorted(p for p in glob.glob(pattern) if os.path.isfile(p))
        if not paths:
            missing.append((package, pattern))
            continue
        with open(paths[0], "rb") as f:
            digest = hashlib.sha256(f.read()).digest()
        if digest not in seen:
            seen.add(digest)
            found.append((package, paths[0], file_type))
    return found, missing


def fingerprint(found):
    """What the corpus depends on beyond its generator: the files found, by path, size and time."""
    lines = []
    for _, path, file_type in found:
        st = os.stat(path)
        lines.append("%s %s %d %d" % (file_type, path, st.st_size, st.st_mtime_ns))
    return "\n".join(lines)


def recognized(data, file_type):
    signature = check_corpus.SIGNATURES.get(file_type)
    return signature is not None and data.startswith(signature)


# How the chain of each file found is damaged, in turn: the file's role is ROLES[i % len(ROLES)],
# given up for a plain whole file where the file is too short for it.
ROLES = ["whole", "cut half", "fragment", "join next", "whole", "cut tail 1", "cut half fragment",
         "whole", "cut tail first", "cut lose tail", "whole", "cut half"]
MOVED_TAILS = 2  # SPARE.DAT's 8 clusters, freed below the heads, hold this many 2-cluster tails


def plan_files(found):
    """The Planned originals for the files found, each with its role."""
    plan = []
    moved = 0
    second_of_join = False
    for i, (package, path, file_type) in enumerate(found):
        with open(path, "rb") as f:
            data = f.read()
        n = clusters(len(data))
        role = "whole" if second_of_join else ROLES[i % len(ROLES)]
        second_of_join = False
        name = "%02d-%s.%s" % (i, os.path.splitext(os.path.basename(path))[0], file_type.lower())
        kw = {"subdir": i % 7 == 6}
        if role == "join next" and i + 1 < len(found):
            nxt = found[i + 1]
            kw["join"] = "%02d-%s.%s" % (i + 1, os.path.splitext(os.path.basename(nxt[1]))[0],
                                         nxt[2].lower())
            second_of_join = True
        elif role.startswith("cut") and n >= 3:
            if role == "cut tail first" and moved < MOVED_TAILS:
                kw.update(cut=("tail", 2), tail_first=True)
                moved += 1
            elif role == "cut tail 1":
                kw["cut"] = ("tail", 1)
            else:
                kw["cut"] = ("half",)
            kw["lose_tail"] = role == "cut lose tail"
            kw["fragment"] = role.endswith("fragment") and n >= 4
        elif role == "fragment" and n >= 4:
            kw["fragment"] = True
        kw["subdir"] = kw["subdir"] and not kw.get("fragment")  # holes are made in the root only
        note = "%s from %s" % (file_type, package)
        plan.append(Planned(name, note, lambda data=data: data,
                            described={"source": path, "package": package,
                                       "recognized": recognized(data, file_type)}, **kw))
    return plan


def build(out, seed, verbose, size=0):
    found, missing = find_sources()
    if size:
        found = find_more(found, size)
    for package, pattern in missing:
        print("installed_corpus: left out %s (package %s): not on this machine" %
              (pattern, package), file=sys.stderr)
    usable = 0
    for _, path, file_type in found:
        with open(path, "rb") as f:
            usable += recognized(f.read(16), file_type)
    if usable < MIN_FOUND:
        raise ToolError("only %d files of the table's types found, fewer than %d: is every package "
                        "of scripts/setup installed?" % (usable, MIN_FOUND))
    manifest = make_corpus.make_image_corpus(out, seed, verbose,
                                             lambda work, rng: plan_files(found), fat=32)
    manifest["sources_missing"] = [pattern for _, pattern in missing]
    make_corpus.write_manifest(out, manifest)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", help="folder to write originals/, chk/ and manifest.json into")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", type=parse_size, default=0,
                        help="take more installed files until the originals add up to this size")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    try:
        build(args.out, args.seed, args.verbose, args.size)
    except (ToolError, ValueError) as e:
        print("installed_corpus: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
