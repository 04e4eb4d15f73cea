#!/usr/bin/env python3
"""Makes the folders of CHK files on which bench/run times the cut mode's costly cases.

Each case is a folder of its own under OUT, made again only when missing:

  zip-dense      a ZIP entry with a data descriptor and sizes 0 whose 4 MB of deflated zeros
                 give 4 GiB, in an archive that does not end, beside 16 small candidate rests
  tiff-shared    a TIFF of 4,000 IFDs that all place one strip table (8 MB)
  tiff-subifds   a TIFF whose one IFD lists 32 million sub-IFDs (128 MB)
  bmp-heads      1,000 BMP heads of 4 kB whose headers declare 3 MB, beside 10,000 small rests
  pdf-heads      1,000 PDF heads without an end marker, beside 10,000 empty CHK files
  jpeg-scan      64 MB of a baseline JPEG whose scan does not end, beside 64 small candidate rests

Usage: cost_corpus.py OUT [CASE ...]   (every case when none is named)
"""
import hashlib
import os
import random
import struct
import sys
import zlib

REST_SIZE = 4096


def junk(size, rng):
    """Bytes that begin with no signature: the first is 0x01."""
    data = bytearray(rng.randbytes(size))
    if data:
        data[0] = 1
    return bytes(data)


def write(folder, index, data):
    with open(os.path.join(folder, "FILE%04d.CHK" % index), "wb") as out:
        out.write(data)


def pad_to_cluster(data, cluster=4096):
    return data + bytes(-len(data) % cluster)


def dense_zeros(total, step=1 << 20):
    """A raw deflate stream of `total` zero bytes, made without deflating them all: after a full
    flush the window holds only zeros, so every further step of zeros deflates to the same bytes."""
    assert total % step == 0 and total // step >= 3
    zeros = bytes(step)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    second = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    third = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
    assert second == third
    last = packer.compress(zeros) + packer.flush()
    return first + second * (total // step - 3) + third + last


def zip_dense(folder, rng):
    stream = dense_zeros(4 << 30)
    name = b"zeros.bin"
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0008, 8, 0, 0, 0, 0, 0, len(name), 0)
    # The archive goes on in a CHK file that is not there: no descriptor, no directory.
    write(folder, 0, pad_to_cluster(header + name + stream))
    for i in range(1, 17):
        write(folder, i, junk(REST_SIZE, rng))


def tiff_ifd(entries, next_ifd):
    out = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        out += struct.pack("<HHII", tag, kind, count, value)
    return out + struct.pack("<I", next_ifd)


def tiff_shared(folder, rng):
    ifds = 4000
    strips = (8 << 20) // 8 - 4096  # offsets and counts: about 8 MB
    offsets_at = 8
    counts_at = offsets_at + 4 * strips
    first_ifd = counts_at + 4 * strips
    out = bytearray(b"II*\0" + struct.pack("<I", first_ifd))
    out += struct.pack("<I", 8) * strips  # every strip at offset 8
    out += struct.pack("<I", 0) * strips  # of no bytes
    ifd_size = 2 + 3 * 12 + 4
    for i in range(ifds):
        at = first_ifd + i * ifd_size
        entries = [(256, 4, 1, 64), (273, 4, strips, offsets_at), (279, 4, strips, counts_at)]
        out += tiff_ifd(entries, at + ifd_size if i + 1 < ifds else 0)
    write(folder, 0, pad_to_cluster(bytes(out)))


def tiff_subifds(folder, rng):
    count = (128 << 20) // 4
    list_at = 8 + 2 + 4 * 12 + 4
    sub_at = list_at + 4 * count
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    out += tiff_ifd([(256, 4, 1, 64), (273, 4, 1, 8), (279, 4, 1, 8), (330, 4, count, list_at)], 0)
    out += struct.pack("<I", sub_at) * count
    out += tiff_ifd([(256, 4, 1, 64), (273, 4, 1, 8), (279, 4, 1, 8)], 0)
    write(folder, 0, pad_to_cluster(bytes(out)))


def bmp_heads(folder, rng):
    width, height = 1024, 1024  # 24 bits: 3 MiB of pixels
    pixels = width * 3 * height
    header = b"BM" + struct.pack("<IHHI", 54 + pixels, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, pixels, 2835, 2835, 0, 0)
    for i in range(1000):
        write(folder, i, header + junk(4096 - len(header), rng))
    for i in range(1000, 11000):
        write(folder, i, junk(REST_SIZE, rng))


def pdf_heads(folder, rng):
    body = b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
    for i in range(1000):
        write(folder, i, body + bytes(rng.randrange(32, 127) for _ in range(4096 - len(body))))
    for i in range(1000, 11000):
        write(folder, i, b"")


def jpeg_scan(folder, rng):
    """A greyscale baseline JPEG of 16384 x 16384 pixels: its 4 million blocks, each a DC
    difference and up to 63 AC coefficients of random bits, take more than the head's 64 MB."""
    side = 16384
    frame = struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00"
    # DC: the one code 0, for differences of 11 bits. AC: 0 ends a block, 1 is a coefficient of
    # 10 bits.
    tables = b"\x00\x01" + bytes(15) + b"\x0b" + b"\x10\x02" + bytes(15) + b"\x00\x0a"
    head = b"\xff\xd8"
    jfif = b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    scan = b"\x01\x01\x00\x00\x3f\x00"
    for marker, body in ((0xE0, jfif), (0xC0, frame), (0xC4, tables), (0xDA, scan)):
        head += struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body
    # A run of blocks whose bits fill whole bytes, repeated.
    bits = []
    while not bits or len(bits) % 8:
        bits += [0] + [rng.getrandbits(1) for _ in range(11)]
        coefficients = rng.randrange(64)
        for _ in range(coefficients):
            bits += [1] + [rng.getrandbits(1) for _ in range(10)]
        if coefficients < 63:
            bits.append(0)
    unit = bytearray()
    for at in range(0, len(bits), 8):
        byte = int("".join(map(str, bits[at:at + 8])), 2)
        unit.append(byte)
        if byte == 0xFF:
            unit.append(0)
    size = 64 << 20
    data = head + bytes(unit) * ((size - len(head)) // len(unit) + 1)
    write(folder, 0, data[:size])
    for i in range(1, 65):
        write(folder, i, junk(REST_SIZE, rng))


CASES = {
    "zip-dense": zip_dense,
    "tiff-shared": tiff_shared,
    "tiff-subifds": tiff_subifds,
    "bmp-heads": bmp_heads,
    "pdf-heads": pdf_heads,
    "jpeg-scan": jpeg_scan,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    names = sys.argv[2:] or list(CASES)
    with open(__file__, "rb") as source:
        made_by = hashlib.sha256(source.read()).hexdigest()
    for name in names:
        folder = os.path.join(out, name)
        marker = os.path.join(folder, ".made")  # a hidden name: tumbo does not list it
        if os.path.isfile(marker) and open(marker).read() == made_by:
            continue
        print("making the cost case", name, "in", folder, file=sys.stderr)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            os.remove(os.path.join(folder, old))
        CASES[name](folder, random.Random(name))
        with open(marker, "w") as made:
            made.write(made_by)


if __name__ == "__main__":
    main()
