#!/usr/bin/env python3
"""Runs the built program on the salvage corpus and checks what it recovers.

    run_salvage_test.py TUMBO CORPUS_DIR [--seed N]

Makes the corpus in CORPUS_DIR with make_corpus.py when it is missing or was made by another
version of the generator, then runs a copy of TUMBO in a fresh program folder twice, through its
terminal form:

1. With the settings file as the first start writes it (no [options] section): every recovered
   file must be what copying to the end gives, the bytes of its CHK file from the first 128-byte
   block that begins with its type's signature to the end, and there must be no other file.
2. With "[options]" "FileEnds=cut" added to the settings file: every whole original comes back
   byte-identical, every original whose chain was cut in two comes back joined byte-identical
   (a program keeps the old data of its last cluster, as it may be a payload appended to it; but
   for those whose rest no content check can tell from another's), an original whose tail is lost
   or cannot be told keeps every byte of its head and gains no bytes of another CHK file (a decoy
   that fits by size is not joined), and the second original of a CHK file comes back under its
   own name.

Exits 0 when all holds; prints every fault and exits 1 otherwise.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR_FILES = ("make_corpus.py", "fat_image.py", "formats.py", "check_corpus.py")
BLOCK = 128

# Originals whose rest no content check can tell from another's: the rest of a page is text like
# the rest of any other page, and pink noise steps about as far from sample to sample as its
# samples spread. Cut in two, they keep every byte of their head and are joined with nothing.
UNCONFIRMED_REST_TYPES = {"HTML", "HTM"}
UNCONFIRMED_REST_NAMES = {"speech.wav"}


def rest_unconfirmed(original):
    return original["type"] in UNCONFIRMED_REST_TYPES or original["name"] in UNCONFIRMED_REST_NAMES


def generator_stamp(seed):
    digest = hashlib.sha256(str(seed).encode())
    for name in GENERATOR_FILES:
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def ensure_corpus(corpus, seed):
    """Makes the corpus unless the one there was made by this generator with this seed."""
    stamp_path = os.path.join(corpus, "generator.stamp")
    stamp = generator_stamp(seed)
    try:
        with open(stamp_path) as f:
            if f.read().strip() == stamp:
                return
    except OSError:
        pass
    shutil.rmtree(corpus, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus, "--seed",
                    str(seed)], check=True)
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def signature_table(settings):
    """The program's section of the settings file: (type, signature bytes) in file order."""
    table = []
    in_section = False
    for line in read(settings).split(b"\r\n"):
        if line.startswith(b"["):
            in_section = line.lower() == b"[tumbo]"
            continue
        if in_section and b"=" in line:
            key, value = line.split(b"=", 1)
            if key not in (b"Program", b"IniFile"):
                table.append((key.decode("latin-1"), value))
    return table


def copy_to_end(data, signature):
    """What copying to the end recovers from a CHK file for one signature, or None."""
    for at in range(0, len(data), BLOCK):
        if data[at:at + len(signature)] == signature:
            return data[at:]
    return None


