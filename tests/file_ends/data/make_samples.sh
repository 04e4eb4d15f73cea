#!/usr/bin/env bash
# Remakes the sample files of the format readers' tests, in this folder, with Debian tools:
#   apt-get install imagemagick libjpeg-turbo-progs libimage-exiftool-perl sox lame abcmidi \
#     ghostscript qpdf python3
# Write (.WRI), AVI and RIFF MIDI files have no writer among Debian's tools; they are put
# together by the short Python programs below from the documented layouts (the AVI from JPEG
# frames made here, the RIFF MIDI around a MIDI file made here). Each file stays small.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- JPEG ---------------------------------------------------------------------------------
convert -size 160x120 -seed 3 plasma:fractal "$work/picture.ppm"
# Baseline, colour, chroma subsampled 2x2: one interleaved scan.
convert "$work/picture.ppm" -quality 75 -sampling-factor 2x2 -strip jpeg_baseline.jpg
# Restart markers after every 3 MCUs (so their numbers wrap past 7 several times).
cjpeg -quality 75 -restart 3B "$work/picture.ppm" >jpeg_restart.jpg
# Sequential but not interleaved: one scan per component, each with its own MCU count.
printf '0;\n1;\n2;\n' >"$work/scans.txt"
cjpeg -quality 75 -scans "$work/scans.txt" "$work/picture.ppm" >jpeg_component_scans.jpg
# Progressive: many scans with tables between them.
convert "$work/picture.ppm" -quality 75 -interlace Plane -strip jpeg_progressive.jpg
# An EXIF block in APP1 that holds a JPEG thumbnail, with an EOI marker of its own.
convert "$work/picture.ppm" -resize 20x15 -quality 60 "$work/thumb.jpg"
cp jpeg_baseline.jpg jpeg_exif_thumbnail.jpg
exiftool -q -overwrite_original '-ThumbnailImage<='"$work/thumb.jpg" -Make=Sample \
  jpeg_exif_thumbnail.jpg

# --- GIF ----------------------------------------------------------------------------------
convert -size 60x40 -seed 3 plasma:fractal -colors 64 gif_still.gif
convert -delay 10 -size 32x32 -seed 1 plasma:fractal -seed 2 plasma:fractal \
  -seed 3 plasma:fractal -colors 32 -loop 0 gif_animated.gif
convert -size 40x30 -seed 5 plasma:fractal -colors 16 -interlace GIF GIF87:gif87_interlaced.gif

# --- BMP ----------------------------------------------------------------------------------
convert -size 21x10 -seed 3 plasma:fractal BMP3:bmp_rgb24.bmp    # rows padded to 4 bytes
convert -size 16x8 -seed 3 plasma:fractal -alpha set BMP:bmp_v5.bmp
convert -size 16x8 -seed 3 plasma:fractal BMP2:bmp_core.bmp
convert -size 40x20 -seed 3 plasma:fractal -colors 16 -type Palette -compress RLE \
  BMP3:bmp_rle8.bmp

# --- RIFF: WAV, AVI, MIDI -----------------------------------------------------------------
sox -n -r 8000 -c 1 -b 16 wav_tone.wav synth 0.5 sine 440 vol 0.5
sox -n -r 8000 -c 2 -b 24 wav_stereo24.wav synth 0.1 sine 440 sine 660 vol 0.5
cat >"$work/tune.abc" <<'ABC'
X:1
T:Sample
M:4/4
L:1/8
K:C
CDEF GABc|cBAG FEDC|
ABC
abc2midi "$work/tune.abc" -o mid_tune.mid >/dev/null
convert -size 32x24 -seed 1 plasma:fractal -quality 60 "$work/frame1.jpg"
convert -size 32x24 -seed 2 plasma:fractal -quality 60 "$work/frame2.jpg"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]

def chunk(fourcc, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return fourcc + struct.pack("<I", len(payload)) + payload + pad

def listing(kind, payload):
    return chunk(b"LIST", kind + payload)

# A RIFF MIDI file: the MIDI file made above as the data chunk of a RIFF of form RMID.
midi = open("mid_tune.mid", "rb").read()
body = b"RMID" + chunk(b"data", midi)
open("mid_tune.rmi", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)

# An AVI of two Motion-JPEG frames: header list, stream list, movi list and an index.
frames = [open(f"{work}/frame{i}.jpg", "rb").read() for i in (1, 2)]
avih = struct.pack("<IIIIIIIIII4I", 100000, 0, 0, 0x10, len(frames), 0, 1, 0, 32, 24, 0, 0, 0, 0)
strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"MJPG", 0, 0, 0, 0, 1, 10, 0,
                   len(frames), 0, 0xFFFFFFFF, 0, 0, 0, 32, 24)
