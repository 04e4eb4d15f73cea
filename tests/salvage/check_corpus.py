#!/usr/bin/env python3
"""Checks that a salvage corpus says the truth about itself.

    check_corpus.py CORPUS_DIR

Every original must sit in the CHK files exactly where manifest.json says, every CHK file must be
accounted for (a piece of an original, a decoy or noise), and the CHK files must be numbered in the
order of their first cluster. Prints each fault found and exits 1, or prints a summary and exits 0.
"""

import hashlib
import json
import os
import sys

# The built-in signatures of the program: each type's files begin with these bytes.
SIGNATURES = {
    "JPG": b"\xff\xd8\xff\xe0", "GIF": b"GIF8", "ZIP": b"PK", "CAB": b"MSC", "EXE": b"MZ",
    "DLL": b"MZ", "OCX": b"MZ", "WRI": b"\x31\xbe", "BMP": b"BM", "DOC": b"\xd0\xcf",
    "PPT": b"\xd0\xcf", "XLS": b"\xd0\xcf", "PDF": b"%PDF", "HTML": b"<HTML", "HTM": b"<!D",
    "WAV": b"RIFF", "MID": b"RIFF", "AVI": b"RIFF", "RAR": b"Rar", "TIF": b"II*", "MP3": b"ID3",
}

# Types that share a signature, told apart by a second mark where their formats have one.
SUBTYPE_MARKS = {"WAV": (8, b"WAVE"), "MID": (8, b"RMID"), "AVI": (8, b"AVI ")}

BLOCK = 128
LAYOUTS = {"whole", "cut", "cut_tail_lost", "joined"}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _compare_folder(path, listed, faults):
    present = set(os.listdir(path)) if os.path.isdir(path) else set()
    for name in sorted(present - set(listed)):
        faults.append("%s: in %s but not in the manifest" % (name, path))
    for name in sorted(set(listed) - present):
        faults.append("%s: in the manifest but not in %s" % (name, path))
    if len(set(listed)) != len(listed):
        faults.append("%s: the manifest lists a name twice" % path)


def _check_chk_files(folder, manifest, faults):
    """The CHK folder against the manifest's list; returns the CHK contents by name."""
    cluster = manifest["cluster_size"]
    listed = [c["name"] for c in manifest["chk"]]
    expected = ["FILE%04d.CHK" % i for i in range(len(listed))]
    if listed != expected:
        faults.append("CHK files are not numbered FILE0000.CHK on without gaps: %s" % listed)
    _compare_folder(os.path.join(folder, "chk"), listed, faults)
    chks = manifest["chk"]
    for a, b in zip(chks, chks[1:]):
        if a["first_cluster"] >= b["first_cluster"]:
            faults.append("%s (cluster %d) comes before %s (cluster %d): not in the order of their "
                          "first cluster" % (a["name"], a["first_cluster"], b["name"],
                                             b["first_cluster"]))
    contents = {}
    for c in manifest["chk"]:
        path = os.path.join(folder, "chk", c["name"])
        if not os.path.isfile(path):
            continue
        data = _read(path)
        contents[c["name"]] = data
        if len(data) != c["size"] or sha256(data) != c["sha256"]:
            faults.append("%s: size or sha256 differs from the manifest" % c["name"])
        if not data or len(data) % cluster:
            faults.append("%s: %d bytes, not a whole number of %d-byte clusters" %
                          (c["name"], len(data), cluster))
    return contents


