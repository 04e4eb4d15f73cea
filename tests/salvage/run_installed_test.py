#!/usr/bin/env python3
"""Runs the built program on the corpus of installed files and checks what it recovers.

    run_installed_test.py TUMBO CORPUS_DIR [--seed N]

Makes the corpus in CORPUS_DIR with installed_corpus.py when it is missing, was made by another
version of the generator or from other installed files, then runs a copy of TUMBO in a fresh
program folder twice, through its terminal form:

1. With the settings file as the first start writes it: every recovered file is what copying to
   the end gives (the same check as run_salvage_test.py's).
2. With "[options]" "FileEnds=cut": every recovered file that begins an original is checked
   against it. A fault is
   - data lost: the output is shorter than the original, and ends inside the bytes its CHK file
     (or the rest it joined) holds of the original; or an original that no output holds;
   - a wrong rest: the output runs past its CHK file's end, and what follows is not the original's
     own rest (another CHK file's bytes, or any for an original that had no rest to join);
   - a wrong byte: the output's bytes differ from the original's within the original's length.
   An output that runs to its CHK file's end because the rest was not joined loses nothing, and
   neither does one that keeps bytes after the original's end: both are counted, not failed.

Prints the faults (each names the original, its CHK files and the lengths), a count of the
originals that came back byte for byte, and exits 1 when there is a fault.
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import installed_corpus  # noqa: E402
from run_salvage_test import (Program, check_copy_run, command_line, read,  # noqa: E402
                               runs_in_both_modes, signature_table)

GENERATOR_FILES = ("installed_corpus.py", "make_corpus.py", "fat_image.py", "formats.py",
                   "check_corpus.py")
MATCH = 512  # an output begins an original when their first bytes (this many at most) agree


def generator_stamp(seed):
    digest = hashlib.sha256(str(seed).encode())
    for name in GENERATOR_FILES:
        digest.update(read(os.path.join(HERE, name)))
    found, _ = installed_corpus.find_sources()
    digest.update(installed_corpus.fingerprint(found).encode())
    return digest.hexdigest()


def ensure_corpus(corpus, seed):
    """Makes the corpus unless the one there was made by this generator and seed from the same
    installed files."""
    stamp_path = os.path.join(corpus, "generator.stamp")
    stamp = generator_stamp(seed)
    try:
        with open(stamp_path) as f:
            if f.read().strip() == stamp:
                return
    except OSError:
        pass
    made = subprocess.run([sys.executable, os.path.join(HERE, "installed_corpus.py"), corpus,
                           "--seed", str(seed)])
    if made.returncode != 0:
        sys.exit("FAIL the corpus of installed files could not be made (see above)")
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")


def n(value):
    return "{:,}".format(value)


class Original:
    """An original of the manifest: its bytes and where its pieces lie."""

    def __init__(self, entry, data):
        self.entry = entry
        self.name = entry["name"]
        self.data = data
        self.layout = entry["layout"]
        head = entry["pieces"][0]
        self.chk, self.offset = head["chk"], head["offset"]
        self.rest_chk = entry["pieces"][1]["chk"] if self.layout == "cut" else None

    def where(self):
        text = "%s, %s bytes, %s, in %s at %s" % (self.name, n(len(self.data)), self.layout,
                                                  self.chk, n(self.offset))
        if self.rest_chk:
            text += ", its rest in " + self.rest_chk
        return text


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def chk_beginning(chk, data):
    """The CHK files that begin with `data` (its first 2 kB), or whose whole content begins it."""
    probe = data[:2048]
    return sorted(name for name, held in chk.items()
                  if probe and (held.startswith(probe) or (len(held) < len(probe) and
                                                           probe.startswith(held))))


def reports(err, dest):
    """What the cut run's standard error says of each output: "cut at its end", "joined from ...",
    "copied to the end of ...", by output name."""
    said = {}
    prefix = "tumbo: " + dest + "/"
    for line in err.splitlines():
        if line.startswith(prefix) and " bytes, " in line:
            name, _, rest = line[len(prefix):].partition(": ")
            said[name] = rest.split(" bytes, ", 1)[1]
    return said


def judge(o, got, chk, rest_of, said=""):
    """The fault of an output that begins original `o`, or None, and a note for the tally. `said`
    is what the program reported of the output."""
    available = len(chk[o.chk]) - o.offset  # the bytes of o's CHK file from where o begins
    if got == o.data:
        return None, "exact"
    if len(got) <= available:
        if not (o.data.startswith(got) or got.startswith(o.data)):
            at = first_difference(got, o.data)
            return ("wrong bytes: differs from the original at byte %s (output %s bytes)" %
                    (n(at), n(len(got)))), None
        if len(got) > len(o.data):
            return None, "kept bytes after its end"
        if len(got) < min(len(o.data), available):
            return ("data lost: cut at %s of the original's %s bytes, though %s holds %s of them" %
                    (n(len(got)), n(len(o.data)), o.chk, n(min(len(o.data), available)))), None
        if o.layout == "cut_tail_lost":
            return None, "head only, its rest is lost"
        if said.startswith("cut at its end"):
            # Nothing of the CHK file was left out, but the end claimed is not the file's.
            return ("data lost: reported \"cut at its end\" at %s bytes, the end of %s, but the "
                    "original is %s bytes and goes on in %s" %
                    (n(len(got)), o.chk, n(len(o.data)), o.rest_chk)), None
        return None, "rest not joined"
    # The output goes on past its CHK file's end: a rest was joined.
    joined = got[available:]
    sources = chk_beginning(chk, joined)
    from_text = ", ".join("%s (%s)" % (c, rest_of.get(c, "holds no original's rest"))
                          for c in sources) or "no CHK file's start"
    if o.layout != "cut":
        return ("wrong rest: %s bytes of %s joined to an original that has no rest in another CHK "
                "file (output %s bytes)" % (n(len(joined)), from_text, n(len(got)))), None
    if o.rest_chk not in sources or not (got.startswith(o.data) or o.data.startswith(got)):
        at = first_difference(got, o.data)
        return ("wrong rest: joined %s where its rest is %s; output %s bytes, differs from the "
                "original at byte %s" % (from_text, o.rest_chk, n(len(got)), n(at))), None
    if len(got) < len(o.data):
        return ("data lost: joined its rest %s but cut at %s of the original's %s bytes" %
                (o.rest_chk, n(len(got)), n(len(o.data)))), None
    return None, "joined, kept bytes after its end"


def check_cut_run(corpus, manifest, dest, said, faults):
    """Checks every output of the cut run that begins an original; returns the tally lines.
    `said` is what the run reported of each output."""
    chk_folder = os.path.join(corpus, "chk")
    chk = {c["name"]: read(os.path.join(chk_folder, c["name"])) for c in manifest["chk"]}
    originals = [Original(e, read(os.path.join(corpus, "originals", e["name"])))
                 for e in manifest["originals"]]
    rest_of = {o.rest_chk: "the rest of " + o.name for o in originals if o.rest_chk}
    starts = {}
    for o in originals:
        starts.setdefault(o.chk, []).append(o)
    outputs = {name: read(os.path.join(dest, name)) for name in sorted(os.listdir(dest))}

    held_by = {}  # original name -> outputs that begin it
    strays = []
    for name, got in outputs.items():
        base = name.rsplit(".", 1)[0].split("-")[0]
        candidates = [o for o in starts.get(base + ".CHK", [])
                      if got[:MATCH] == o.data[:MATCH] or
                      (len(got) < MATCH and o.data.startswith(got) and got)]
        if not candidates:
            strays.append(name)
            continue
        # Originals of one CHK file differ in their first bytes, so at most one fits.
        o = candidates[0]
        held_by.setdefault(o.name, []).append(name)
        fault, _ = judge(o, got, chk, rest_of, said.get(name, ""))
        if fault:
            faults.append("cut: %s (%s): %s; reported: %s" % (name, o.where(), fault,
                                                             said.get(name, "nothing")))

    exact, notes = {}, {}
    for o in originals:
        if not o.entry.get("recognized", True):
            continue
        kind = o.entry["type"]
        exact.setdefault(kind, [0, 0])[1] += 1
        names = held_by.get(o.name, [])
        verdicts = [judge(o, outputs[name], chk, rest_of, said.get(name, ""))[1]
                    for name in names]
        if "exact" in verdicts:
            exact[kind][0] += 1
            continue
        if not names:
            # The second original of a chain may lie inside the output of the first, which ran
            # to the CHK file's end: then nothing is lost.
            inside = [name for name, got in outputs.items()
                      if name.split("-")[0].rsplit(".", 1)[0] + ".CHK" == o.chk and
                      o.data[:chk_len(chk, o)] in got]
            if inside:
                notes.setdefault("inside another output", []).append(o.name)
            else:
                faults.append("cut: %s: data lost: no output holds it" % o.where())
            continue
        for verdict in set(verdicts) - {None}:
            notes.setdefault(verdict, []).append(o.name)
    total = sum(v[1] for v in exact.values())
    lines = ["byte for byte: %d of %d originals of the table's types (%s)" %
             (sum(v[0] for v in exact.values()), total,
              ", ".join("%s %d/%d" % (k, v[0], v[1]) for k, v in sorted(exact.items())))]
    for note, names in sorted(notes.items()):
        lines.append("  %s: %d (%s)" % (note, len(names), ", ".join(sorted(names))))
    if strays:
        lines.append("  outputs that begin no original: %d (%s)" % (len(strays),
                                                                  ", ".join(strays)))
    return lines


def chk_len(chk, o):
    """How many bytes of `o` its first CHK file holds."""
    return min(len(o.data), len(chk[o.chk]) - o.offset)


def main():
    built, corpus, seed = command_line(__doc__)
    ensure_corpus(corpus, seed)
    manifest = json.loads(read(os.path.join(corpus, "manifest.json")))
    for pattern in manifest.get("sources_missing", []):
        print("note: not on this machine, left out: " + pattern)
    chk_folder = os.path.join(corpus, "chk")
    chk_before = {n: read(os.path.join(chk_folder, n)) for n in os.listdir(chk_folder)}

    faults, tally = [], []
    with tempfile.TemporaryDirectory() as work:
        program = Program(built, work)
        for mode, _, dest, err in runs_in_both_modes(program, chk_folder, work, faults):
            if mode == "copy":
                check_copy_run(chk_folder, dest, signature_table(program.settings), faults)
            else:
                tally = check_cut_run(corpus, manifest, dest, reports(err, dest), faults)
    for name, data in chk_before.items():
        if read(os.path.join(chk_folder, name)) != data:
            faults.append("%s changed during the runs" % name)
    for fault in faults:
        print("FAIL " + fault)
    for line in tally:
        print(line)
    if faults:
        sys.exit(1)
    print("installed files: the copy run copied to the end, the cut run lost no data and joined "
          "no wrong rest")


if __name__ == "__main__":
    main()
