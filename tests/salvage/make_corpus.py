#!/usr/bin/env python3
"""Makes a corpus of CHK files the way real ones come about, with a manifest of what is in them.

    make_corpus.py OUT_DIR [--seed N]

Real files of every built-in type are written to a FAT16 image with mtools, some of them across
holes left by deleted files. Then the image is damaged the way a crash damages it: directory entries
are lost while the FAT chains stay, some chains are cut in two, some run into another file's chain,
and one cut-off tail is moved below its head. `fsck.fat -a -f` saves every chain that no entry owns
as FSCKnnnn.REC in the root directory; those come out with mcopy as chk/FILE0000.CHK, ... in the
order of their first cluster, as a disk check numbers lost chains.

OUT_DIR gets originals/, chk/ and manifest.json; check_corpus.py validates them. The same seed and
the same tool versions give the same bytes.
"""

import argparse
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_corpus  # noqa: E402
import formats  # noqa: E402
from fat_image import FREE, FatImage  # noqa: E402

CLUSTER = 2048  # 4 sectors of 512 bytes
EPOCH = 946684800  # 2000-01-01 00:00:00 UTC, for every timestamp a tool writes
ENV = dict(os.environ, TZ="UTC", LC_ALL="C", SOURCE_DATE_EPOCH=str(EPOCH), MTOOLSRC="/dev/null",
           MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

# Debian package of each tool, for the message when one is missing.
TOOLS = {"mkfs.fat": "dosfstools", "fsck.fat": "dosfstools", "mcopy": "mtools", "mmd": "mtools",
         "mdel": "mtools", "zip": "zip", "gcab": "gcab", "sox": "sox", "lame": "lame",
         "gs": "ghostscript", "x86_64-w64-mingw32-gcc": "gcc-mingw-w64-x86-64"}
IMAGEMAGICK = ["convert-im6.q16", "convert-im7.q16", "magick", "convert"]


class ToolError(Exception):
    pass


def run(cmd, cwd=None, stdin=None, ok=(0,)):
    result = subprocess.run(cmd, cwd=cwd, env=ENV, input=stdin, capture_output=True)
    if result.returncode not in ok:
        shown = " ".join(map(str, cmd[:6])) + (" ..." if len(cmd) > 6 else "")
        raise ToolError("%s failed (%d): %s" % (shown, result.returncode,
                                                result.stderr.decode(errors="replace")[-2000:]))
    return result.stdout


def find_tools():
    missing = sorted({pkg for tool, pkg in TOOLS.items() if not shutil.which(tool)})
    convert = next((c for c in IMAGEMAGICK if shutil.which(c)), None)
    if convert is None:
        missing.append("imagemagick")
    if missing:
        raise ToolError("missing tools; install the Debian packages: " + " ".join(missing))
    return convert


def tool_versions(convert):
    def first_line(cmd, pattern=r"\S.*"):
        out = subprocess.run(cmd, env=ENV, capture_output=True).stdout.decode(errors="replace")
        found = re.search(pattern, out)
        return found.group(0).strip() if found else "unknown"

    return {
        "mtools": first_line(["mtools", "--version"]),
        "imagemagick": first_line([convert, "-version"]),
        "ghostscript": first_line(["gs", "--version"]),
        "sox": first_line(["sox", "--version"]),
        "lame": first_line(["lame", "--version"]),
        "gcab": first_line(["gcab", "--version"]),
        "zip": first_line(["zip", "-v"], r"This is Zip [^ ]+"),
        "mingw-gcc": first_line(["x86_64-w64-mingw32-gcc", "-dumpfullversion"]),
    }


def clusters(size):
    return -(-size // CLUSTER)


# ---- Originals -----------------------------------------------------------------------------------


class Makers:
    """Makes the originals, each with the Debian tool that writes its format where there is one,
    else with the writers of formats.py. Each maker returns the file's bytes."""

    def __init__(self, work, rng, convert):
        self.work = work
        self.rng = rng
        self.convert = convert
        self.count = 0

    def _dir(self):
        self.count += 1
        path = os.path.join(self.work, "make%03d" % self.count)
        os.mkdir(path)
        return path

    def _stage(self, folder, files):
        """Writes (name, data) files with a fixed modification time, for the archivers."""
        for name, data in files:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (EPOCH, EPOCH))

    def _image(self, args, out):
        """Runs ImageMagick on `args` (inputs and options) and returns the written file."""
        folder = self._dir()
        run([self.convert] + args + [out], cwd=folder)
        with open(os.path.join(folder, out.split(":")[-1]), "rb") as f:
            return f.read()

    def _seed(self):
        return str(self.rng.randrange(1, 2**31))

    def text(self, lines):
        return "".join(formats.words(self.rng, self.rng.randrange(6, 14)) + "\n"
                       for _ in range(lines)).encode()

    # JPG: ImageMagick writes JFIF, so every one begins FF D8 FF E0.
    def jpeg(self, width, height, quality, progressive=False, noise=0.0):
        args = ["-seed", self._seed(), "-size", "%dx%d" % (width, height), "plasma:fractal"]
        if noise:
            args += ["-attenuate", str(noise), "+noise", "Gaussian"]
        args += ["-quality", str(quality)]
        if progressive:
            args += ["-interlace", "Plane"]
        return self._image(args, "out.jpg")

    def jpeg_exif(self, width, height):
        photo = self.jpeg(width, height, 85)
        thumb = self._image(["-seed", self._seed(), "-size", "160x120", "plasma:", "-strip",
                             "-quality", "70"], "thumb.jpg")
        return formats.jpeg_with_exif_thumbnail(photo, thumb, b"Salvage", b"Corpus Camera 1")

    # GIF
    def gif_chart(self):
        args = ["-size", "300x200", "xc:white", "-fill", "navy"]
        for i in range(8):
            top = self.rng.randrange(20, 180)
            args += ["-draw", "rectangle %d,%d %d,190" % (20 + i * 34, top, 46 + i * 34)]
        args += ["-fill", "black", "-draw", "line 10,190 290,190"]
        return self._image(args, "out.gif")

    def gif_animation(self, frames):
        args = ["-seed", self._seed(), "-delay", "12", "-size", "120x90"]
        args += ["plasma:"] * frames + ["-loop", "0"]
        return self._image(args, "out.gif")

    def gif_icon(self):
        return self._image(["-size", "32x32", "gradient:gold-firebrick"], "out.gif")

    # ZIP: zip -X leaves out the extra fields that hold owner and times.
    def zip(self, files, store=False, comment_to_cluster=False):
        folder = self._dir()
        self._stage(folder, files)
        cmd = ["zip", "-q", "-X", "-D"] + (["-0"] if store else []) + ["out.zip"]
        run(cmd + [n for n, _ in files], cwd=folder)
        path = os.path.join(folder, "out.zip")
        if comment_to_cluster:
            # An archive comment of just the right length makes the file end on a cluster boundary.
            text = formats.words(self.rng, CLUSTER).encode()
            length = -os.path.getsize(path) % CLUSTER or CLUSTER
            while True:
                run(["zip", "-q", "-z", "out.zip"], cwd=folder, stdin=text[:length])
                short = -os.path.getsize(path) % CLUSTER
                if short == 0:
                    break
                length = (length + short) % CLUSTER
        with open(path, "rb") as f:
            return f.read()

    def zip_letters(self):
        return self.zip([("letter%02d.txt" % i, self.text(self.rng.randrange(30, 90)))
                         for i in range(12)])

    def zip_pictures(self):
        return self.zip([("a.jpg", self.jpeg(200, 150, 80)), ("b.jpg", self.jpeg(220, 160, 75)),
                         ("c.gif", self.gif_icon()), ("notes.txt", self.text(40))], store=True)

    def zip_nested(self):
        inner = self.zip([("inner.txt", self.text(60)), ("inner2.txt", self.text(30))])
        return self.zip([("readme.txt", self.text(10)), ("inner.zip", inner),
                         ("data.bin", self.rng.randbytes(6000))], store=True)

    def zip_exact(self):
        return self.zip([("table%d.csv" % i, self.text(70)) for i in range(5)],
                        comment_to_cluster=True)

    def zip_tiny(self):
        return self.zip([("hello.txt", b"hello, lost cluster\n")])

    def zip_backup(self):
        return self.zip([("log%02d.txt" % i, self.text(50)) for i in range(6)] +
                        [("blob.bin", self.rng.randbytes(9000))])

    # CAB
    def cab(self, files, compress):
        folder = self._dir()
        self._stage(folder, files)
        run(["gcab", "-c"] + (["-z"] if compress else []) + ["out.cab"] + [n for n, _ in files],
            cwd=folder)
        with open(os.path.join(folder, "out.cab"), "rb") as f:
            return f.read()

    # EXE, DLL, OCX: the linker's time stamp is left out so builds repeat.
    def pe(self, source, kind, blob_size):
        folder = self._dir()
        blob = self.rng.randbytes(blob_size)
        self._stage(folder, [("main.c", source.encode()), ("blob.bin", blob)])
        flags = {"exe": [], "gui": ["-mwindows"], "dll": ["-shared"]}[kind]
        run(["x86_64-w64-mingw32-gcc", "-O2", "-s", "-Wl,--no-insert-timestamp"] + flags +
            ["-o", "out.bin", "main.c"], cwd=folder)
        with open(os.path.join(folder, "out.bin"), "rb") as f:
            return f.read()

    # BMP, TIF
    def bmp(self, width, height, variant, colors=0):
        args = ["-seed", self._seed(), "-size", "%dx%d" % (width, height), "plasma:"]
        if colors:
            args += ["-colors", str(colors), "-type", "Palette"]
        return self._image(args, "%s:out.bmp" % variant)

    def tiff(self, width, height, gray):
        args = ["-seed", self._seed(), "-size", "%dx%d" % (width, height), "plasma:"]
        args += ["-colorspace", "Gray", "-compress", "LZW"] if gray else ["-compress", "None"]
        args += ["-depth", "8"]
        return self._image(args + ["-endian", "LSB"], "out.tif")

    # PDF: Ghostscript keys the document ID to the output name, so it is always out.pdf.
    def pdf(self, pages):
        folder = self._dir()
        ps = ["%!PS", "/Helvetica findfont 11 scalefont setfont"]
        for page in range(pages):
            ps.append("72 740 moveto (Page %d: %s) show" % (page + 1, formats.words(self.rng, 5)))
            for line in range(self.rng.randrange(20, 50)):
                ps.append("72 %d moveto (%s) show" % (720 - line * 13, formats.words(self.rng, 9)))
            for _ in range(self.rng.randrange(3, 9)):
                x, y = self.rng.randrange(60, 500), self.rng.randrange(60, 700)
                ps.append("newpath %d %d moveto %d %d rlineto stroke" %
                          (x, y, self.rng.randrange(-80, 80), self.rng.randrange(-80, 80)))
            ps.append("showpage")
        self._stage(folder, [("in.ps", "\n".join(ps).encode() + b"\n")])
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", "out.pdf",
             "in.ps"], cwd=folder)
        with open(os.path.join(folder, "out.pdf"), "rb") as f:
            return f.read()

    def pdf_updated(self, pages):
        return formats.pdf_incremental_update(self.pdf(pages), b"Revised edition")

    # WAV, MP3: sox in repeatable mode, without dither; lame tags in ID3v2 only.
    def wav(self, rate, bits, channels, length, synth):
        folder = self._dir()
        run(["sox", "-R", "-D", "-r", str(rate), "-n", "-b", str(bits), "-c", str(channels),
             "out.wav", "synth", length] + synth + ["vol", "0.5"], cwd=folder)
        with open(os.path.join(folder, "out.wav"), "rb") as f:
            return f.read()

    def wav_exact(self, cluster_count):
        samples = (cluster_count * CLUSTER - 44) // 2  # 16-bit mono after a 44-byte header
        return self.wav(22050, 16, 1, "%ds" % samples, ["sine", "300-900"])

    def mp3(self, wav, options, title, cover=None):
        folder = self._dir()
        self._stage(folder, [("in.wav", wav)] + ([("cover.jpg", cover)] if cover else []))
        cmd = ["lame", "--quiet", "--id3v2-only", "--tt", title, "--ta", "Salvage Corpus"]
        cmd += (["--ti", "cover.jpg"] if cover else []) + options + ["in.wav", "out.mp3"]
        run(cmd, cwd=folder)
        with open(os.path.join(folder, "out.mp3"), "rb") as f:
            return f.read()

    # Formats without a Debian writer.
    def wri(self, paragraphs, cluster_multiple=False):
        paras = [formats.words(self.rng, self.rng.randrange(15, 60)).capitalize().encode() + b"."
                 for _ in range(paragraphs)]
        if cluster_multiple:
            while formats.write_document_size(sum(len(p) + 2 for p in paras)) % CLUSTER:
                paras.append(b"Noted.")
        return formats.write_document(paras)

    def compound(self, main_stream, main_head, main_size, extra):
        data = main_head + self.text(main_size // 50 + 1)[:main_size - len(main_head)]
        streams = [(main_stream, data)] + [(n, self.rng.randbytes(s)) for n, s in extra]
        summary = formats.summary_information(formats.words(self.rng, 4).encode(), b"Salvage")
        return formats.compound_file(streams + [("\x05SummaryInformation", summary)])

    def doc(self, size, table_size):
        fib = bytes.fromhex("ECA5C1000000") + bytes(26)  # wIdent 0xA5EC, nFib 0x00C1
        return self.compound("WordDocument", fib, size, [("1Table", table_size),
                                                          ("\x01CompObj", 106)])

    def xls(self, size):
        bof = bytes.fromhex("0908100000060500") + bytes(12)  # BOF record of a BIFF8 workbook
        return self.compound("Workbook", bof, size, [("\x01CompObj", 106)])

    def ppt(self, size):
        atom = bytes.fromhex("0F00E803") + bytes(4)  # DocumentContainer record header
        return self.compound("PowerPoint Document", atom, size, [("Current User", 60),
                                                                 ("Pictures", 5000)])

    def html(self, paragraphs, upper):
        return formats.html_page(self.rng, paragraphs, upper)

    def midi(self, notes):
        return formats.rmid(formats.standard_midi_file(self.rng, notes, b"Salvage tune"))

    def avi(self, width, height, frames, audio):
        video = formats.dib_frames(width, height, frames, self.rng.randrange(256))
        sound = formats.pcm8_tone(8000, frames / 10 + 1, 440) if audio else None
        return formats.avi(video, width, height, 10, sound)

    def rar(self, files):
        return formats.rar4(files)

    def rar_exact(self):
        files = [("notes%d.txt" % i, self.text(40)) for i in range(3)]
        pad = -formats.rar4_size(files + [("pad.txt", b"")]) % CLUSTER
        return formats.rar4(files + [("pad.txt", b"." * pad)])


C_HELLO = '#include <stdio.h>\nint main(void) { puts("hello from a lost cluster"); return 0; }\n'
C_BLOB = ('extern const unsigned char blob[];\n'
          '__asm__(".section .rdata,\\"dr\\"\\n.globl blob\\nblob:\\n.incbin \\"blob.bin\\"\\n'
          '.text");\n')
C_TOOL = C_BLOB + ('#include <stdio.h>\nint main(int argc, char **argv) {\n'
                   '  printf("%d\\n", blob[argc]);\n  return 0;\n}\n')
C_VIEWER = C_BLOB + ('#include <windows.h>\n'
                     'int WINAPI WinMain(HINSTANCE i, HINSTANCE p, LPSTR c, int s) {\n'
                     '  return MessageBoxA(0, "viewer", (const char *)blob + 4, 0);\n}\n')
C_DLL = C_BLOB + ('#include <windows.h>\n__declspec(dllexport) int checksum(int n) {\n'
                  '  int s = 0;\n  for (int i = 0; i < n; ++i) s += blob[i];\n  return s;\n}\n'
                  'BOOL WINAPI DllMain(HINSTANCE h, DWORD r, LPVOID p) { return TRUE; }\n')
C_OCX = C_DLL + ('__declspec(dllexport) HRESULT DllRegisterServer(void) { return S_OK; }\n'
                 '__declspec(dllexport) HRESULT DllUnregisterServer(void) { return S_OK; }\n'
                 '__declspec(dllexport) HRESULT DllCanUnloadNow(void) { return S_OK; }\n')


class Planned:
    """An original and where it goes: how its chain is damaged and where its entry lives.

    cut: None, or how many clusters stay with the head: ("tail", n) leaves n for the tail,
    ("half",) splits in the middle. lose_tail: the tail's clusters are freed, not left as a chain.
    tail_first: the cut tail is moved below the head, so its CHK file comes first. join: the name
    of the original whose chain this one's runs into. decoy: a same-sized chain imitating the tail.
    described: more fields for the original's entry in the manifest.
    """

    def __init__(self, name, note, make, cut=None, lose_tail=False, tail_first=False,
                 fragment=False, subdir=False, join=None, decoy=False, described=None):
        self.name, self.note, self.make = name, note, make
        self.type = name.rsplit(".", 1)[1].upper()
        self.cut, self.lose_tail, self.tail_first = cut, lose_tail, tail_first
        self.fragment, self.subdir, self.join, self.decoy = fragment, subdir, join, decoy
        self.described = described or {}
        self.data = None

    def head_clusters(self):
        n = clusters(len(self.data))
        k = n // 2 if self.cut[0] == "half" else n - self.cut[1]
        if not 1 <= k < n:
            raise ValueError("%s: %d clusters cannot be cut as %s" % (self.name, n, self.cut))
        return k


def catalogue(m):
    """The originals, in the order they are made. Fragmented ones are at least 4 clusters long, so
    that each spans several of the 1-3 cluster holes."""
    return [
        Planned("photo-baseline.jpg", "baseline JPEG", lambda: m.jpeg(480, 360, 85, noise=0.4),
                fragment=True),
        Planned("photo-progressive.jpg", "progressive JPEG", lambda: m.jpeg(400, 300, 90, True),
                cut=("half",)),
        Planned("photo-exif.jpg", "EXIF thumbnail: an inner FF D9 before the real end",
                lambda: m.jpeg_exif(320, 240)),
        Planned("photo-large.jpg", "large JPEG, short tail",
                lambda: m.jpeg(800, 600, 85, noise=0.5), cut=("tail", 1), fragment=True),
        Planned("chart.gif", "drawn GIF", m.gif_chart),
        Planned("animation.gif", "animated GIF", lambda: m.gif_animation(8), cut=("half",)),
        Planned("icon.gif", "small GIF followed by an EXE in one chain", m.gif_icon,
                join="hello.exe"),
        Planned("letters.zip", "deflated ZIP, decoy tail", m.zip_letters, cut=("tail", 2),
                decoy=True),
        Planned("pictures.zip", "stored ZIP, tail as long as letters.zip's", m.zip_pictures,
                cut=("tail", 2)),
        Planned("nested.zip", "stored ZIP holding a ZIP: an inner end record", m.zip_nested),
        Planned("exact.zip", "ZIP ending on a cluster boundary, followed by a ZIP", m.zip_exact,
                join="tiny.zip"),
        Planned("tiny.zip", "one-cluster ZIP after a ZIP in one chain", m.zip_tiny),
        Planned("backup-old.zip", "ZIP whose tail was freed; a decoy fits it", m.zip_backup,
                cut=("tail", 2), lose_tail=True, decoy=True),
        Planned("setup.cab", "MSZIP cabinet",
                lambda: m.cab([("readme.txt", m.text(200)), ("setup.ini", m.text(80)),
                               ("data.bin", m.rng.randbytes(20000))], True), cut=("half",)),
        Planned("drivers.cab", "uncompressed cabinet",
                lambda: m.cab([("driver%d.inf" % i, m.text(60)) for i in range(4)], False)),
        Planned("hello.exe", "console EXE after a GIF in one chain",
                lambda: m.pe(C_HELLO, "exe", 0)),
        Planned("tool.exe", "console EXE", lambda: m.pe(C_TOOL, "exe", 60000), cut=("half",),
                fragment=True),
        Planned("viewer.exe", "GUI EXE", lambda: m.pe(C_VIEWER, "gui", 150000)),
        Planned("helper.dll", "DLL, short tail", lambda: m.pe(C_DLL, "dll", 30000),
                cut=("tail", 1)),
        Planned("codec.dll", "DLL", lambda: m.pe(C_DLL, "dll", 100000), fragment=True),
        Planned("control.ocx", "DLL named OCX with COM exports", lambda: m.pe(C_OCX, "dll", 9000)),
        Planned("letter.wri", "small Write document", lambda: m.wri(12), subdir=True),
        Planned("minutes.wri", "Write document ending on a cluster boundary",
                lambda: m.wri(400, cluster_multiple=True), cut=("half",), subdir=True),
        Planned("scan-24bit.bmp", "24-bit BMP, short tail", lambda: m.bmp(320, 240, "BMP3"),
                cut=("tail", 1)),
        Planned("logo-8bit.bmp", "palette BMP", lambda: m.bmp(200, 100, "BMP3", colors=16)),
        Planned("photo-v5.bmp", "BMP with a version 5 header, tail freed",
                lambda: m.bmp(160, 120, "BMP"), cut=("half",), lose_tail=True),
        Planned("report.doc", "compound file with a mini stream", lambda: m.doc(40000, 8000),
                cut=("half",), subdir=True),
        Planned("memo.doc", "compound file after a PDF in one chain", lambda: m.doc(9000, 3000)),
        Planned("thesis.doc", "large compound file", lambda: m.doc(150000, 20000),
                fragment=True),
        Planned("slides.ppt", "presentation", lambda: m.ppt(60000), cut=("half",), subdir=True),
        Planned("talk.ppt", "small presentation", lambda: m.ppt(12000)),
        Planned("budget.xls", "workbook whose cut tail lies before its head",
                lambda: m.xls(30000), cut=("tail", 2), tail_first=True),
        Planned("inventory.xls", "small workbook", lambda: m.xls(6000)),
        Planned("manual.pdf", "multi-page PDF", lambda: m.pdf(6), cut=("half",), subdir=True),
        Planned("report.pdf", "PDF followed by a DOC in one chain", lambda: m.pdf(2),
                join="memo.doc"),
        Planned("revised.pdf", "PDF with an incremental update: two %%EOF",
                lambda: m.pdf_updated(3)),
        Planned("index.html", "small HTML page", lambda: m.html(8, True), subdir=True),
        Planned("archive.html", "long HTML page", lambda: m.html(300, True), cut=("half",),
                subdir=True),
        Planned("news.htm", "small page with a document type", lambda: m.html(10, False)),
        Planned("handbook.htm", "long page, short tail", lambda: m.html(350, False),
                cut=("tail", 1)),
        Planned("chime.wav", "WAV followed by an MP3 in one chain",
                lambda: m.wav(22050, 16, 1, "0.8", ["sine", "880", "fade", "0", "0.8", "0.6"]),
                join="jingle.mp3"),
        Planned("speech.wav", "16 kHz WAV",
                lambda: m.wav(16000, 16, 1, "4", ["pinknoise", "tremolo", "3", "60"]),
                cut=("half",), fragment=True),
        Planned("exact.wav", "WAV of exactly 8 clusters", lambda: m.wav_exact(8)),
        Planned("odd.wav", "8-bit WAV with an odd data size and its pad byte",
                lambda: m.wav(11025, 8, 1, "3001s", ["square", "220"])),
        Planned("tune.mid", "RIFF MIDI", lambda: m.midi(60)),
        Planned("sonata.mid", "longer RIFF MIDI", lambda: m.midi(2500), cut=("half",)),
        Planned("clip.avi", "uncompressed AVI", lambda: m.avi(64, 48, 20, False), cut=("half",)),
        Planned("talk.avi", "AVI with video and sound", lambda: m.avi(48, 32, 12, True)),
        Planned("sources.rar", "stored RAR, decoy tail",
                lambda: m.rar([("src/file%02d.c" % i, m.text(60)) for i in range(10)]),
                cut=("tail", 2), decoy=True),
        Planned("photos.rar", "stored RAR of binary data",
                lambda: m.rar([("p%d.jpg" % i, m.jpeg(300, 200, 85)) for i in range(4)]),
                fragment=True),
        Planned("exact.rar", "RAR ending on a cluster boundary", m.rar_exact),
        Planned("scan.tif", "uncompressed TIFF", lambda: m.tiff(200, 150, False), cut=("half",)),
        Planned("fax.tif", "LZW grayscale TIFF", lambda: m.tiff(300, 200, True)),
        Planned("jingle.mp3", "MP3 after a WAV in one chain",
                lambda: m.mp3(m.wav(22050, 16, 1, "1.5", ["sine", "660"]), ["-b", "48"],
                              "Jingle")),
        Planned("song.mp3", "MP3 with album art: a JPEG inside the ID3 tag",
                lambda: m.mp3(m.wav(44100, 16, 2, "8", ["sine", "220", "sine", "330"]),
                              ["-b", "128"], "Song", cover=m.jpeg(160, 160, 70)),
                cut=("half",), fragment=True),
        Planned("voice.mp3", "VBR MP3",
                lambda: m.mp3(m.wav(22050, 16, 1, "3", ["sine", "200-600"]), ["-V", "6"],
                              "Voice")),
    ]


# ---- The disk ------------------------------------------------------------------------------------


def noise_text(rng, size):
    lines = []
    while sum(map(len, lines)) < size:
        lines.append("%06d %s\r\n" % (rng.randrange(10**6), formats.words(rng, 8)))
    return "".join(lines).encode()[:size]


def scrubbed(data):
    return formats.scrub_block_starts(data, list(check_corpus.SIGNATURES.values()))


def filler(rng, count):
    """Contents of a filler file of `count` clusters, the last one partly used."""
    return scrubbed(rng.randbytes(count * CLUSTER - rng.randrange(900)))


class Disk:
    """The FAT image (FAT16, or FAT32 with its root directory in a cluster chain) and the mtools
    calls that fill it."""

    def __init__(self, path, size_kib, volume_id, fat=16):
        self.path = path
        root = ["-r", "512"] if fat == 16 else []
        run(["mkfs.fat", "-C", "-F", str(fat), "-s", str(CLUSTER // 512), "-S", "512", "-f", "2"] +
            root + ["--invariant", "-i", volume_id, "-n", "SALVAGE", path, str(size_kib)])

    @staticmethod
    def size_kib(needed_clusters, fat):
        """Half again as many clusters as are needed, in whole MiB; FAT32 needs at least 65,525
        clusters, or it is not FAT32."""
        least = 16384 if fat == 16 else -(-(65525 + 1100) * CLUSTER // 1024 // 1024) * 1024
        return max(least, -(-needed_clusters * 3 // 1024) * 1024)

    def forget_next_free(self):
        """On FAT32, sets the FS information sector's hint of the next free cluster to unknown, as
        after a mount that did not keep it, so that the next write looks for free clusters from
        the start and fills the holes of deleted files. FAT16 keeps no hint."""
        with open(self.path, "r+b") as f:
            boot = f.read(512)
            if boot[82:87] != b"FAT32":
                return
            info_sector, sector = struct.unpack_from("<H", boot, 48)[0], struct.unpack_from(
                "<H", boot, 11)[0]
            f.seek(info_sector * sector + 492)
            f.write(struct.pack("<I", 0xFFFFFFFF))

    def copy_in(self, folder, names, target="::/"):
        if names:
            run(["mcopy", "-i", self.path, "-D", "o"] + [os.path.join(folder, n) for n in names] +
                [target])

    def load(self):
        with open(self.path, "rb") as f:
            return FatImage(f.read())

    def store(self, image):
        with open(self.path, "wb") as f:
            f.write(image.data)


def runs(chain):
    return 1 + sum(1 for a, b in zip(chain, chain[1:]) if b != a + 1)


def build(out, seed, verbose):
    convert = find_tools()
    manifest = make_image_corpus(out, seed, verbose,
                                 lambda work, rng: catalogue(Makers(work, rng, convert)))
    manifest["tools"] = tool_versions(convert)
    write_manifest(out, manifest)


def make_image_corpus(out, seed, verbose, plan_for, fat=16):
    """Makes the originals that plan_for(work folder, rng) plans, puts them on a FAT image of the
    given kind, damages it, salvages its lost chains and writes the corpus to `out`, checked.
    Returns the manifest (written as well)."""
    started = time.monotonic()
    for tool in ("mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel"):
        if not shutil.which(tool):
            raise ToolError("missing tools; install the Debian package " + TOOLS[tool])
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="salvage-")
    try:
        plan = plan_for(work, rng)
        for p in plan:
            p.data = p.make()
        if verbose:
            print("originals made in %.1f s" % (time.monotonic() - started), file=sys.stderr)
        disk, lost = fill_disk(work, rng, plan, seed, fat)
        tail_head = damage(disk, plan, lost)
        chk, report = salvage(work, disk, lost, plan, tail_head)
        manifest = describe(seed, disk, plan, lost, tail_head, chk, report)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    write_out(out, plan, manifest)
    faults = check_corpus.check(out)
    if faults:
        raise ToolError("the corpus does not check:\n  " + "\n  ".join(faults))
    if verbose:
        print("corpus written in %.1f s" % (time.monotonic() - started), file=sys.stderr)
    return manifest


def decoy_for(p, donor):
    """The tail of `p` with its first cluster swapped for a cluster of `donor`: it fits the missing
    tail by size and keeps the tail's last clusters (a ZIP's central directory, a RAR's end block),
    so only a check of the content tells it apart."""
    tail = p.data[p.head_clusters() * CLUSTER:]
    swap = donor.data[5 * CLUSTER:6 * CLUSTER]
    return swap[:len(tail)] + tail[CLUSTER:]


class Lost:
    """What goes onto the disk to be lost, by the names of its files on the disk."""

    def __init__(self):
        self.image_name = {}  # original -> file name on the disk
        self.decoys = []  # (original imitated, file name)
        self.noise = []  # file names
        self.entries = {}  # file name -> directory entry, once written
        self.chain = {}  # original -> its clusters as mtools wrote them
        self.in_subdir = set()  # file names whose entries are in the sub-directory

    def names(self):
        return list(self.image_name.values()) + [n for _, n in self.decoys] + self.noise


DONOR = "photo-large.jpg"


def fill_disk(work, rng, plan, seed, fat=16):
    """Makes the image and writes everything with mtools, fragmented originals into holes."""
    stage = os.path.join(work, "stage")
    os.mkdir(stage)

    def put(name, data):
        with open(os.path.join(stage, name), "wb") as f:
            f.write(data)
        return name

    lost = Lost()
    lost.image_name = {p.name: put("F%03d.DAT" % i, p.data) for i, p in enumerate(plan)}
    lost.decoys = [(p, put("D%02d.DAT" % i, decoy_for(p, next(d for d in plan if d.name == DONOR))))
                   for i, p in enumerate(q for q in plan if q.decoy)]
    lost.noise = [put("N00.DAT", noise_text(rng, 9000)),
                  put("N01.DAT", scrubbed(rng.randbytes(5500)))]
    # Freed once everything is written: room below the heads for a tail to be moved into.
    put("SPARE.DAT", filler(rng, 8))

    # Holes: right before each fragmented original, a few short files with kept ones between them
    # are written and the short ones deleted again, so the original starts in the first hole and
    # runs through all of them (their sizes add up to less than the original).
    regions = []
    for p in [p for p in plan if p.fragment]:
        budget = clusters(len(p.data)) - 1
        keep, holes = [], []
        while len(holes) < 4 and budget > 0:
            size = min(rng.randrange(1, 4), budget)
            budget -= size
            tag = "%02d%02d.DAT" % (len(regions), len(holes))
            keep.append(put("K" + tag, filler(rng, rng.randrange(1, 4))))
            holes.append(put("H" + tag, filler(rng, size)))
        keep.append(put("K%02d99.DAT" % len(regions), filler(rng, 1)))
        regions.append((p, keep, holes))

    needed = sum(clusters(os.path.getsize(os.path.join(stage, n))) for n in os.listdir(stage))
    disk = Disk(os.path.join(work, "disk.img"), Disk.size_kib(needed, fat),
                "%08X" % (0x5A000000 + seed % 2**24), fat)
    # A used disk: free clusters hold old data, so the unused end of a file's last cluster does too.
    # On FAT16 every cluster; a FAT32 image, at least 65,525 clusters, is far larger than what is
    # written to it, and files are given the lowest free clusters, so twice what is needed will do.
    image = disk.load()
    end = len(image.data) if fat == 16 else min(len(image.data),
                                                image.cluster_offset(2 + 2 * needed))
    image.data[image.data_offset:end] = scrubbed(rng.randbytes(end - image.data_offset))
    disk.store(image)
    run(["mmd", "-i", disk.path, "::/DOCS"])
    disk.copy_in(stage, ["SPARE.DAT"])
    for p, keep, holes in regions:
        disk.copy_in(stage, [n for pair in zip(keep, holes) for n in pair] + keep[len(holes):])
        run(["mdel", "-i", disk.path] + ["::/" + n for n in holes])
        disk.forget_next_free()
        disk.copy_in(stage, [lost.image_name[p.name]])
    disk.copy_in(stage, [lost.image_name[p.name] for p in plan if not p.fragment and not p.subdir])
    disk.copy_in(stage, [lost.image_name[p.name] for p in plan if p.subdir], "::/DOCS/")
    disk.copy_in(stage, [n for _, n in lost.decoys] + lost.noise)
    run(["mdel", "-i", disk.path, "::/SPARE.DAT"])

    image = disk.load()
    root = {e.name: e for e in image.root_entries()}
    docs = {e.name: e for e in image.directory_entries(root["DOCS."])
            if not e.name.startswith(".")}
    lost.entries = dict(root, **docs)
    lost.in_subdir = set(docs)
    for p in plan:
        chain = image.chain(lost.entries[lost.image_name[p.name]].first_cluster)
        if clusters(len(p.data)) != len(chain):
            raise ToolError("%s: mtools wrote %d clusters" % (p.name, len(chain)))
        if p.fragment and runs(chain) < 2:
            raise ToolError("%s: meant to be fragmented but is contiguous" % p.name)
        lost.chain[p.name] = chain
    return disk, lost


def damage(disk, plan, lost):
    """Loses every entry of `lost` and damages the chains as planned. Returns the first cluster of
    each cut tail that stays a chain, by original."""
    image = disk.load()
    tail_head = {}
    for p in plan:
        c = lost.chain[p.name]
        if p.join:
            image.fat[c[-1]] = lost.chain[p.join][0]
        if not p.cut:
            continue
        k = p.head_clusters()
        image.fat[c[k - 1]] = image.end_of_chain
        tail = c[k:]
        if p.lose_tail:
            for cluster in tail:
                image.fat[cluster] = FREE
        elif p.tail_first:
            free = [x for x in range(2, c[0]) if image.fat[x] == FREE][:len(tail)]
            if len(free) < len(tail):
                raise ToolError("%s: no free clusters below its head" % p.name)
            image.move_clusters(tail, free)
            tail_head[p.name] = free[0]
        else:
            tail_head[p.name] = tail[0]
    # Root entries are deleted as by a delete; the sub-directory's are wiped, as by a torn write.
    for name in lost.names():
        if name in lost.in_subdir:
            image.zero_entry(lost.entries[name])
        else:
            image.mark_deleted(lost.entries[name])
    image.store_fat()
    disk.store(image)
    return tail_head


def salvage(work, disk, lost, plan, tail_head):
    """Runs the disk check and copies what it saved out, numbered by first cluster. Returns the CHK
    files (with their data) and the check's report."""
    joined_into = {p.join for p in plan if p.join}
    expected = {lost.chain[p.name][0] for p in plan if p.name not in joined_into}
    expected |= set(tail_head.values())
    expected |= {lost.entries[n].first_cluster for n in [n for _, n in lost.decoys] + lost.noise}
    image = disk.load()
    live = {e.first_cluster for e in image.root_entries()}
    if sorted(image.lost_chain_heads(live)) != sorted(expected):
        raise ToolError("the lost chains on the disk are not the ones planned")

    # With -f the check saves each chain that no entry owns as a file instead of freeing it.
    report = run(["fsck.fat", "-a", "-f", disk.path], ok=(0, 1)).decode(errors="replace")
    saved = sorted((e for e in disk.load().root_entries()
                    if re.fullmatch(r"FSCK\d{4}\.REC", e.name)), key=lambda e: e.first_cluster)
    if [e.first_cluster for e in saved] != sorted(expected):
        raise ToolError("fsck.fat saved other chains than the lost ones:\n" + report)
    rec = os.path.join(work, "rec")
    os.mkdir(rec)
    run(["mcopy", "-i", disk.path] + ["::/" + e.name for e in saved] + [rec + "/"])
    chk = []
    for i, e in enumerate(saved):
        with open(os.path.join(rec, e.name), "rb") as f:
            data = f.read()
        chk.append({"name": "FILE%04d.CHK" % i, "size": len(data),
                    "sha256": check_corpus.sha256(data), "first_cluster": e.first_cluster,
                    "salvaged_as": e.name, "data": data})
    return chk, report


def describe(seed, disk, plan, lost, tail_head, chk, report):
    """The manifest: where each original, decoy and noise file ended up."""
    chk_of = {c["first_cluster"]: c["name"] for c in chk}
    by_name = {p.name: p for p in plan}
    originals = []
    for p in plan:
        chain = lost.chain[p.name]
        item = {"name": p.name, "type": p.type, "size": len(p.data),
                "sha256": check_corpus.sha256(p.data), "note": p.note,
                "fragments": runs(chain), "in_subdirectory": p.subdir}
        item.update(p.described)
        first_of_pair = next((q for q in plan if q.join == p.name), p if p.join else None)
        if p.cut:
            k = p.head_clusters() * CLUSTER
            item["layout"] = "cut_tail_lost" if p.lose_tail else "cut"
            item["pieces"] = [{"chk": chk_of[chain[0]], "offset": 0, "length": k}]
            if not p.lose_tail:
                item["pieces"].append({"chk": chk_of[tail_head[p.name]], "offset": 0,
                                       "length": len(p.data) - k})
                item["tail_before_head"] = p.tail_first
        elif first_of_pair:
            second = by_name[first_of_pair.join]
            item["layout"] = "joined"
            item["joined_with"] = second.name if p.join else first_of_pair.name
            item["join_position"] = 1 if p.join else 2
            offset = 0 if p.join else clusters(len(first_of_pair.data)) * CLUSTER
            item["pieces"] = [{"chk": chk_of[lost.chain[first_of_pair.name][0]],
                               "offset": offset, "length": len(p.data)}]
        else:
            item["layout"] = "whole"
            item["pieces"] = [{"chk": chk_of[chain[0]], "offset": 0, "length": len(p.data)}]
        originals.append(item)

    image = disk.load()
    lines = report.splitlines()
    return {
        "seed": seed,
        "cluster_size": CLUSTER,
        "image": {"fat": 32 if image.fat32 else 16, "sector_size": image.sector_size,
                  "clusters": image.cluster_count,
                  "bytes": len(image.data)},
        "salvage": {"command": "fsck.fat -a -f IMAGE", "version": lines[0] if lines else "",
                    "report": [line for line in lines if line.startswith("Reclaimed")],
                    "saved_as": "FSCKnnnn.REC in the root directory, numbered by first cluster, "
                                "each a whole number of clusters long"},
        "chk": chk,
        "originals": originals,
        "decoys": [{"chk": chk_of[lost.entries[n].first_cluster], "imitates_tail_of": p.name,
                    "swapped_clusters": [0], "cluster_from": DONOR} for p, n in lost.decoys],
        "noise": [{"chk": chk_of[lost.entries[n].first_cluster]} for n in lost.noise],
    }


def write_out(out, plan, manifest):
    os.makedirs(out, exist_ok=True)
    for sub in ("originals", "chk"):
        shutil.rmtree(os.path.join(out, sub), ignore_errors=True)
        os.mkdir(os.path.join(out, sub))
    for p in plan:
        with open(os.path.join(out, "originals", p.name), "wb") as f:
            f.write(p.data)
    for c in manifest["chk"]:
        with open(os.path.join(out, "chk", c["name"]), "wb") as f:
            f.write(c.pop("data"))
    write_manifest(out, manifest)


def write_manifest(out, manifest):
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", help="folder to write originals/, chk/ and manifest.json into")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    try:
        build(args.out, args.seed, args.verbose)
    except (ToolError, ValueError) as e:
        print("make_corpus: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
