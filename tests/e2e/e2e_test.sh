#!/usr/bin/env bash
# End-to-end runs of the built program through its terminal form, one case per call:
#   e2e_test.sh PATH/TO/tumbo VERSION CASE
# Every case copies the program into a fresh temporary program folder (it keeps its settings
# file beside itself) and runs it without a display, answering the choosers on standard input.
set -uo pipefail

built=$1
version=$2
case_name=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
mkdir -p "$prog" "$work/home" "$work/config"
cp "$built" "$prog/tumbo"
tumbo="$prog/tumbo"
settings="$prog/tumbo.ini"
unset DISPLAY WAYLAND_DISPLAY
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LC_ALL=C
chk="$work/lost/FOUND.000"
dest="$work/recovered"

fail() {
  echo "FAIL [$case_name]: $*" >&2
  for f in out err; do
    if [[ -f "$work/$f" ]]; then
      echo "---- std$f:" >&2
      head -c 4000 "$work/$f" | cat -A >&2
    fi
  done
  exit 1
}
expect_eq() {  # actual expected what
  [[ "$1" == "$2" ]] || fail "$3: got '$1', expected '$2'"
}
expect_file_eq() {  # file expected-file
  [[ -f "$1" ]] || fail "missing $1"
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}
expect_line() {  # file line
  grep -qxF -- "$2" "$1" || fail "no line '$2' in $1"
}

# Runs the program with the arguments after $1, and the text $1 piped to its standard input;
# standard output and error go to $work/out and $work/err, the exit status to $status.
run() {
  local input=$1
  shift
  printf '%s' "$input" | "$tumbo" "$@" >"$work/out" 2>"$work/err"
  status=${PIPESTATUS[1]}
}

