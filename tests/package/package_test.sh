#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them with scripts/release, checks them with
# lintian, installs them with dpkg, runs the installed tumbo from PATH in the terminal as an
# ordinary user and as root, then purges them and checks that nothing of theirs is left.
#
# It installs into /usr, so it runs as root (as CI does). It refuses to run where Tumbo is
# installed already, and leaves the machine as it found it: the packages purged, the libraries
# that apt-get pulled in for them removed, its temporary folder deleted.
#
#   PACKAGE_TEST_NO_BUILD=1  test the packages in dist/ as they are, without scripts/release
set -uo pipefail

# lintian warnings that README explains (section "Installing the Debian packages"); any other
# warning, and every error, fails the test.
explained_lintian_warnings=(desktop-command-not-in-package)

repo=$(cd "$(dirname "$0")/../.." && pwd)
user=nobody  # the ordinary user; it exists on every Debian system
started=$SECONDS

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [[ $EUID -ne 0 ]]; then
  echo "SKIP: the package test installs into /usr and needs root" >&2
  exit 77
fi
for package in tumbo tumbo-gui; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$'; then
    fail "$package is installed on this machine; the test would replace and then remove it"
  fi
done
for path in /usr/bin/tumbo /usr/bin/tumbo.ini; do
  [[ ! -e $path ]] || fail "$path exists (not from a package?); remove it before this test"
done