def _check_original(folder, o, chk, cluster, faults):
    """One original: its file, its signature, and its pieces in the CHK files. Returns the names
    of the CHK files it uses."""
    name = o["name"]
    path = os.path.join(folder, "originals", name)
    if not os.path.isfile(path):
        faults.append("%s: missing from originals/" % name)
        return set()
    data = _read(path)
    if len(data) != o["size"] or sha256(data) != o["sha256"]:
        faults.append("%s: size or sha256 differs from the manifest" % name)
    signature = SIGNATURES.get(o["type"])
    # False for a real file that begins with no signature of the table.
    recognized = o.get("recognized", True)
    if recognized and (signature is None or not data.startswith(signature)):
        faults.append("%s: does not begin with the signature of type %s" % (name, o["type"]))
    if not recognized and any(data.startswith(s) for s in SIGNATURES.values()):
        faults.append("%s: said to begin with no signature, but begins with one" % name)
    if o["type"] in SUBTYPE_MARKS:
        at, mark = SUBTYPE_MARKS[o["type"]]
        if data[at:at + len(mark)] != mark:
            faults.append("%s: a %s file without %r at offset %d" % (name, o["type"], mark, at))
    if not name.upper().endswith("." + o["type"]):
        faults.append("%s: name does not end in .%s" % (name, o["type"]))

    layout = o["layout"]
    pieces = o["pieces"]
    if layout not in LAYOUTS:
        faults.append("%s: unknown layout %r" % (name, layout))
        return set()
    wanted = {"whole": 1, "joined": 1, "cut": 2, "cut_tail_lost": 1}[layout]
    if len(pieces) != wanted:
        faults.append("%s: %s with %d pieces" % (name, layout, len(pieces)))
        return {p["chk"] for p in pieces}

    joined = b""
    for p in pieces:
        held = chk.get(p["chk"])
        if held is None:
            faults.append("%s: piece in unknown CHK file %s" % (name, p["chk"]))
            return set()
        if p["offset"] % cluster:
            faults.append("%s: piece at offset %d of %s, not a cluster start" %
                          (name, p["offset"], p["chk"]))
        if p["offset"] + p["length"] > len(held):
            faults.append("%s: piece runs past the end of %s" % (name, p["chk"]))
        joined += held[p["offset"]:p["offset"] + p["length"]]
    # A cut file whose tail was freed has only its head left: the first bytes of the original.
    expected = data[:len(joined)] if layout == "cut_tail_lost" else data
    if joined != expected:
        faults.append("%s: the bytes at its pieces are not the original's" % name)

    def clusters(n):
        return -(-n // cluster)

    first = pieces[0]
    first_size = len(chk[first["chk"]])
    if layout in ("cut", "cut_tail_lost"):
        # The cut chain ends at the cut: the head fills its CHK file exactly.
        if first["offset"] != 0 or first["length"] != first_size or first["length"] >= len(data):
            faults.append("%s: the head of a cut file must fill its CHK file from offset 0" % name)
    if layout == "cut":
        tail = pieces[1]
        if tail["offset"] != 0 or clusters(tail["length"]) * cluster != len(chk[tail["chk"]]):
            faults.append("%s: the tail must fill its CHK file from offset 0" % name)
        if tail["chk"] == first["chk"]:
            faults.append("%s: head and tail in one CHK file" % name)
        if (tail["chk"] < first["chk"]) != bool(o.get("tail_before_head")):
            faults.append("%s: tail_before_head does not match the CHK numbers" % name)
    if layout == "whole":
        if first["offset"] != 0 or first_size != clusters(len(data)) * cluster:
            faults.append("%s: a whole file must be alone in its CHK file" % name)
    return {p["chk"] for p in pieces}


def _check_joins(originals, chk, cluster, faults):
    """Joined files come in pairs sharing one CHK file: the first at 0, the second at the next
    cluster after the first, running to the end of the chain."""
    by_name = {o["name"]: o for o in originals}
    for o in originals:
        if o["layout"] != "joined":
            continue
        mate = by_name.get(o.get("joined_with"))
        if mate is None or mate.get("joined_with") != o["name"] or mate["layout"] != "joined":
            faults.append("%s: joined, but its partner does not name it back" % o["name"])
            continue
        if o["join_position"] != 1:
            continue
        if mate["join_position"] != 2:
            faults.append("%s: partner %s is not second in the chain" % (o["name"], mate["name"]))
            continue
        a, b = o["pieces"][0], mate["pieces"][0]
        after_a = -(-a["length"] // cluster) * cluster
        end_b = b["offset"] + -(-b["length"] // cluster) * cluster
        if (a["chk"] != b["chk"] or a["offset"] != 0 or b["offset"] != after_a or
                end_b != len(chk.get(b["chk"], b""))):
            faults.append("%s + %s: not one chain, the second right after the first" %
                          (o["name"], mate["name"]))


def _check_decoys(folder, manifest, chk, cluster, faults):
    """A decoy fits a cut file's tail by size and differs from it in the clusters it names."""
    by_name = {o["name"]: o for o in manifest["originals"]}
    for d in manifest["decoys"]:
        target = by_name.get(d["imitates_tail_of"])
        held = chk.get(d["chk"])
        if target is None or held is None or target["layout"] not in ("cut", "cut_tail_lost"):
            faults.append("%s: decoy of %s, which is no cut file" %
                          (d["chk"], d["imitates_tail_of"]))
            continue
        data = _read(os.path.join(folder, "originals", target["name"]))
        tail = data[target["pieces"][0]["length"]:]
        if len(held) != -(-len(tail) // cluster) * cluster:
            faults.append("%s: %d bytes, the tail of %s needs %d clusters" %
                          (d["chk"], len(held), target["name"], -(-len(tail) // cluster)))
        differing = [i for i in range(-(-len(tail) // cluster))
                     if held[i * cluster:(i + 1) * cluster][:len(tail) - i * cluster] !=
                     tail[i * cluster:(i + 1) * cluster]]
        if not differing or differing != sorted(d["swapped_clusters"]):
            faults.append("%s: differs from the tail of %s in clusters %s, the manifest says %s" %
                          (d["chk"], target["name"], differing, d["swapped_clusters"]))


def _check_noise(manifest, chk, faults):
    for n in manifest["noise"]:
        held = chk.get(n["chk"], b"")
        for at in range(0, len(held), BLOCK):
            if any(held.startswith(s, at) for s in SIGNATURES.values()):
                faults.append("%s: noise with a signature at block offset %d" % (n["chk"], at))
                break


def check(folder):
    """All faults of the corpus in `folder`, as readable lines; empty when it is consistent."""
    faults = []
    try:
        manifest = json.loads(_read(os.path.join(folder, "manifest.json")))
    except (OSError, ValueError) as e:
        return ["manifest.json: %s" % e]
    try:
        return _check_manifest(folder, manifest, faults)
    except (KeyError, TypeError, IndexError) as e:
        return faults + ["manifest.json: a field is missing or malformed: %r" % e]


def _check_manifest(folder, manifest, faults):
    cluster = manifest["cluster_size"]
    chk = _check_chk_files(folder, manifest, faults)

    _compare_folder(os.path.join(folder, "originals"), [o["name"] for o in manifest["originals"]],
                    faults)

    used = {}
    for o in manifest["originals"]:
        for name in _check_original(folder, o, chk, cluster, faults):
            used.setdefault(name, set()).add("piece")
    _check_joins(manifest["originals"], chk, cluster, faults)
    _check_decoys(folder, manifest, chk, cluster, faults)
    _check_noise(manifest, chk, faults)
    for d in manifest["decoys"]:
        used.setdefault(d["chk"], set()).add("decoy")
    for n in manifest["noise"]:
        used.setdefault(n["chk"], set()).add("noise")

    for name in sorted(chk):
        roles = used.get(name, set())
        if not roles:
            faults.append("%s: accounted for by nothing in the manifest" % name)
        elif len(roles) > 1:
            faults.append("%s: both %s" % (name, " and ".join(sorted(roles))))
    for name in sorted(set(used) - {c["name"] for c in manifest["chk"]}):
        faults.append("%s: named by an original, decoy or noise but not listed" % name)
    return faults


def main(argv):
    if len(argv) != 2:
        print("usage: check_corpus.py CORPUS_DIR", file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print("FAULT: " + fault)
    if faults:
        return 1
    manifest = json.loads(_read(os.path.join(argv[1], "manifest.json")))
    print("corpus consistent: %d originals in %d CHK files (%d decoys, %d noise)" %
          (len(manifest["originals"]), len(manifest["chk"]), len(manifest["decoys"]),
           len(manifest["noise"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