# A folder of CHK files with known content:
#   FILE0000.CHK  JPG signature in block 0, 256 bytes        -> FILE0000.JPG, the whole file
#   FILE0001.CHK  ZIP signature in block 1, 256 bytes        -> FILE0001.ZIP, from byte 128 on
#   FILE0002.CHK  "MZ" in block 0, 128 bytes                 -> FILE0002.EXE, .DLL and .OCX
#   FILE0003.CHK  no signature, 300 bytes                    -> nothing
make_chk_folder() {
  mkdir -p "$chk" "$dest"
  { printf '\xff\xd8\xff\xe0'; head -c 252 /dev/zero | tr '\0' j; } >"$chk/FILE0000.CHK"
  { head -c 128 /dev/zero | tr '\0' -; printf 'PK'; head -c 126 /dev/zero | tr '\0' z; } \
    >"$chk/FILE0001.CHK"
  { printf 'MZ'; head -c 126 /dev/zero | tr '\0' m; } >"$chk/FILE0002.CHK"
  head -c 300 /dev/zero | tr '\0' x >"$chk/FILE0003.CHK"
  (cd "$chk" && sha256sum ./*) >"$work/chk.sha256"
}

expect_recovered_fixture() {
  expect_file_eq "$dest/FILE0000.JPG" "$chk/FILE0000.CHK"
  tail -c +129 "$chk/FILE0001.CHK" >"$work/expected.zip"
  expect_file_eq "$dest/FILE0001.ZIP" "$work/expected.zip"
  for type in EXE DLL OCX; do expect_file_eq "$dest/FILE0002.$type" "$chk/FILE0002.CHK"; done
  expect_eq "$(cd "$dest" && ls | tr '\n' ' ')" \
    "FILE0000.JPG FILE0001.ZIP FILE0002.DLL FILE0002.EXE FILE0002.OCX " "recovered files"
  (cd "$chk" && sha256sum --quiet -c "$work/chk.sha256") || fail "a CHK file changed"
  expect_line "$work/err" "Recovered 5 files (768 bytes) from 4 CHK files into $dest/"
}

case_recover() {
  make_chk_folder
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status"
  expect_recovered_fixture
  # The destination chooser opens at the CHK file's folder.
  expect_line "$work/out" "Folder [$chk]: "
  # One plain status line per change, on standard error.
  expect_eq "$(head -n 1 "$work/err")" $'\t\tReading' "first status line"
  expect_line "$work/err" $'JPG\t'"$chk/FILE0000.CHK"$'\t***** Recovering *****'
  expect_line "$work/err" $'OCX\t'"$chk/FILE0002.CHK"$'\t***** Recovering *****'
  expect_eq "$(grep -c 'Recovering' "$work/err")" 5 "copies started"
  # Types in the order of the settings file: JPG first, MP3 last.
  expect_eq "$(grep -v '^Recovered' "$work/err" | tail -n 1 | cut -f 1)" MP3 "last type"
  # A second run gives the same files again.
  run "$dest"$'\n' "$chk/file0002.chk"
  expect_eq "$status" 0 "exit status of the second run"
  expect_recovered_fixture
  # A bare file name counts from the current folder, where the destination chooser opens too.
  rm -f "$dest"/*
  (cd "$chk" && run "$dest"$'\n' FILE0002.CHK && exit "$status")
  status=$?
  expect_eq "$status" 0 "exit status with a bare file name"
  expect_line "$work/out" "Folder [.]: "
  expect_recovered_fixture
}

case_first_start() {
  make_chk_folder
  run "" "$chk/FILE0000.CHK"  # end of input cancels the destination
  expect_eq "$status" 1 "exit status"
  [[ -f "$settings" ]] || fail "no settings file after the first start"
  expect_eq "$(wc -l <"$settings")" 24 "lines of the settings file"
  expect_eq "$(sed -n 1p "$settings" | tr -d '\r')" "[tumbo]" "section line"
  expect_eq "$(sed -n 2p "$settings" | tr -d '\r')" "Program=$tumbo" "line 2"
  expect_eq "$(sed -n 3p "$settings" | tr -d '\r')" "IniFile=$settings" "line 3"
  expect_eq "$(sed -n '4,24p' "$settings" | cut -d= -f1 | tr '\n' ' ')" \
    "JPG GIF ZIP CAB EXE DLL OCX WRI BMP DOC PPT XLS PDF HTML HTM WAV MID AVI RAR TIF MP3 " \
    "signature keys"
  expect_eq "$(sed -n 4p "$settings" | tr -d '\r\n' | od -An -tx1 | tr -d ' \n')" \
    "4a50473dffd8ffe0" "JPG line"
  [[ -z "$(ls -A "$dest")" ]] || fail "a cancelled run wrote into the destination"
  [[ ! -s "$work/err" ]] || fail "a cancelled run wrote on standard error"
  # A second start leaves it as it was.
  cp "$settings" "$work/first.ini"
  run "" "$chk/FILE0000.CHK"
  expect_file_eq "$settings" "$work/first.ini"
}

# IniFile in the default file names a file not made yet, in a folder that exists: the next start
# makes it, complete, and the default file keeps what it holds. A program moved together with its
# settings file keeps using the old path, made anew while its folder is there; once that folder is
# gone too, the default file is used and the run says so.
case_redirect() {
  local target="$work/conf/tumbo.ini" sample="$work/samples/song.ogg"
  mkdir -p "$work/conf" "$work/samples"
  printf 'OggS' >"$sample"
  printf '[tumbo]\r\nIniFile=%s\r\n' "$target" >"$settings"
  cp "$settings" "$work/default.ini"
  expect_redirect_made() {  # what
    expect_eq "$status" 0 "exit status $1"
    [[ ! -s "$work/err" ]] || fail "standard error $1"
    expect_file_eq "$settings" "$work/default.ini"
    [[ -f "$target" ]] || fail "the redirect's file was not made $1"
    expect_eq "$(wc -l <"$target")" 25 "lines of the redirect's file $1"
    expect_eq "$(sed -n 2p "$target" | tr -d '\r')" "Program=$tumbo" "line 2 $1"
    expect_eq "$(sed -n 3p "$target" | tr -d '\r')" "IniFile=$target" "line 3 $1"
    expect_eq "$(sed -n '4,24p' "$target" | cut -d= -f1 | tr '\n' ' ')" \
      "JPG GIF ZIP CAB EXE DLL OCX WRI BMP DOC PPT XLS PDF HTML HTM WAV MID AVI RAR TIF MP3 " \
      "signature keys $1"
    expect_eq "$(sed -n 25p "$target" | tr -d '\r')" "OGG=Og" "the learned line $1"
  }
  run "" "$sample"
  expect_redirect_made "at the first start"

  mkdir "$work/moved"
  mv "$tumbo" "$settings" "$work/moved/"
  tumbo="$work/moved/tumbo" settings="$work/moved/tumbo.ini"
  rm "$target"
  run "" "$sample"
  expect_redirect_made "after a move"

  rm -r "$work/conf"
  run "" "$sample"
  expect_eq "$status" 0 "exit status with the redirect's folder gone"
  expect_eq "$(cat "$work/err")" "tumbo: IniFile in $settings names $target, which does not exist; \
$settings is used instead." "the notice"
  expect_eq "$(sed -n 2p "$settings" | tr -d '\r')" "IniFile=$target" "the redirect as written"
  expect_line "$settings" $'OGG=Og\r'
  [[ ! -e "$work/conf" ]] || fail "the redirect's folder was made"
}

case_errors() {
  make_chk_folder
  # A recovered file that cannot be created: its name is taken by a folder.
  mkdir "$dest/FILE0000.JPG"
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 2 "exit status when a recovered file cannot be created"
  grep -q "^tumbo: .*$dest/FILE0000.JPG" "$work/err" || fail "no error report naming the file"
  rmdir "$dest/FILE0000.JPG"
  # A destination that cannot be written (permissions do not hold for root).
  if [[ $EUID -ne 0 ]]; then
    chmod 555 "$dest"
    run "$dest"$'\n' "$chk/FILE0000.CHK"
    chmod 755 "$dest"
    expect_eq "$status" 2 "exit status for a destination that cannot be written"
    grep -q '^tumbo: ' "$work/err" || fail "no error report for the destination"
  fi
  # A destination that is no folder cancels a script's run.
  : >"$work/nowhere"
  run "$work/nowhere"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 1 "exit status for a destination that is no folder"
  expect_line "$work/out" "$work/nowhere is not a folder"
  # A file type that cannot name a file.
  printf 'a/b=PK\n' >>"$settings"
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 2 "exit status for the type a/b"
  grep -q '^tumbo: .*a/b' "$work/err" || fail "no error report naming the type"
  [[ ! -e "$dest/FILE0001.a" ]] || fail "something was written for the type a/b"
  (cd "$chk" && sha256sum --quiet -c "$work/chk.sha256") || fail "a CHK file changed"
}

case_learning() {
  make_chk_folder
  mkdir -p "$work/samples"
  printf 'OggS and more' >"$work/samples/song.ogg"
  run "" "$work/samples/song.ogg"
  expect_eq "$status" 0 "exit status"
  expect_line "$work/out" \
    "Best-guess file header information for OGG file types has been added to the INI file."
  tr -d '\r' <"$settings" | grep -qx 'OGG=Og' || fail "no OGG=Og line in the settings file"
  cp "$settings" "$work/learned.ini"

  # The next recovery finds OGG data, after the built-in types.
  { printf 'OggS'; head -c 124 /dev/zero | tr '\0' o; } >"$chk/FILE0004.CHK"
  run "$dest"$'\n' "$chk/FILE0004.CHK"
  expect_eq "$status" 0 "exit status of the recovery"
  expect_file_eq "$dest/FILE0004.OGG" "$chk/FILE0004.CHK"
  expect_eq "$(grep -v '^Recovered' "$work/err" | tail -n 1 | cut -f 1)" OGG "last type"

  # Arguments that name no file, and samples that are refused, change nothing.
  run "" "\"$work/samples/song.ogg\""
  expect_eq "$status" 1 "exit status for a quoted path"
  expect_line "$work/out" "\"\"$work/samples/song.ogg\"\" isn't a file"
  run "" "$work/samples"
  expect_eq "$status" 1 "exit status for a folder"
  expect_line "$work/out" "\"$work/samples\" isn't a file"
  printf 'O' >"$work/samples/short.ogg"
  run "" "$work/samples/short.ogg"
  expect_eq "$status" 1 "exit status for a sample too short"
  grep -q 'too short' "$work/out" || fail "no 'too short' message"
  expect_file_eq "$settings" "$work/learned.ini"
  # A second byte that the settings file cannot hold would leave a signature of one byte.
  printf 'L\0\0\0' >"$work/samples/s.lnk"
  run "" "$work/samples/s.lnk"
  expect_eq "$status" 1 "exit status for a zero second byte"
  expect_line "$work/out" "\"$work/samples/s.lnk\" has a second byte that the INI file cannot hold as file header information. Nothing has been added to the INI file."
  expect_file_eq "$settings" "$work/learned.ini"

  # A wildcard that matches a file but names none fails at the open.
  run "" "$work/samples/*.ogg"
  expect_eq "$status" 2 "exit status for a wildcard argument"
  grep -q '^tumbo: ' "$work/err" || fail "no error report"
  expect_file_eq "$settings" "$work/learned.ini"
}

case_no_argument() {
  make_chk_folder
  mkdir -p "$work/empty/sub"
  printf 'x' >"$work/empty/sub/FILE0000.CHK"
  printf 'x' >"$work/empty/.FILE0001.CHK"

  # Cancel, and a folder without CHK files of its own, end before the settings file is made.
  run ""
  expect_eq "$status" 1 "exit status after cancel"
  expect_line "$work/out" "      This utility may not work on your system. If it does, you're welcome to it.   Tumbo $version"
  run "$work/empty"$'\n'
  expect_eq "$status" 1 "exit status for a folder without CHK files"
  expect_line "$work/out" "Unable to find CHK files in that directory. Program will now terminate so you can locate your CHK files."
  [[ ! -e "$settings" ]] || fail "the settings file was made before a folder was accepted"

  run "$chk"$'\n'"$dest"$'\n'
  expect_eq "$status" 0 "exit status"
  expect_eq "$(head -n 1 "$work/out")" "      You can supply a file name as an argument by dropping it on the TUMBO.EXE file entry. This help screen will appear when you do not supply an argument." "first line"
  expect_line "$work/out" "Folder [$HOME]: "
  expect_line "$work/out" "Folder [$chk]: "
  expect_recovered_fixture
}

case_no_chk_files() {
  make_chk_folder
  # Nothing to recover: said on standard error, and the destination is not asked for.
  run "$dest"$'\n' "$work/nonexistent/F0.CHK"
  expect_eq "$status" 1 "exit status for a folder that does not exist"
  expect_eq "$(cat "$work/err")" "tumbo: No CHK files in $work/nonexistent/" "standard error"
  [[ ! -s "$work/out" ]] || fail "the destination was asked for"
  # Two arguments whose first names nothing: joined into one path, whose folder part names no
  # folder.
  run "$dest"$'\n' "$work/nonexistent/F0.CHK" "$chk/FILE0001.CHK"
  expect_eq "$status" 1 "exit status for two arguments"
  expect_eq "$(cat "$work/err")" "tumbo: No CHK files in $work/nonexistent/F0.CHK $chk/" \
    "standard error for two arguments"
  [[ -z "$(ls -A "$dest")" ]] || fail "something was recovered"
}

case_dropped() {
  make_chk_folder
  # Two CHK files dropped at once: the first recovers its folder, the second is named as left out.
  run "$dest"$'\n' "$chk/FILE0000.CHK" "$chk/FILE0001.CHK"
  expect_eq "$status" 0 "exit status for two CHK files"
  expect_line "$work/out" "Folder [$chk]: "
  expect_line "$work/err" "tumbo: the first of 2 arguments decides the run, left out: \"$chk/FILE0001.CHK\""
  expect_recovered_fixture
  # A sample dropped with a CHK file: the sample is learned from.
  mkdir -p "$work/samples"
  printf 'He' >"$work/samples/hello.txt"
  run "" "$work/samples/hello.txt" "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status for a sample and a CHK file"
  tr -d '\r' <"$settings" | grep -qx 'TXT=He' || fail "hello.txt was not learned from"
  expect_line "$work/err" "tumbo: the first of 2 arguments decides the run, left out: \"$chk/FILE0000.CHK\""
  # A path with a space, split into two arguments, still names its CHK file: nothing left out.
  mkdir -p "$work/lost files"
  cp "$chk/FILE0002.CHK" "$work/lost files/"
  rm -rf "$dest" && mkdir -p "$dest"
  run "$dest"$'\n' "$work/lost" "files/FILE0002.CHK"
  expect_eq "$status" 0 "exit status for a split path"
  expect_line "$work/out" "Folder [$work/lost files]: "
  expect_file_eq "$dest/FILE0002.EXE" "$chk/FILE0002.CHK"
  grep -q 'left out' "$work/err" && fail "an argument of a split path was left out"
  return 0
}

case_replaced() {
  mkdir -p "$chk" "$dest"
  # A.1.CHK and A.2.CHK both give A.JPG: the second copy replaces the first.
  { printf '\xff\xd8\xff\xe0'; head -c 124 /dev/zero | tr '\0' a; } >"$chk/A.1.CHK"
  { printf '\xff\xd8\xff\xe0'; head -c 60 /dev/zero | tr '\0' b; } >"$chk/A.2.CHK"
  run "$dest"$'\n' "$chk/A.1.CHK"
  expect_eq "$status" 0 "exit status"
  expect_file_eq "$dest/A.JPG" "$chk/A.2.CHK"
  expect_line "$work/err" "tumbo: $dest/A.JPG from $chk/A.2.CHK replaced the one from $chk/A.1.CHK"
  expect_line "$work/err" "Recovered 1 file (64 bytes) from 2 CHK files into $dest/"
}

case_dest() {
  make_chk_folder
  # A destination that does not exist yet: a script gets it made, parents too, and is told so.
  run "$work/new/deeper/"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status with a new destination"
  expect_line "$work/err" "tumbo: created $work/new/deeper"
  expect_line "$work/err" "Recovered 5 files (768 bytes) from 4 CHK files into $work/new/deeper/"
  # On a terminal the user is asked first: a pseudo-terminal, made by script(1).
  printf '%s\ny\n' "$work/asked" |
    script -qec "$(printf '%q ' "$tumbo" "$chk/FILE0000.CHK")" /dev/null >"$work/out" 2>&1
  expect_eq "$?" 0 "exit status on a terminal"
  grep -qF "Create $work/asked? [y/N] " "$work/out" || fail "no question before making the folder"
  expect_file_eq "$work/asked/FILE0000.JPG" "$chk/FILE0000.CHK"
  # A folder that cannot be made: why, and the run is cancelled.
  run "$chk/FILE0000.CHK/sub"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 1 "exit status when the folder cannot be made"
  expect_line "$work/out" "Cannot create the folder $chk/FILE0000.CHK/sub: File exists"
  # An existing folder whose path is longer than the system takes is no "not a folder".
  local long="$work/long"
  for _ in $(seq 17); do long="$long/$(printf 'd%.0s' $(seq 250))"; done
  mkdir -p "$long"
  run "$long"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 1 "exit status for a path too long"
  expect_line "$work/out" "$long: File name too long"
  (cd "$chk" && sha256sum --quiet -c "$work/chk.sha256") || fail "a CHK file changed"
}

case_info() {
  run "" --help
  expect_eq "$status" 0 "exit status of --help"
  expect_eq "$(head -n 1 "$work/out")" "Usage: tumbo [FILE]" "first line of the usage"
  expect_eq "$(tail -n 1 "$work/out")" "Settings file: $settings" "last line of the usage"
  [[ ! -s "$work/err" ]] || fail "--help wrote on standard error"
  run "" --version
  expect_eq "$status" 0 "exit status of --version"
  expect_eq "$(cat "$work/out")" "Tumbo $version" "version"
  [[ ! -e "$settings" ]] || fail "--help or --version wrote the settings file"
  # An answer that cannot be written is an error report.
  "$tumbo" --help >/dev/full 2>"$work/err"
  expect_eq "$?" 2 "exit status when standard output is full"
  grep -q '^tumbo: ' "$work/err" || fail "no error report for a full standard output"
  # Arguments that only begin like them are samples to learn from.
  mkdir -p "$work/samples"
  printf 'He' >"$work/samples/--help.txt"
  (cd "$work/samples" && run "" --help.txt && exit "$status")
  expect_eq "$?" 0 "exit status of learning from --help.txt"
  tr -d '\r' <"$settings" | grep -qx 'TXT=He' || fail "--help.txt was not learned from"
}

case_interrupt() {
  mkdir -p "$chk" "$dest"
  # A long copy: the JPG signature at the start of a big sparse CHK file.
  truncate -s 8G "$chk/FILE0000.CHK"
  printf '\xff\xd8\xff\xe0' | dd of="$chk/FILE0000.CHK" conv=notrunc status=none
  printf '%s\n' "$dest" >"$work/answer"
  set -m  # its own process group, so the background run does not ignore SIGINT
  "$tumbo" "$chk/FILE0000.CHK" <"$work/answer" >"$work/out" 2>"$work/err" &
  local pid=$!
  set +m
  local tries=0
  until grep -q 'Recovering' "$work/err"; do
    tries=$((tries + 1))
    [[ $tries -lt 600 ]] || { kill -KILL "$pid"; fail "the copy did not start"; }
    kill -0 "$pid" 2>/dev/null || fail "the program ended before the copy started"
    sleep 0.05
  done
  kill -INT "$pid"
  wait "$pid"
  status=$?
  expect_eq "$status" 130 "exit status after SIGINT"
  local partial="$dest/FILE0000.JPG"
  [[ -f "$partial" ]] || fail "the partial copy was not kept"
  local size
  size=$(stat -c %s "$partial")
  [[ $size -gt 0 && $size -lt 8589934592 ]] || fail "partial copy of $size bytes"
  cmp -s -n "$size" "$partial" "$chk/FILE0000.CHK" || fail "the partial copy is no prefix"
  # The file left incomplete is named, with what it holds and what it would have held.
  local grouped
  grouped=$(printf '%s' "$size" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta')
  expect_line "$work/err" "tumbo: $partial is incomplete: $grouped of 8,589,934,592 bytes"
  grep -q '^Recovered' "$work/err" && fail "an interrupted run printed the summary"
  return 0
}

case_large() {
  mkdir -p "$chk" "$dest"
  # 5 GiB, sparse; a ZIP signature 1 MiB before the end, past the 4 GiB mark.
  local size=$((5 * 1024 * 1024 * 1024)) tail_bytes=$((1024 * 1024))
  truncate -s "$size" "$chk/FILE0000.CHK"
  { printf 'PK'; head -c $((tail_bytes - 2)) /dev/urandom; } |
    dd of="$chk/FILE0000.CHK" bs=1M seek=$(((size - tail_bytes) / 1048576)) conv=notrunc \
      status=none iflag=fullblock
  expect_eq "$(stat -c %s "$chk/FILE0000.CHK")" "$size" "CHK file size"
  local before
  before=$(tail -c "$tail_bytes" "$chk/FILE0000.CHK" | sha256sum)
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status"
  expect_eq "$(stat -c %s "$dest/FILE0000.ZIP")" "$tail_bytes" "recovered size"
  expect_eq "$(sha256sum <"$dest/FILE0000.ZIP")" "$before" "recovered content"
  expect_eq "$(tail -c "$tail_bytes" "$chk/FILE0000.CHK" | sha256sum)" "$before" "CHK tail"
  expect_eq "$(stat -c %s "$chk/FILE0000.CHK")" "$size" "CHK file size afterwards"
}

# CHK files that begin a picture or a page no signature of the table finds: nothing is recovered
# for them, and the run ends with one notice per format, in both modes. A folder that the table
# finds gets none.
case_table_misses() {
  make_chk_folder
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status"
  expect_eq "$(grep -c 'no signature of the table finds' "$work/err")" 0 "notices for a found folder"
  rm -rf "$chk" "$dest"
  mkdir -p "$chk" "$dest"
  for i in 0 1 2; do
    { printf '\xff\xd8\xff\xe1\x1c\x45Exif\0\0'; head -c 500 /dev/zero | tr '\0' e; } \
      >"$chk/FILE000$i.CHK"
  done
  printf '<html>\n<head><title>page</title></head>\n</html>\n' >"$chk/FILE0003.CHK"
  local jpeg_notice html_notice
  jpeg_notice='tumbo: 3 CHK files begin with a JPEG picture that no signature of the table finds:'
  jpeg_notice+=' change JPG=FF D8 FF E0 in the settings file to JPG=FF D8 FF, which finds every'
  jpeg_notice+=' JPEG picture (the settings file holds a signature'"'"'s bytes themselves, not their'
  jpeg_notice+=' hex digits: see "Teaching Tumbo new types" in README)'
  html_notice='tumbo: 1 CHK file begins with an HTML page that no signature of the table finds:'
  html_notice+=' add the line SHTML=<html to the settings file, which finds files that begin so'
  for mode in copy cut; do
    if [[ $mode == cut ]]; then
      printf '[options]\r\nFileEnds=cut\r\n' >>"$settings"
    fi
    run "$dest"$'\n' "$chk/FILE0000.CHK"
    expect_eq "$status" 0 "exit status ($mode)"
    expect_line "$work/err" "$jpeg_notice"
    expect_line "$work/err" "$html_notice"
    expect_eq "$(grep -c 'no signature of the table finds' "$work/err")" 2 "notices ($mode)"
    expect_eq "$(ls "$dest" | wc -l)" 0 "files recovered ($mode)"
    # The notices close the run, before its summary line.
    [[ "$(tail -n 1 "$work/err")" == "Recovered 0 files (0 bytes) from 4 CHK files into $dest/"* ]] ||
      fail "the summary is not the last line ($mode)"
  done
  # The advised line finds every picture.
  printf 'JPG=\xff\xd8\xff\r\n' >"$work/jpg-line"
  sed -i 's/^JPG=.*$//' "$settings"
  python3 - "$settings" "$work/jpg-line" <<'PY'
import sys
path, line = sys.argv[1], open(sys.argv[2], "rb").read()
data = open(path, "rb").read()
at = data.index(b"\r\n", data.index(b"[")) + 2
open(path, "wb").write(data[:at] + line + data[at:])
PY
  run "$dest"$'\n' "$chk/FILE0000.CHK"
  expect_eq "$status" 0 "exit status with the advised line"
  expect_eq "$(grep -c 'begin with a JPEG picture' "$work/err")" 0 "JPEG notice with the advised line"
  for i in 0 1 2; do [[ -f "$dest/FILE000$i.JPG" ]] || fail "FILE000$i.JPG not recovered"; done
}

"case_$case_name"
echo "ok [$case_name]"
