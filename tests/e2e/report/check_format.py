# Reads a format series' report with Python's own JSON reader and checks each diskette's entry
# against the image written: python3 check_format.py REPORT IMAGE...
import json
import sys

report_path, images = sys.argv[1], sys.argv[2:]
with open(report_path, encoding="utf-8") as f:
    report = json.load(f)


def need(condition, what):
    if not condition:
        sys.exit("report: " + what)


need("/AF" in report["switches"], "switches")
need(report["settings"]["format"]["label"] == "DISK??/8", "the label setting")
done = [d for d in report["disks"] if d["role"] == "format" and d["exitCode"] == 0]
need(len(done) == len(images), "one entry a diskette")
for n, (entry, path) in enumerate(zip(done, images)):
    boot = open(path, "rb").read(512)
    label = boot[0x2B:0x36].decode("ascii").rstrip()
    serial = "%02X%02X-%02X%02X" % (boot[0x2A], boot[0x29], boot[0x28], boot[0x27])
    need(entry["label"] == "DISK%02d" % (8 + n) == label, "label %s / %s" % (entry["label"], label))
    need(entry["serial"] == "0000-%04X" % (1 + n) == serial, "serial %s / %s" % (entry["serial"], serial))
    need(entry["drive"] == "A:" and entry["format"]["kilobytes"] == 1440, "drive and format")
    need(entry["hostFile"] == path, "the diskette's file %r" % entry["hostFile"])
    need(entry["cylinders"]["formatted"] == 80 and entry["cylinders"]["verified"] == 80,
         "cylinders %r" % entry["cylinders"])
need(report["end"]["exitCode"] == 255, "the series ends at the end of the queue")
print("report checked")
