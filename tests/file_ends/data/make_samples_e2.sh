#!/bin/sh
# Remakes the real sample files of the ZIP, CAB, EXE/DLL, DOC/XLS and TIF readers' tests with
# Debian's own tools. Run from anywhere; writes into the folder of this script. Needs:
#   zip gcab gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 osslsigncode openssl
#   python3 python3-xlwt libgsf-bin imagemagick
# Inputs get fixed contents and times, so most files come out the same on every run; the EXEs,
# the encrypted ZIP, the gsf compound file and the signed files differ in some bytes (times, random
# salts and keys) when remade, not in their structure.
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC
python=/usr/bin/python3

# A throwaway key and certificate to sign a cabinet and a program with.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=sample -keyout key.pem \
  -out cert.pem 2> /dev/null

# Inputs: a text that deflates well and bytes that do not.
seq 1 400 > numbers.txt
$python -c "import random; random.seed(7); open('noise.bin','wb').write(bytes(random.getrandbits(8) for _ in range(3000)))"
# A file that holds the signature of a data descriptor, with sizes that do not fit its place.
printf 'before PK\007\010\001\002\003\004\377\000\000\000\377\000\000\000 after\n' > marker.txt
# A text of 100 000 bytes that packs small: more than one 32 KiB block of a cabinet.
seq 1 20000 | sed 's/^/line /' | head -c 100000 > lines.txt
touch -d '2020-01-02 03:04:05' numbers.txt noise.bin marker.txt lines.txt

# ZIP: one entry deflated, one stored (-n keeps .bin files stored), and an archive comment.
zip -X -q -n .bin "$out/zip_mixed.zip.tmp" numbers.txt noise.bin
echo "sample comment" | zip -q -z "$out/zip_mixed.zip.tmp" > /dev/null
mv "$out/zip_mixed.zip.tmp" "$out/zip_mixed.zip"
# Written to a pipe, zip cannot go back to fill in sizes: every entry has a data descriptor.
zip -X -q - numbers.txt noise.bin | cat > "$out/zip_streamed.zip"
zip -X -q -0 - numbers.txt marker.txt noise.bin | cat > "$out/zip_streamed_stored.zip"
# Python's zipfile, writing stored entries to a pipe, leaves their sizes to the data descriptor
# alone: a reader must find each descriptor, past the one that marker.txt holds.
$python - numbers.txt marker.txt <<'EOF' | cat > "$out/zip_python_stream.zip"
import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_STORED) as archive:
    for name in ("marker.txt", "numbers.txt"):
        entry = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        with open(name, "rb") as source, archive.open(entry, "w") as target:
            target.write(source.read())
EOF
# Forced Zip64: sizes in Zip64 extra fields, and the Zip64 end record and locator.
zip -X -q -fz "$out/zip_zip64.zip.tmp" numbers.txt
mv "$out/zip_zip64.zip.tmp" "$out/zip_zip64.zip"
# An encrypted entry, whose CRC cannot be checked without the password.
zip -X -q -P secret "$out/zip_encrypted.zip.tmp" numbers.txt
mv "$out/zip_encrypted.zip.tmp" "$out/zip_encrypted.zip"

# CAB: stored, and packed with MSZIP; gcab writes the data blocks' checksums. The packed one
# signed as well: its header gets a reserve area that places the signature after the cabinet.
# And a long text packed into several blocks.
gcab -c -n cabinet_stored.cab numbers.txt noise.bin
gcab -c -n -z cabinet_mszip.cab numbers.txt noise.bin
gcab -c -n -z cabinet_blocks.cab lines.txt
osslsigncode sign -certs cert.pem -key key.pem -in cabinet_mszip.cab -out cabinet_signed.cab \
  > /dev/null
mv cabinet_stored.cab cabinet_mszip.cab cabinet_signed.cab cabinet_blocks.cab "$out"

# EXE/DLL: a small 32-bit console program, stripped; a tiny program with its COFF symbol table
# left in; a 64-bit DLL; the console program signed, which puts a certificate table after the
# sections; and a DLL with resources and debug sections. The linker sets the image checksum of each (osslsigncode sets it anew).
cat > hello.c <<'EOF'
#include <windows.h>
int main(void) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "hello\n", 6, &written, NULL);
  return 0;
}
EOF
i686-w64-mingw32-gcc -Os -s -o "$out/pe_console.exe" hello.c
cat > tiny.c <<'EOF'
int start(void) { return 42; }
EOF
i686-w64-mingw32-gcc -Os -nostdlib -Wl,-e,_start -o "$out/pe_symbols.exe" tiny.c
cat > dll.c <<'EOF'
__declspec(dllexport) int add(int a, int b) { return a + b; }
EOF
x86_64-w64-mingw32-gcc -Os -s -shared -o "$out/pe_library.dll" dll.c
osslsigncode sign -certs cert.pem -key key.pem -in "$out/pe_console.exe" \
  -out signed.exe > /dev/null
mv signed.exe "$out/pe_signed.exe"
# A 64-bit DLL built as Wine builds its own: resources, debug sections whose long names lie in the
# string table, and the COFF symbol table and string table last in the file.
cat > resources.rc <<'EOF'
1 VERSIONINFO
FILEVERSION 1,0,0,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileDescription", "sample library"
    END
  END
END
STRINGTABLE
BEGIN
  1 "first"
  2 "second"
END
EOF
echo 'int entry(void *module, unsigned reason, void *reserved) { return 1; }' > entry.c
x86_64-w64-mingw32-windres resources.rc -O coff -o resources.res
x86_64-w64-mingw32-gcc -Os -g -nostdlib -shared -Wl,-e,entry -Wl,--no-insert-timestamp \
  -o "$out/pe_debug.dll" dll.c entry.c resources.res

# DOC/XLS: a workbook written by python3-xlwt, and a compound file made by gsf from three files,
# one small enough for the mini stream and one in regular sectors.
$python - "$out/compound_workbook.xls" <<'EOF'
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("numbers")
for row in range(200):
    sheet.write(row, 0, row)
    sheet.write(row, 1, "row %d" % row)
book.save(sys.argv[1])
EOF
head -c 300 numbers.txt > small.txt
gsf createole "$out/compound_gsf.doc" small.txt noise.bin numbers.txt > /dev/null 2>&1

# TIF: little-endian, uncompressed in strips; LZW; tiled; and two pages (two IFDs in a chain).
convert=/usr/bin/convert
$convert -size 40x30 gradient:red-blue -endian LSB -compress none -define tiff:rows-per-strip=8 \
  "$out/tiff_strips.tif"
$convert -size 40x30 gradient:red-blue -endian LSB -compress lzw "$out/tiff_lzw.tif"
$convert -size 40x30 gradient:red-blue -endian LSB -compress none \
  -define tiff:tile-geometry=16x16 "$out/tiff_tiled.tif"
$convert -size 20x20 gradient:white-black -size 20x20 xc:green -endian LSB -compress none \
  "$out/tiff_pages.tif"

chmod 644 "$out"/zip_* "$out"/cabinet_* "$out"/pe_* "$out"/compound_* "$out"/tiff_*