strf = struct.pack("<IiiHH4sIiiII", 40, 32, 24, 1, 24, b"MJPG", 32 * 24 * 3, 0, 0, 0, 0)
hdrl = listing(b"hdrl", chunk(b"avih", avih) +
               listing(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
movi_chunks = [chunk(b"00dc", f) for f in frames]
movi = listing(b"movi", b"".join(movi_chunks))
index, offset = b"", 4
for c, f in zip(movi_chunks, frames):
    index += struct.pack("<4sIII", b"00dc", 0x10, offset, len(f))
    offset += len(c)
body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
open("avi_mjpeg.avi", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

# --- MP3 ----------------------------------------------------------------------------------
sox -n -r 22050 -c 1 -b 16 "$work/voice.wav" synth 1.0 sine 300-900 vol 0.5
lame --quiet -b 32 --add-id3v2 --tt Sample --ta Tumbo "$work/voice.wav" mp3_tagged.mp3
lame --quiet -b 32 --id3v2-only --tt Sample "$work/voice.wav" mp3_id3v2_only.mp3

# --- PDF ----------------------------------------------------------------------------------
cat >"$work/page.ps" <<'PS'
%!PS
/Helvetica findfont 24 scalefont setfont
72 720 moveto (First page) show showpage
72 720 moveto (Second page) show showpage
PS
gs -q -dNOPAUSE -dBATCH -dCompressPages=false -sDEVICE=pdfwrite -o pdf_plain.pdf "$work/page.ps"
qpdf --linearize pdf_plain.pdf pdf_linearized.pdf
qpdf --object-streams=generate pdf_plain.pdf pdf_xref_stream.pdf
# An incremental update appended to the plain file: a changed Info dictionary, its own table and
# a trailer that points back at the first table.
python3 - <<'PY'
import re
data = open("pdf_plain.pdf", "rb").read()
first_xref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
size = int(re.findall(rb"/Size\s+(\d+)", data)[-1])
root = re.findall(rb"/Root\s+(\d+ \d+ R)", data)[-1]
obj_offset = len(data)
obj = b"%d 0 obj\n<< /Title (Updated) >>\nendobj\n" % size
xref_offset = obj_offset + len(obj)
update = (obj + b"xref\n%d 1\n%010d 00000 n \n" % (size, obj_offset) +
          b"trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
          % (size + 1, root, size, first_xref, xref_offset))
open("pdf_updated.pdf", "wb").write(data + update)
PY

# --- Write --------------------------------------------------------------------------------
# Header page; text; one character-format page; one paragraph-format page; a section page;
# a font table page. The page numbers in the header follow one another as in files Write saves.
python3 - <<'PY'
import struct
text = b"A recovered letter.\r\n"
fc_mac = 128 + len(text)
pn_char = (fc_mac + 127) // 128
pn_para = pn_char + 1
pn_sep = pn_para + 1
pn_ffntb = pn_sep + 1
pn_mac = pn_ffntb + 1
header = struct.pack("<HHH4HI6H", 0xBE31, 0, 0xAB00, 0, 0, 0, 0, fc_mac,
                     pn_para, pn_sep, pn_sep, pn_ffntb, pn_ffntb, pn_ffntb)
header += b"\0" * (96 - len(header)) + struct.pack("<H", pn_mac)
header += b"\0" * (128 - len(header))
def fkp(fc_first, fc_lim):  # one run of default properties
    page = struct.pack("<IIh", fc_first, fc_lim, -1)
    return page + b"\0" * (127 - len(page)) + b"\x01"
pages = text + b"\0" * (pn_char * 128 - fc_mac)
pages += fkp(128, fc_mac) + fkp(128, fc_mac)
pages += b"\x66\0" + b"\0" * 126                                   # section properties
pages += struct.pack("<HH", 1, 8) + b"\x31Arial\0" + b"\xff\xff" + b"\0" * 115  # fonts
open("wri_letter.wri", "wb").write(header + pages)
PY
ls -l *.jpg *.gif *.bmp *.wav *.avi *.mid *.rmi *.mp3 *.pdf *.wri
