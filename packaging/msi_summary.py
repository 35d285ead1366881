"""Sets the package code and the two times of an MSI's summary information in place.

wixl 0.101 draws the package code (the summary's revision number) at random and stamps the
summary with the time it runs, whatever the WiX source and SOURCE_DATE_EPOCH say; everything
else it writes is the same on every run. This rewrites those three values within the
SummaryInformation stream of the compound file, at the same length, so that no other byte
moves.
"""
import struct

SIGNATURE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
END_OF_CHAIN = 0xFFFFFFFE
SUMMARY_STREAM = "\x05SummaryInformation"
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64


class CompoundFile:
    """Just enough of the compound file format to find a stream's bytes in the file."""

    def __init__(self, data):
        if data[:8] != SIGNATURE:
            raise ValueError("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        (self.first_dir, _, self.mini_cutoff, first_minifat, _, first_difat,
         difat_count) = struct.unpack_from("<IIIIIII", data, 0x30)
        fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C) if s < END_OF_CHAIN]
        per_sector = self.sector_size // 4
        sector = first_difat
        for _ in range(difat_count):
            entries = struct.unpack_from("<%dI" % per_sector, data, self.offset(sector))
            fat_sectors += [s for s in entries[:-1] if s < END_OF_CHAIN]
            sector = entries[-1]
        self.fat = []
        for s in fat_sectors:
            self.fat += struct.unpack_from("<%dI" % per_sector, data, self.offset(s))
        self.minifat = []
        for s in self.chain(first_minifat):
            self.minifat += struct.unpack_from("<%dI" % per_sector, data, self.offset(s))
        self.entries = self._directory()
        root_start = self.entries[0][1]
        self.ministream = [self.offset(s) for s in self.chain(root_start)]

    def offset(self, sector):
        return (sector + 1) * self.sector_size

    def chain(self, start):
        sectors, seen = [], set()
        while start < END_OF_CHAIN:
            if start in seen or start >= len(self.fat):
                raise ValueError("broken sector chain")
            seen.add(start)
            sectors.append(start)
            start = self.fat[start]
        return sectors

    def _directory(self):
        entries = []
        for s in self.chain(self.first_dir):
            base = self.offset(s)
            for i in range(self.sector_size // 128):
                e = base + i * 128
                name_len = struct.unpack_from("<H", self.data, e + 64)[0]
                name = self.data[e:e + max(name_len - 2, 0)].decode("utf-16-le")
                start, size = struct.unpack_from("<IQ", self.data, e + 116)
                entries.append((name, start, size))
        return entries

    def stream_offsets(self, name):
        """The file offset of every byte of the named stream, in order."""
        for entry_name, start, size in self.entries[1:]:
            if entry_name == name:
                break
        else:
            raise ValueError("no stream %r" % name)
        offsets = []
        if size < self.mini_cutoff:
            sector, seen = start, set()
            while sector < END_OF_CHAIN:
                if sector in seen or sector >= len(self.minifat):
                    raise ValueError("broken mini sector chain")
                seen.add(sector)
                position = sector * self.mini_size
                container = self.ministream[position // self.sector_size] + position % self.sector_size
                offsets += range(container, container + self.mini_size)
                sector = self.minifat[sector]
        else:
            for s in self.chain(start):
                offsets += range(self.offset(s), self.offset(s) + self.sector_size)
        if len(offsets) < size:
            raise ValueError("stream %r is shorter than its entry says" % name)
        return offsets[:size]


def filetime(epoch):
    return (epoch + 11644473600) * 10_000_000


def set_summary(path, package_code, epoch):
    """Writes package_code ("{XXXXXXXX-...}") and the time epoch into the MSI at path."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    cfb = CompoundFile(data)
    offsets = cfb.stream_offsets(SUMMARY_STREAM)
    stream = bytearray(data[o] for o in offsets)

    section = struct.unpack_from("<I", stream, 44)[0]  # the first section's offset
    count = struct.unpack_from("<I", stream, section + 4)[0]
    done = set()
    for i in range(count):
        pid, where = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        at = section + where
        vt = struct.unpack_from("<I", stream, at)[0]
        if pid == PID_REVNUMBER and vt == VT_LPSTR:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            value = package_code.encode("ascii") + b"\0"
            if len(value) != length:
                raise ValueError("the package code %r does not fit in %d bytes" % (package_code, length))
            stream[at + 8:at + 8 + length] = value
            done.add(pid)
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and vt == VT_FILETIME:
            struct.pack_into("<Q", stream, at + 4, filetime(epoch))
            done.add(pid)
    if done != {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}:
        raise ValueError("the summary information lacks a package code or its times")
    for o, b in zip(offsets, stream):
        data[o] = b
    with open(path, "wb") as f:
        f.write(data)
