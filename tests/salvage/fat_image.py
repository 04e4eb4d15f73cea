"""Direct edits of a FAT16 image held in memory: the damage a crash leaves behind.

mtools writes files the way a file system driver does; this module then does what a crash or a
bad write does: directory entries lost, a chain cut short or run into another file's chain, and a
cluster moved where no entry points any more. FAT16 and FAT32 are handled: on FAT32 the FAT has
32-bit entries (28 bits used), the root directory is a cluster chain, and an entry's first cluster
has a high word.
"""

import struct

END_OF_CHAIN = 0xFFFF  # FAT16's; FatImage.end_of_chain is the one of the image at hand
FREE = 0x0000


class DirEntry:
    """A short-name directory entry: where it sits in the image, its name and its first cluster."""

    def __init__(self, offset, raw, fat32=False):
        self.offset = offset
        self.name = raw[0:8].decode("ascii", "replace").rstrip() + "." + raw[8:11].decode(
            "ascii", "replace").rstrip()
        self.attributes = raw[11]
        self.first_cluster = struct.unpack_from("<H", raw, 26)[0]
        if fat32:
            self.first_cluster |= struct.unpack_from("<H", raw, 20)[0] << 16
        self.size = struct.unpack_from("<I", raw, 28)[0]


class FatImage:

    def __init__(self, data):
        self.data = bytearray(data)
        (self.sector_size, self.sectors_per_cluster, reserved, self.fat_count, root_entries,
         total16, _media, self.fat_sectors) = struct.unpack_from("<HBHBHHBH", self.data, 11)
        self.fat32 = self.fat_sectors == 0 and self.data[82:87] == b"FAT32"
        if not self.fat32 and self.data[54:59] != b"FAT16":
            raise ValueError("neither a FAT16 nor a FAT32 image")
        total = total16 or struct.unpack_from("<I", self.data, 32)[0]
        self.cluster_size = self.sector_size * self.sectors_per_cluster
        self.fat_offset = reserved * self.sector_size
        if self.fat32:
            self.fat_sectors, _flags, _version, self.root_cluster = struct.unpack_from(
                "<IHHI", self.data, 36)
        self.root_offset = self.fat_offset + self.fat_count * self.fat_sectors * self.sector_size
        self.root_size = 0 if self.fat32 else root_entries * 32
        self.data_offset = self.root_offset + self.root_size
        self.cluster_count = (total * self.sector_size - self.data_offset) // self.cluster_size
        self.entry_format = "<%dI" if self.fat32 else "<%dH"
        self.end_of_chain = 0x0FFFFFFF if self.fat32 else END_OF_CHAIN
        self.first_reserved = 0x0FFFFFF8 if self.fat32 else 0xFFF8  # end-of-chain marks and up
        self.fat = list(struct.unpack_from(self.entry_format % (self.cluster_count + 2),
                                           self.data, self.fat_offset))
        if self.fat32:
            self.fat = [v & 0x0FFFFFFF for v in self.fat]

    def store_fat(self):
        """Writes the FAT into every FAT copy, as a driver does; differing copies would be a fault
        of their own for the checker to repair."""
        raw = struct.pack(self.entry_format % len(self.fat), *self.fat)
        for i in range(self.fat_count):
            at = self.fat_offset + i * self.fat_sectors * self.sector_size
            self.data[at:at + len(raw)] = raw

    def cluster_offset(self, cluster):
        return self.data_offset + (cluster - 2) * self.cluster_size

    def read_cluster(self, cluster):
        at = self.cluster_offset(cluster)
        return bytes(self.data[at:at + self.cluster_size])

    def write_cluster(self, cluster, content):
        assert len(content) == self.cluster_size
        at = self.cluster_offset(cluster)
        self.data[at:at + self.cluster_size] = content

    def chain(self, first):
        clusters = []
        cluster = first
        while 2 <= cluster < self.first_reserved:
            if cluster in clusters or len(clusters) > self.cluster_count:
                raise ValueError("cluster chain from %d loops" % first)
            clusters.append(cluster)
            cluster = self.fat[cluster]
        return clusters

    def entries_at(self, offset, size):
        """The live short-name entries of a directory area (no volume label, no LFN parts)."""
        found = []
        for at in range(offset, offset + size, 32):
            raw = bytes(self.data[at:at + 32])
            if raw[0] == 0x00:
                break
            if raw[0] == 0xE5 or raw[11] & 0x08 or raw[11] == 0x0F:
                continue
            found.append(DirEntry(at, raw, self.fat32))
        return found

    def root_entries(self):
        if self.fat32:
            found = []
            for cluster in self.chain(self.root_cluster):
                found += self.entries_at(self.cluster_offset(cluster), self.cluster_size)
            return found
        return self.entries_at(self.root_offset, self.root_size)

    def directory_entries(self, directory):
        """The entries of a sub-directory, given its own entry, over every cluster of its chain."""
        found = []
        for cluster in self.chain(directory.first_cluster):
            found += self.entries_at(self.cluster_offset(cluster), self.cluster_size)
        return found

    def mark_deleted(self, entry):
        """What a delete does to an entry: the first name byte becomes 0xE5, the rest stays."""
        self.data[entry.offset] = 0xE5

    def zero_entry(self, entry):
        """What a torn directory write does: the entry is gone, the slot reads as unused."""
        self.data[entry.offset:entry.offset + 32] = bytes(32)

    def referenced_clusters(self):
        return {v for v in self.fat[2:] if 2 <= v < self.first_reserved}

    def lost_chain_heads(self, live_first_clusters):
        """First clusters of the chains that no directory entry owns: clusters in use that no FAT
        entry points to and no live entry starts at (nor the boot sector, for FAT32's root)."""
        referenced = self.referenced_clusters()
        if self.fat32:
            referenced.add(self.root_cluster)
        return [c for c in range(2, self.cluster_count + 2)
                if self.fat[c] != FREE and c not in referenced and c not in live_first_clusters]

    def move_clusters(self, old, new):
        """Moves a chain segment: the content of each cluster in `old` to the matching free cluster
        in `new`, links `new` in the same order and frees `old`, whose content stays behind as stale
        data. The caller repoints whatever pointed at old[0]."""
        assert len(old) == len(new) and all(self.fat[c] == FREE for c in new)
        for src, dst in zip(old, new):
            self.write_cluster(dst, self.read_cluster(src))
        last_link = self.fat[old[-1]]
        for i, dst in enumerate(new):
            self.fat[dst] = new[i + 1] if i + 1 < len(new) else last_link
        for src in old:
            self.fat[src] = FREE
