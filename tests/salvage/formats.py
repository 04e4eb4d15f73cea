"""Byte-exact writers for the formats that no Debian tool writes.

Each writer follows its format's published layout to the byte, so that a reader that finds where a
file of the format ends has real structure to go by: the size fields, tables and checksums that a
real file of the kind carries.
"""

import math
import re
import struct
import zlib


def _le16(v):
    return struct.pack("<H", v)


def _le32(v):
    return struct.pack("<I", v)


# ---- RIFF: WAV-like containers -------------------------------------------------------------------


def riff_chunk(fourcc, data):
    """One RIFF chunk: id, little-endian size, data, and the pad byte that keeps chunks even."""
    return fourcc + _le32(len(data)) + data + (b"\0" if len(data) % 2 else b"")


def riff_list(kind, form, chunks):
    """A RIFF or LIST chunk of the given form type holding already-encoded chunks."""
    return riff_chunk(kind, form + b"".join(chunks))


def _vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def standard_midi_file(rng, notes, name):
    """A format 0 Standard MIDI File playing `notes` random notes of a pentatonic scale."""
    scale = [60, 62, 64, 67, 69, 72, 74, 76]
    ev = bytearray()
    ev += b"\x00\xff\x03" + _vlq(len(name)) + name
    ev += b"\x00\xff\x51\x03\x07\xa1\x20"  # 500,000 us per quarter note
    ev += b"\x00\xc0" + bytes([rng.randrange(0, 80)])
    for _ in range(notes):
        key = rng.choice(scale)
        length = rng.choice([48, 96, 96, 192])
        ev += b"\x00\x90" + bytes([key, rng.randrange(64, 110)])
        ev += _vlq(length) + b"\x80" + bytes([key, 0])
    ev += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96)
    return header + b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


def rmid(smf):
    """A RIFF MIDI file: the Standard MIDI File in the `data` chunk of a RIFF `RMID` form."""
    return riff_list(b"RIFF", b"RMID", [riff_chunk(b"data", smf)])


def avi(frames, width, height, fps, audio=None, audio_rate=8000):
    """An uncompressed AVI: 24-bit bottom-up DIB frames, optional 8-bit mono PCM, and an idx1 index.

    Audio, when given, is cut into one `01wb` chunk per frame, interleaved after each frame.
    """
    frame_size = len(frames[0])
    streams = 2 if audio is not None else 1
    per_frame = audio_rate // fps
    movi = [b"movi"]
    index = []
    offset = 4  # idx1 offsets count from the `movi` form type
    for i, frame in enumerate(frames):
        parts = [(b"00db", frame)]
        if audio is not None:
            parts.append((b"01wb", audio[i * per_frame:(i + 1) * per_frame]))
        for fourcc, data in parts:
            chunk = riff_chunk(fourcc, data)
            index.append(fourcc + _le32(0x10) + _le32(offset) + _le32(len(data)))
            movi.append(chunk)
            offset += len(chunk)
    flags = 0x10 | (0x100 if audio is not None else 0)  # has index, interleaved
    avih = struct.pack("<10I4I", 1000000 // fps, (frame_size + per_frame) * fps, 0, flags,
                       len(frames), 0, streams, frame_size, width, height, 0, 0, 0, 0)
    vids = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, fps, 0,
                       len(frames), frame_size, 0xFFFFFFFF, 0, 0, 0, width, height)
    bih = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, frame_size, 2835, 2835, 0, 0)
    strls = [riff_list(b"LIST", b"strl", [riff_chunk(b"strh", vids), riff_chunk(b"strf", bih)])]
    if audio is not None:
        used = per_frame * len(frames)
        auds = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"auds", b"\0\0\0\0", 0, 0, 0, 0, 1,
                           audio_rate, 0, used, per_frame, 0xFFFFFFFF, 1, 0, 0, 0, 0)
        wfx = struct.pack("<HHIIHH", 1, 1, audio_rate, audio_rate, 1, 8)
        strls.append(
            riff_list(b"LIST", b"strl", [riff_chunk(b"strh", auds), riff_chunk(b"strf", wfx)]))
    hdrl = riff_list(b"LIST", b"hdrl", [riff_chunk(b"avih", avih)] + strls)
    body = [hdrl, riff_chunk(b"LIST", b"".join(movi)), riff_chunk(b"idx1", b"".join(index))]
    return riff_list(b"RIFF", b"AVI ", body)