work=$(mktemp -d)
chmod 755 "$work"  # the ordinary user reads the CHK files in it
installed=false
pulled_in=()
cleanup() {
  if $installed; then
    dpkg --purge tumbo-gui tumbo >/dev/null || echo "cleanup: dpkg --purge failed" >&2
  fi
  if [[ ${#pulled_in[@]} -gt 0 ]]; then
    apt-get purge -y -qq "${pulled_in[@]}" >/dev/null ||
      echo "cleanup: could not remove ${pulled_in[*]}" >&2
  fi
  # The settings file that an installed program still writes beside itself (see the switch).
  rm -f /usr/bin/tumbo.ini /usr/bin/.tumbo.ini.*
  rm -rf "$work"
}
trap cleanup EXIT

# ---- Build and lintian

if [[ ${PACKAGE_TEST_NO_BUILD:-} != 1 ]]; then
  "$repo/scripts/release" >"$work/release.log" 2>&1 || {
    cat "$work/release.log" >&2
    fail "scripts/release failed"
  }
fi
arch=$(dpkg --print-architecture)
debs=("$repo"/dist/tumbo_*_"$arch".deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "not exactly one tumbo_*_$arch.deb in dist/"
tumbo_deb=${debs[0]}
version=$(dpkg-deb -f "$tumbo_deb" Version)
gui_deb="$repo/dist/tumbo-gui_${version}_$arch.deb"
[[ -f $gui_deb ]] || fail "no $gui_deb beside $tumbo_deb"
(cd "$repo/dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match"

command -v lintian >/dev/null || "$repo/scripts/setup" lintian
lintian "$tumbo_deb" "$gui_deb" >"$work/lintian" 2>&1
grep '^[EW]: ' "$work/lintian" >&2
grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
while read -r tag; do
  [[ " ${explained_lintian_warnings[*]} " == *" $tag "* ]] ||
    fail "lintian warning $tag: fix it, or explain it in README and list it above"
done < <(sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' "$work/lintian")

# tumbo itself needs no Qt, so that it installs on a server; a desktop gets the windows too.
dpkg-deb -f "$tumbo_deb" Depends | grep -qi 'qt' && fail "tumbo depends on Qt"
dpkg-deb -f "$tumbo_deb" Recommends | grep -qw 'tumbo-gui' ||
  fail "tumbo does not recommend tumbo-gui"
dpkg-deb -f "$gui_deb" Depends | grep -q "tumbo (= $version)" ||
  fail "tumbo-gui does not depend on tumbo of its own version"

# ---- Install

# Every path of the packages, and which of them were there before (shared folders such as /usr/bin).
for deb in "$tumbo_deb" "$gui_deb"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$'
done | sort -u >"$work/package-paths"
while read -r path; do [[ -e $path ]] && echo "$path"; done <"$work/package-paths" >"$work/existed"

dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
installed=true
if ! dpkg -i "$tumbo_deb" "$gui_deb" >"$work/dpkg.log" 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq >>"$work/dpkg.log" 2>&1
  dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after"
  mapfile -t pulled_in < <(comm -13 "$work/packages-before" "$work/packages-after" |
    grep -vx -e tumbo -e tumbo-gui)
fi
for package in tumbo tumbo-gui; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' || {
    cat "$work/dpkg.log" >&2
    fail "$package did not install"
  }
done

module=$(dpkg -L tumbo-gui | grep '/tumbo-qt\.so$') || fail "tumbo-gui holds no tumbo-qt.so"
ldd "$module" | grep 'not found' && fail "libraries of $module are missing"
[[ $(man -w tumbo) == /usr/share/man/man1/tumbo.1.gz ]] || fail "man -w tumbo: $(man -w tumbo)"
man_warnings=$(MANWIDTH=80 man --warnings tumbo 2>&1 >/dev/null)
[[ -z $man_warnings ]] || fail "man tumbo warns: $man_warnings"
if command -v update-mime-database >/dev/null; then
  [[ -f /usr/share/mime/application/x-tumbo-chk.xml ]] || fail "the CHK file type is not known"
fi

# ---- Runs of the installed program

# Runs a command as the given user with a clean environment: no display, the user's own home
# (a temporary folder, also for root) and PATH as a login shell has it.
as() {  # user command...
  local who=$1
  shift
  local home="$work/home-$who"
  local environment=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home"
    XDG_RUNTIME_DIR="$work/runtime-$who" LC_ALL=C.UTF-8)
  if [[ $who == root ]]; then
    "${environment[@]}" "$@"
  else
    setpriv --reuid="$who" --regid="$(id -g "$who")" --clear-groups "${environment[@]}" "$@"
  fi
}
prepare_user() {  # user
  mkdir -p "$work/home-$1" "$work/runtime-$1" "$work/recovered-$1"
  chmod 700 "$work/runtime-$1"
  chown -R "$1:$(id -gn "$1")" "$work/home-$1" "$work/runtime-$1" "$work/recovered-$1"
}

# Every file under /usr with its size and time, folders by name only.
list_usr() {
  find /usr -xdev \( -type d -printf '%p/\n' \) -o -printf '%p\t%s\t%T@\n' | sort
}
# Paths under /usr that are new or changed since the listing $1, apart from files of installed
# packages (which another installation on this machine may have changed meanwhile).
written_under_usr() {  # listing
  list_usr >"$work/usr-after"
  comm -13 "$1" "$work/usr-after" | cut -f 1 | while read -r path; do
    dpkg -S "${path%/}" >/dev/null 2>&1 || echo "${path%/}"
  done
}

# A folder of CHK files with known content (the expected results beside each):
#   FILE0000.CHK  JPG signature in block 0, 256 bytes  -> FILE0000.JPG, the whole file
#   FILE0001.CHK  ZIP signature in block 1, 256 bytes  -> FILE0001.ZIP, from byte 128 on
#   FILE0002.CHK  "MZ" in block 0, 128 bytes           -> FILE0002.EXE, .DLL and .OCX
#   FILE0003.CHK  no signature, 300 bytes              -> nothing
chk="$work/lost/FOUND.000"
mkdir -p "$chk"
{ printf '\xff\xd8\xff\xe0'; head -c 252 /dev/zero | tr '\0' j; } >"$chk/FILE0000.CHK"
{ head -c 128 /dev/zero | tr '\0' -; printf 'PK'; head -c 126 /dev/zero | tr '\0' z; } \
  >"$chk/FILE0001.CHK"
{ printf 'MZ'; head -c 126 /dev/zero | tr '\0' m; } >"$chk/FILE0002.CHK"
head -c 300 /dev/zero | tr '\0' x >"$chk/FILE0003.CHK"
chmod -R a+rX "$work/lost"
(cd "$chk" && sha256sum ./*) >"$work/chk.sha256"
tail -c +129 "$chk/FILE0001.CHK" >"$work/expected.zip"

# Recovers the CHK folder as the user, answering the destination question on standard input.
recover_as() {  # user
  local who=$1 dest="$work/recovered-$1"
  [[ $(as "$who" sh -c 'command -v tumbo') == /usr/bin/tumbo ]] ||
    fail "[$who] tumbo is not /usr/bin/tumbo on PATH"
  printf '%s\n' "$dest" | as "$who" tumbo "$chk/FILE0000.CHK" >"$work/out" 2>"$work/err"
  local status=${PIPESTATUS[1]}
  [[ $status -eq 0 ]] || { cat "$work/out" "$work/err" >&2; fail "[$who] exit status $status"; }
  cmp -s "$dest/FILE0000.JPG" "$chk/FILE0000.CHK" || fail "[$who] FILE0000.JPG is wrong"
  cmp -s "$dest/FILE0001.ZIP" "$work/expected.zip" || fail "[$who] FILE0001.ZIP is wrong"
  for type in EXE DLL OCX; do
    cmp -s "$dest/FILE0002.$type" "$chk/FILE0002.CHK" || fail "[$who] FILE0002.$type is wrong"
  done
  local recovered
  recovered=$(cd "$dest" && echo *)
  [[ $recovered == "FILE0000.JPG FILE0001.ZIP FILE0002.DLL FILE0002.EXE FILE0002.OCX" ]] ||
    fail "[$who] recovered $recovered"
  grep -qxF "Recovered 5 files (768 bytes) from 4 CHK files into $dest/" "$work/err" ||
    fail "[$who] no summary line on standard error"
  (cd "$chk" && sha256sum --quiet -c "$work/chk.sha256") || fail "[$who] a CHK file changed"
}

# The settings file of the user's run lies in the user's ~/.config/tumbo/ and belongs to them.
expect_user_settings() {  # user
  local settings="$work/home-$1/.config/tumbo/tumbo.ini"
  if [[ ! -f $settings ]]; then
    echo "missing $settings"
  elif [[ $(stat -c %U "$settings") != "$1" ]]; then
    echo "$settings belongs to $(stat -c %U "$settings")"
  elif ! tr -d '\r' <"$settings" | grep -qx 'Program=/usr/bin/tumbo'; then
    echo "$settings does not name /usr/bin/tumbo"
  fi
}

for who in "$user" root; do prepare_user "$who"; done

list_usr >"$work/usr-before"

recover_as "$user"
problem=$(expect_user_settings "$user")
[[ -z $problem ]] || fail "[$user] $problem"

recover_as root
problem=$(expect_user_settings root)
[[ -z $problem ]] || fail "[root] $problem"

for who in "$user" root; do
  as "$who" tumbo --help </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [[ $status -ne 0 ]] || ! grep -q 'tumbo\.ini' "$work/out"; then
    fail "[$who] tumbo --help: status $status, no settings file named"
  fi
  as "$who" tumbo --version </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [[ $status -ne 0 || $(cat "$work/out") != "Tumbo $version" ]]; then
    fail "[$who] tumbo --version: status $status, '$(head -c 80 "$work/out")'"
  fi
done

written=$(written_under_usr "$work/usr-before")
if [[ -n $written ]]; then
  if [[ $written == /usr/bin/tumbo.ini ]]; then
    fail "the runs wrote /usr/bin/tumbo.ini"
  else
    fail "the runs wrote under /usr: ${written//$'\n'/ }"
  fi
fi
rm -f /usr/bin/tumbo.ini

# With a display tumbo loads its installed windows' module: the learning message then waits in a
# window (the run is stopped after a while) instead of saying on standard error that the windows
# are not available.
printf 'OggS' >"$work/song.ogg"
chmod a+r "$work/song.ogg"
as "$user" env QT_QPA_PLATFORM=offscreen timeout 5 tumbo "$work/song.ogg" \
  </dev/null >"$work/out" 2>"$work/err"
status=$?
grep -q 'windows are not available' "$work/err" &&
  fail "the installed windows do not load: $(cat "$work/err")"
[[ $status -eq 124 ]] || fail "with a display, the learning run ended with status $status"

# ---- Purge

dpkg --purge tumbo-gui tumbo >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "purge"; }
installed=false
for package in tumbo tumbo-gui; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' &&
    fail "$package is still installed"
done
left=$(comm -23 "$work/package-paths" "$work/existed" | while read -r path; do
  [[ -e $path || -L $path ]] && echo "$path"
done)
[[ -z $left ]] || fail "left after the purge: ${left//$'\n'/ }"
if command -v update-mime-database >/dev/null; then
  [[ ! -e /usr/share/mime/application/x-tumbo-chk.xml ]] || fail "the CHK file type is still known"
fi

echo "package test: passed in $((SECONDS - started)) s (Tumbo $version)" >&2
