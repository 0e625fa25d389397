#!/usr/bin/python3
# An outside reader of test session files: olefile lists the tree and the
# summary information, each "Sample" n is parsed as the 76-byte record and
# each "Image" n decoded by its record; "gsf list" must agree on the tree.
# With a frame file (raw 16-bit frames one after another) as the second
# argument, each image is also looked up among its frames.
# Prints one "key=value" line per fact.
import olefile, struct, subprocess, sys

path = sys.argv[1]
data = None
other = None
if len(sys.argv) > 2 and sys.argv[2].upper().endswith(".ATS"):
    other = olefile.OleFileIO(sys.argv[2])
elif len(sys.argv) > 2:
    data = open(sys.argv[2], "rb").read()
ole = olefile.OleFileIO(path)
entries = sorted("/".join(e) for e in ole.listdir(streams=True, storages=True))
print("entries=" + ",".join(e.replace("\x05", "^E") for e in entries))
m = ole.get_metadata()
for key in ("title", "author", "comments", "creating_application"):
    v = getattr(m, key)
    print("%s=%s" % (key, "<none>" if v is None else v.decode("cp1252").replace("\r\n", "|")))
print("create_time=%s" % ("set" if m.create_time else "<none>"))
print("last_saved_time=%s" % ("set" if m.last_saved_time else "<none>"))
print("revision=%s" % m.revision_number)

def text(stream):
    data = ole.openstream(stream).read()
    return [r[1:-1] for r in data.decode("cp1252").split("\r\n") if r]

print("version=" + "|".join(text("Version")))
print("additional=" + "|".join(text("AdditionalSummary")))
for n in range(0, 1000):
    s = "FrameGrabber0/Camera0/Sample%d" % n
    if not ole.exists(s):
        continue
    rec = ole.openstream(s).read()
    assert len(rec) == 76, len(rec)
    date, time, txt = (f.split(b"\0")[0].decode("cp1252") for f in (rec[0:16], rec[16:32], rec[32:64]))
    w, h, comp, kind, pw = struct.unpack("<hhhhi", rec[64:76])
    img = ole.openstream("FrameGrabber0/Camera0/Image%d" % n).read()
    if comp:
        pix = []
        words = struct.unpack("<%dH" % (len(img) // 2), img)
        for i in range(0, len(words), 2):
            pix.extend([words[i + 1]] * words[i])
    else:
        pix = list(struct.unpack("<%dH" % (len(img) // 2), img))
    assert len(pix) == w * h, (len(pix), w, h)
    print("sample%d=%s|%s|%s|%d|%d|%d|%d|%d|%d|%d|%d" % (n, date, time, txt, w, h, comp, kind, pw, len(img),
                                                        sum(pix), pix[0]))
    if other is not None:
        same = all(other.exists(x) and other.openstream(x).read() == ole.openstream(x).read()
                   for x in (s, "FrameGrabber0/Camera0/Image%d" % n))
        print("same%d=%s" % (n, "yes" if same else "no"))
    if data is not None:
        raw = struct.pack("<%dH" % len(pix), *pix)
        size = len(raw)
        match = [i for i in range(len(data) // size) if data[i * size:(i + 1) * size] == raw]
        print("frame%d=%s" % (n, match[0] if match else -1))
# libgsf's own tool must list the same tree and give the same bytes.
gsf = subprocess.run(["gsf", "list", path], capture_output=True)
if gsf.returncode == 0:
    listed = []
    for line in gsf.stdout.decode("latin-1").splitlines()[1:]:
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[2] != "*root*":
            listed.append(parts[2].replace("\x05", "^E"))
    mapped = sorted(e.replace("\x05", "^E") for e in entries)
    disagree = [] if sorted(listed) == mapped else ["listing: " + ",".join(sorted(listed))]
    for e in entries:
        if "\x05" in e or not ole.get_type(e.split("/")) == olefile.STGTY_STREAM:
            continue
        cat = subprocess.run(["gsf", "cat", path, e], capture_output=True)
        if cat.returncode != 0 or cat.stdout != ole.openstream(e).read():
            disagree.append("%s (%d, %d bytes)" % (e, cat.returncode, len(cat.stdout)))
    print("gsf_agrees=%s" % ("yes" if not disagree else "no: " + " ".join(disagree)))