def dib_frames(width, height, count, phase):
    """Frames of a moving colour gradient, rows padded to four bytes, bottom row first."""
    row_bytes = (width * 3 + 3) & ~3
    ramp = bytes(range(256)) * ((row_bytes // 256) + 3)
    frames = []
    for t in range(count):
        rows = []
        for y in range(height):
            start = (y * 3 + t * 7 + phase) % 256
            rows.append(ramp[start:start + row_bytes])
        frames.append(b"".join(rows))
    return frames


def pcm8_tone(rate, seconds, hz):
    return bytes(128 + int(90 * math.sin(2 * math.pi * hz * i / rate))
                 for i in range(int(rate * seconds)))


# ---- Write (.WRI) --------------------------------------------------------------------------------


def write_document(paragraphs, font=b"Arial"):
    """A Write document: header page, text, one character and one paragraph property page with
    default properties, and a font table; the file is a whole number of 128-byte pages, which the
    header counts in pnMac."""
    text = b"\r\n".join(paragraphs) + b"\r\n"
    fc_mac = 128 + len(text)
    pn_char = (fc_mac + 127) // 128
    pn_para = pn_char + 1
    pn_ffntb = pn_para + 1  # no footnotes, sections or page table: those ranges are empty
    pn_mac = pn_ffntb + 1

    def fkp():
        page = bytearray(128)
        struct.pack_into("<IIH", page, 0, 128, fc_mac, 0xFFFF)  # one run, default properties
        page[127] = 1
        return bytes(page)

    header = bytearray(128)
    struct.pack_into("<HHH", header, 0, 0xBE31, 0, 0xAB00)
    struct.pack_into("<I6H", header, 14, fc_mac, pn_para, pn_ffntb, pn_ffntb, pn_ffntb, pn_ffntb,
                     pn_ffntb)
    struct.pack_into("<H", header, 96, pn_mac)
    fonts = bytearray(128)
    ffn = b"\x20" + font + b"\0"  # family: swiss
    fonts[0:2] = _le16(1)
    fonts[2:4 + len(ffn)] = _le16(len(ffn)) + ffn
    text_pages = text + bytes(-len(text) % 128)
    return bytes(header) + text_pages + fkp() + fkp() + bytes(fonts)


def write_document_size(text_len):
    """The size of a Write document whose paragraphs, with their line ends, take text_len bytes."""
    return ((128 + text_len + 127) // 128 + 3) * 128


# ---- Compound files (DOC, PPT, XLS) --------------------------------------------------------------

_FREE, _END, _FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
_NOSTREAM = 0xFFFFFFFF
_SECTOR = 512
_MINI = 64
_CUTOFF = 4096


def _cfb_key(name):
    return (len(name), name.upper())


def _cfb_tree(ids, entries):
    """Links the entries `ids` (sorted by name order) as a balanced binary tree; the nodes of an
    incomplete deepest level are red, every other node black, which keeps it a red-black tree."""
    depth = {}

    def build(lo, hi, level):
        if lo >= hi:
            return _NOSTREAM
        mid = (lo + hi) // 2
        node = ids[mid]
        depth[node] = level
        entries[node]["left"] = build(lo, mid, level + 1)
        entries[node]["right"] = build(mid + 1, hi, level + 1)
        return node

    root = build(0, len(ids), 0)
    if depth:
        deepest = max(depth.values())
        full = len([n for n in depth.values() if n == deepest]) == 2**deepest
        for node, level in depth.items():
            entries[node]["red"] = level == deepest and not full and deepest > 0
    return root


def compound_file(streams):
    """A version 3 compound file (512-byte sectors) holding `streams`, a list of (name, data) in
    the root storage. Streams under 4096 bytes live in the mini stream, as the format requires.
    The sectors go FAT first, then mini FAT, directory, mini stream and the large streams, so the
    last sector of the file is the end of the last large stream."""
    names = [n for n, _ in streams]
    small = [(n, d) for n, d in streams if len(d) < _CUTOFF]
    large = [(n, d) for n, d in streams if len(d) >= _CUTOFF]

    mini_fat = []
    mini_start = {}
    mini_data = bytearray()
    for name, data in small:
        count = max(1, -(-len(data) // _MINI))
        first = len(mini_fat)
        mini_start[name] = first
        mini_fat += [first + i + 1 for i in range(count - 1)] + [_END]
        mini_data += data + bytes(count * _MINI - len(data))

    def sectors(n):
        return -(-n // _SECTOR)

    n_minifat = sectors(len(mini_fat) * 4)
    n_dir = sectors((1 + len(streams)) * 128)
    n_ministream = sectors(len(mini_data))
    n_large = [sectors(len(d)) for _, d in large]
    payload = n_minifat + n_dir + n_ministream + sum(n_large)
    n_fat = 1
    while n_fat * (_SECTOR // 4) < n_fat + payload:
        n_fat += 1
    if n_fat > 109:
        raise ValueError("compound file too large for the header's FAT list")

    fat = [_FATSECT] * n_fat
    starts = {}

    def allocate(key, count):
        if count == 0:
            starts[key] = _END
            return
        first = len(fat)
        starts[key] = first
        fat.extend([first + i + 1 for i in range(count - 1)] + [_END])

    allocate("minifat", n_minifat)
    allocate("dir", n_dir)
    allocate("ministream", n_ministream)
    for (name, _), count in zip(large, n_large):
        allocate(name, count)
    fat += [_FREE] * (-len(fat) % (_SECTOR // 4))

    entries = [{"name": "Root Entry", "type": 5, "start": starts["ministream"],
                "size": len(mini_data), "left": _NOSTREAM, "right": _NOSTREAM, "red": False}]
    for name, data in streams:
        start = mini_start[name] if len(data) < _CUTOFF else starts[name]
        entries.append({"name": name, "type": 2, "start": start, "size": len(data),
                        "left": _NOSTREAM, "right": _NOSTREAM, "red": False})
    order = sorted(range(1, len(entries)), key=lambda i: _cfb_key(entries[i]["name"]))
    child = _cfb_tree(order, entries)

    directory = bytearray()
    for i, e in enumerate(entries):
        raw = e["name"].encode("utf-16-le") + b"\0\0"
        d = bytearray(128)
        d[0:len(raw)] = raw
        struct.pack_into("<HBB3I", d, 64, len(raw), e["type"], 0 if e["red"] else 1, e["left"],
                         e["right"], child if i == 0 else _NOSTREAM)
        struct.pack_into("<IQ", d, 116, e["start"], e["size"])
        directory += d
    while len(directory) % _SECTOR:
        d = bytearray(128)
        struct.pack_into("<3I", d, 68, _NOSTREAM, _NOSTREAM, _NOSTREAM)
        directory += d

    header = bytearray(_SECTOR)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<9I", header, 40, 0, n_fat, starts["dir"], 0, _CUTOFF,
                     starts["minifat"], n_minifat, _END, 0)
    difat = list(range(n_fat)) + [_FREE] * (109 - n_fat)
    struct.pack_into("<109I", header, 76, *difat)

    def padded(data):
        return bytes(data) + bytes(-len(data) % _SECTOR)

    mini_fat_bytes = b"".join(_le32(v) for v in mini_fat)
    mini_fat_bytes += _le32(_FREE) * (-len(mini_fat) % (_SECTOR // 4)) if mini_fat else b""
    body = [b"".join(_le32(v) for v in fat), padded(mini_fat_bytes), bytes(directory),
            padded(mini_data)]
    body += [padded(d) for _, d in large]
    assert len(set(names)) == len(names)
    return bytes(header) + b"".join(body)


def summary_information(title, author):
    """A SummaryInformation property set stream: code page, title and author."""
    props = [(1, struct.pack("<Hxx", 2) + struct.pack("<h", 1252) + b"\0\0")]
    for pid, text in ((2, title), (4, author)):
        raw = text + b"\0"
        raw += bytes(-len(raw) % 4)
        props.append((pid, _le32(0x1E) + _le32(len(text) + 1) + raw))
    table_size = 8 + 8 * len(props)
    offsets, body = [], b""
    for pid, value in props:
        offsets.append(struct.pack("<II", pid, table_size + len(body)))
        body += value
    section = struct.pack("<II", table_size + len(body), len(props)) + b"".join(offsets) + body
    fmtid = bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9")
    header = struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + bytes(16) + _le32(1)
    return header + fmtid + _le32(48) + section


# ---- RAR 4 ---------------------------------------------------------------------------------------


def _rar_block(head_type, flags, body):
    """A RAR 4 block header: CRC16 (low half of the CRC-32 of everything after it), type, flags,
    and the header size."""
    rest = bytes([head_type]) + _le16(flags) + _le16(7 + len(body)) + body
    return _le16(zlib.crc32(rest) & 0xFFFF) + rest


_DOS_TIME = (20 << 25) | (6 << 21) | (15 << 16) | (12 << 11)  # 2000-06-15 12:00:00


def rar4(files):
    """A RAR 4 archive of `files`, a list of (name, data), every file stored (method 0x30) with its
    CRC-32, closed by the end-of-archive block."""
    out = bytearray(b"Rar!\x1a\x07\x00")
    out += _rar_block(0x73, 0x0000, bytes(6))
    for name, data in files:
        raw = name.encode("ascii")
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), _DOS_TIME,
                           29, 0x30, len(raw), 0x20) + raw
        out += _rar_block(0x74, 0x8000, body) + data
    out += _rar_block(0x7B, 0x4000, b"")
    return bytes(out)


def rar4_size(files):
    return 7 + 13 + sum(7 + 25 + len(n) + len(d) for n, d in files) + 7


# ---- Text pages ----------------------------------------------------------------------------------

_WORDS = ("disk cluster chain table sector volume file folder record entry header block data "
          "index offset length report letter season harbour meadow river copper lantern orchard "
          "window garden winter summer morning evening market bridge signal").split()


def words(rng, count):
    return " ".join(rng.choice(_WORDS) for _ in range(count))


def html_page(rng, paragraphs, upper):
    """An HTML page. With `upper` it is written in the old all-capitals style, starting `<HTML>`;
    otherwise it starts with a document type, as current pages do."""
    if upper:
        head = "<HTML>\r\n<HEAD><TITLE>%s</TITLE></HEAD>\r\n<BODY>\r\n" % words(rng, 3)
        body = "".join("<P>%s</P>\r\n" % words(rng, rng.randrange(20, 80))
                       for _ in range(paragraphs))
        text = head + "<H1>%s</H1>\r\n" % words(rng, 4) + body + "</BODY>\r\n</HTML>\r\n"
    else:
        head = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<title>%s</title>\n</head>\n<body>\n" % words(rng, 3))
        body = "".join("<p>%s</p>\n" % words(rng, rng.randrange(20, 80))
                       for _ in range(paragraphs))
        text = head + "<h1>%s</h1>\n" % words(rng, 4) + body + "</body>\n</html>\n"
    return text.encode("ascii")


# ---- JPEG with an EXIF thumbnail -----------------------------------------------------------------


def _ifd(entries, at, next_ifd):
    """A little-endian TIFF IFD placed at offset `at`: entries (tag, type, count, value bytes)
    sorted by tag; values of more than four bytes go right after the IFD. Returns the IFD and the
    bytes of those values."""
    entries = sorted(entries)
    data_at = at + 2 + 12 * len(entries) + 4
    table = bytearray(_le16(len(entries)))
    data = bytearray()
    for tag, kind, count, value in entries:
        table += struct.pack("<HHI", tag, kind, count)
        if len(value) <= 4:
            table += value + bytes(4 - len(value))
        else:
            table += _le32(data_at + len(data))
            data += value + (b"\0" if len(value) % 2 else b"")
    table += _le32(next_ifd)
    return bytes(table), bytes(data)


def jpeg_with_exif_thumbnail(jpeg, thumbnail, make, model):
    """Inserts an EXIF APP1 segment right after the JFIF APP0 segment of `jpeg`. IFD1 carries
    `thumbnail` (a whole JPEG) through JPEGInterchangeFormat/Length, as cameras do."""
    assert jpeg[:4] == b"\xff\xd8\xff\xe0"
    app0_end = 4 + struct.unpack(">H", jpeg[4:6])[0]
    rational = struct.pack("<II", 72, 1)
    ifd0 = [(0x010F, 2, len(make) + 1, make + b"\0"), (0x0110, 2, len(model) + 1, model + b"\0"),
            (0x0112, 3, 1, _le16(1)), (0x011A, 5, 1, rational), (0x011B, 5, 1, rational),
            (0x0128, 3, 1, _le16(2))]
    table0, data0 = _ifd(ifd0, 8, 0)
    ifd1_at = 8 + len(table0) + len(data0)
    ifd1 = [(0x0103, 3, 1, _le16(6)), (0x011A, 5, 1, rational), (0x011B, 5, 1, rational),
            (0x0128, 3, 1, _le16(2)), (0x0201, 4, 1, _le32(0)),
            (0x0202, 4, 1, _le32(len(thumbnail)))]
    table1, data1 = _ifd(ifd1, ifd1_at, 0)
    thumb_at = ifd1_at + len(table1) + len(data1)
    ifd1[4] = (0x0201, 4, 1, _le32(thumb_at))
    table1, data1 = _ifd(ifd1, ifd1_at, 0)
    table0, data0 = _ifd(ifd0, 8, ifd1_at)
    tiff = b"II*\0" + _le32(8) + table0 + data0 + table1 + data1 + thumbnail
    segment = b"Exif\0\0" + tiff
    if len(segment) + 2 > 0xFFFF:
        raise ValueError("thumbnail too large for one APP1 segment")
    app1 = b"\xff\xe1" + struct.pack(">H", len(segment) + 2) + segment
    return jpeg[:app0_end] + app1 + jpeg[app0_end:]


# ---- PDF incremental update ----------------------------------------------------------------------


def pdf_incremental_update(pdf, title):
    """Appends an incremental update to a PDF with a classic cross-reference table: a new document
    information dictionary, its own xref section and a trailer whose /Prev points at the original
    one. The file then holds two `%%EOF` markers, and only the last one ends it."""
    trailer = pdf[pdf.rindex(b"trailer"):]
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = re.search(rb"/Root (\d+ \d+ R)", trailer).group(1)
    ident = re.search(rb"/ID\s*(\[[^\]]*\])", trailer)
    prev = int(re.search(rb"startxref\s+(\d+)", trailer).group(1))
    body = bytearray(pdf if pdf.endswith(b"\n") else pdf + b"\n")
    obj_at = len(body)
    body += b"%d 0 obj\n<< /Title (%s) /Producer (salvage corpus) >>\nendobj\n" % (size, title)
    xref_at = len(body)
    body += b"xref\n%d 1\n%010d 00000 n\r\n" % (size, obj_at)
    body += b"trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d" % (size + 1, root, size, prev)
    if ident:
        body += b" /ID " + ident.group(1)
    body += b" >>\nstartxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(body)


# ---- Data that must not look like a file start ---------------------------------------------------


def scrub_block_starts(data, signatures, block=128):
    """Changes the first byte of every `block`-aligned block that begins with one of `signatures`,
    so that filler and noise never look like the start of a file to a block scan."""
    data = bytes(data)
    out = bytearray(data)
    # Each signature is looked for with find, which skips the blocks that cannot hold it: a disk
    # image's worth of filler is scrubbed in a fraction of a second. No signature begins with
    # 0x00, so the bytes changed here make no new match for another signature.
    for signature in signatures:
        at = data.find(signature)
        while at != -1:
            if at % block == 0:
                out[at] = 0x00
            at = data.find(signature, at + 1)
    return bytes(out)