class Program:
    """A copy of the built program in a program folder of its own, with its own home."""

    def __init__(self, built, work):
        self.work = work
        self.folder = os.path.join(work, "prog")
        os.makedirs(self.folder)
        self.path = os.path.join(self.folder, "tumbo")
        shutil.copy2(built, self.path)
        self.settings = os.path.join(self.folder, "tumbo.ini")
        self.env = dict(os.environ, HOME=os.path.join(work, "home"),
                        XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def recover(self, chk_folder, dest):
        """Runs a recovery of chk_folder into dest; returns (status, stdout, stderr)."""
        os.makedirs(dest)
        run = subprocess.run([self.path, os.path.join(chk_folder, "FILE0000.CHK")],
                             input=(dest + "\n").encode(), capture_output=True, env=self.env,
                             timeout=600)
        return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")


def check_copy_run(chk_folder, dest, table, faults):
    expected = {}
    for name in sorted(os.listdir(chk_folder)):
        data = read(os.path.join(chk_folder, name))
        base = name.rsplit(".", 1)[0]
        for file_type, signature in table:
            copied = copy_to_end(data, signature)
            if copied is not None:
                expected[base + "." + file_type] = copied
    present = set(os.listdir(dest))
    for name in sorted(present - set(expected)):
        faults.append("copy: %s was recovered, but no block of its CHK file begins with the "
                      "signature" % name)
    for name in sorted(set(expected) - present):
        faults.append("copy: %s is missing" % name)
    for name in sorted(present & set(expected)):
        got = read(os.path.join(dest, name))
        if got != expected[name]:
            faults.append("copy: %s holds %d bytes, not the %d bytes from its block to the end of "
                          "its CHK file" % (name, len(got), len(expected[name])))


# Programs may carry data appended after their image (an installer's payload), declared nowhere
# and not told from old data: where other bytes than zeros follow the image in its last cluster,
# the cut run keeps them.
APPENDED_DATA_TYPES = {"EXE", "DLL", "OCX"}


def cut_outputs(original, chk_folder, cluster):
    """What the cut run may give for a whole or joined original: its bytes, and for a type that
    may carry appended data, its bytes with the rest of its last cluster."""
    outputs = [original["_bytes"]]
    if original["type"] in APPENDED_DATA_TYPES:
        last = original["pieces"][-1]
        rest = read(os.path.join(chk_folder, last["chk"]))[last["offset"] + last["length"]:]
        if 0 < len(rest) < cluster:
            outputs.append(original["_bytes"] + rest)
    return outputs


def content_type(data):
    """The type a file's content shows where types share a signature, or None: a RIFF file by its
    form, a compound file by its document stream, a program by its DLL flag and a type library
    among its resources."""
    if data[:4] == b"RIFF":
        return {b"WAVE": "WAV", b"AVI ": "AVI", b"RMID": "MID"}.get(data[8:12])
    if data[:8] == b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1":
        for stream, shown in (("WordDocument", "DOC"), ("Workbook", "XLS"),
                              ("PowerPoint Document", "PPT")):
            if (stream + "\0").encode("utf-16-le") in data:
                return shown
        return None
    if data[:2] == b"MZ":
        pe = int.from_bytes(data[0x3C:0x40], "little")
        if data[pe:pe + 4] != b"PE\0\0":
            return "EXE"
        if not int.from_bytes(data[pe + 22:pe + 24], "little") & 0x2000:
            return "EXE"
        return "OCX" if "TYPELIB".encode("utf-16-le") in data else "DLL"
    return None


def written_type(original, table):
    """The type the cut run writes an original under: the one its content shows, where the table
    holds that type with the original's signature; its own type otherwise."""
    signatures = dict(table)
    shown = content_type(original["_bytes"])
    if shown and signatures.get(shown) == signatures[original["type"]]:
        return shown
    return original["type"]


def recovered_name(original, by_name, table):
    """The name the cut run gives an original: its first piece's CHK file and the type it is
    written under, with "-2" where the original before it in the same CHK file begins with the
    same signature."""
    piece = original["pieces"][0]
    base = piece["chk"].rsplit(".", 1)[0]
    suffix = ""
    if original.get("join_position") == 2:
        signature = dict(table)[original["type"]]
        first = by_name[original["joined_with"]]
        if first["_bytes"].startswith(signature):
            suffix = "-2"
    return "%s%s.%s" % (base, suffix, written_type(original, table))


def check_cut_run(corpus, dest, manifest, table, faults):
    chk_folder = os.path.join(corpus, "chk")
    by_name = {}
    for o in manifest["originals"]:
        o["_bytes"] = read(os.path.join(corpus, "originals", o["name"]))
        by_name[o["name"]] = o
    decoys = {d["chk"]: d for d in manifest.get("decoys", [])}
    for o in manifest["originals"]:
        name = recovered_name(o, by_name, table)
        path = os.path.join(dest, name)
        what = "cut: %s (%s, %s)" % (name, o["name"], o["layout"])
        if not os.path.isfile(path):
            faults.append(what + ": missing")
            continue
        got = read(path)
        layout = o["layout"]
        if layout == "cut" and rest_unconfirmed(o):
            layout = "cut_tail_lost"
        if layout in ("whole", "joined", "cut"):
            if got not in cut_outputs(o, chk_folder, manifest["cluster_size"]):
                where = ""
                if o["layout"] == "cut":
                    where = "; its rest is in %s" % o["pieces"][1]["chk"]
                faults.append("%s: %d bytes, not the original's %d bytes%s%s" %
                              (what, len(got), len(o["_bytes"]),
                               "" if len(got) != len(o["_bytes"]) else " (same length)", where))
        elif layout == "cut_tail_lost":
            head = o["pieces"][0]
            chk_size = os.path.getsize(os.path.join(chk_folder, head["chk"]))
            if not got.startswith(o["_bytes"][:head["length"]]):
                faults.append(what + ": does not keep every byte of the head")
            if len(got) > chk_size:
                joined = [d for d in decoys if decoys[d]["imitates_tail_of"] == o["name"]]
                faults.append("%s: %d bytes, more than its CHK file holds: joined to another "
                              "CHK file%s" % (what, len(got), " (a decoy: %s)" % joined[0]
                                              if joined else ""))
    # No recovered file reaches into another CHK file but to take a cut original's own tail: as
    # its type, or as another type of the same signature (EXE, DLL and OCX), which must give the
    # same file.
    joined_outputs = {}
    signatures = dict(table)
    for o in manifest["originals"]:
        if o["layout"] != "cut" or rest_unconfirmed(o):
            continue
        base = o["pieces"][0]["chk"].rsplit(".", 1)[0]
        for file_type, signature in table:
            if signature == signatures[o["type"]]:
                joined_outputs["%s.%s" % (base, file_type)] = o
    sizes = {c["name"].rsplit(".", 1)[0]: c["size"] for c in manifest["chk"]}
    for name in sorted(os.listdir(dest)):
        base = re.sub(r"-\d+$", "", name.rsplit(".", 1)[0])
        got = read(os.path.join(dest, name))
        if len(got) <= sizes[base]:
            continue
        if name not in joined_outputs:
            faults.append("cut: %s is longer than its CHK file: bytes of another CHK file were "
                          "joined to it" % name)
        elif got not in cut_outputs(joined_outputs[name], chk_folder, manifest["cluster_size"]):
            faults.append("cut: %s was joined, but is not %s" % (name,
                                                                 joined_outputs[name]["name"]))


def runs_in_both_modes(program, chk_folder, work, faults):
    """The copy run, then the cut run ("FileEnds=cut" added to the settings file), each into a
    folder of its own under work: yields (mode, status, dest, stderr) of each, after noting a
    fault for a run that did not end with status 0."""
    for mode in ("copy", "cut"):
        dest = os.path.join(work, mode)
        if mode == "cut":
            with open(program.settings, "ab") as f:
                f.write(b"[options]\r\nFileEnds=cut\r\n")
        status, _, err = program.recover(chk_folder, dest)
        if status != 0:
            faults.append("%s: the run ended with status %d; standard error ends:\n%s" %
                          (mode, status, err[-2000:]))
        yield mode, status, dest, err


def command_line(usage):
    """BUILT CORPUS [--seed N] from the command line: (built, corpus, seed); usage on a misfit."""
    args = sys.argv[1:]
    seed = 1
    if "--seed" in args:
        at = args.index("--seed")
        seed = int(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(usage)
    return os.path.abspath(args[0]), os.path.abspath(args[1]), seed


def main():
    built, corpus, seed = command_line(__doc__)
    ensure_corpus(corpus, seed)
    manifest = json.loads(read(os.path.join(corpus, "manifest.json")))
    chk_folder = os.path.join(corpus, "chk")
    chk_before = {n: read(os.path.join(chk_folder, n)) for n in os.listdir(chk_folder)}

    faults = []
    with tempfile.TemporaryDirectory() as work:
        program = Program(built, work)
        for mode, status, dest, _ in runs_in_both_modes(program, chk_folder, work, faults):
            if status != 0:
                continue
            table = signature_table(program.settings)
            if mode == "copy":
                check_copy_run(chk_folder, dest, table, faults)
            else:
                check_cut_run(corpus, dest, manifest, table, faults)
    for name, data in chk_before.items():
        if read(os.path.join(chk_folder, name)) != data:
            faults.append("%s changed during the runs" % name)
    for fault in faults:
        print("FAIL " + fault)
    if faults:
        sys.exit(1)
    print("salvage corpus: copy and cut runs recovered every original as expected")


if __name__ == "__main__":
    main()
