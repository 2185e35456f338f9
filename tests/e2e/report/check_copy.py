# Reads a copy's report with Python's own JSON reader and checks it field by field against the
# images the run wrote: python3 check_copy.py REPORT SOURCE.IMD TARGET...
import hashlib
import json
import sys

report_path, targets = sys.argv[1], sys.argv[2:]
with open(report_path, encoding="utf-8") as f:
    report = json.load(f)


def need(condition, what):
    if not condition:
        sys.exit("report: " + what)


need(report["program"] == "floxberg", "program")
need("/AC" in report["switches"], "switches")
need(report["unattended"] is True and report["ignoreErrors"] is True, "host options")
options = report["settings"]["copy"]["options"]
need(options["multipleCopies"] is True and options["verifyWrites"] is True, "copy options")
need(report["settings"]["ini"].endswith("T.INI"), "settings file")

disks = report["disks"]
sources = [d for d in disks if d["role"] == "source"]
written = [d for d in disks if d["role"] == "target" and d["exitCode"] == 0]
need(len(sources) == 1, "one source")
need(len(written) == len(targets), "one entry a target written")
# the prompt for one more target was left when the autoloader had none
left = [d for d in disks if d["role"] == "target" and d["exitCode"] != 0]
need(len(left) == 1 and left[0]["exitCode"] == 255 and left[0]["format"] is None, "the last prompt")

source = sources[0]
need(source["drive"] == "A:" and source["image"] is None, "source drive")
need(source["hostFile"].endswith("/crc.imd"), "the source's file %r" % source["hostFile"])
need(source["format"] == {"cylinders": 80, "sectorsPerTrack": 9, "heads": 2, "kilobytes": 720},
     "source format")
need(source["label"] == "SOURCE", "source label")
need(source["cylinders"]["read"] == 80, "cylinders read")
need(source["errors"] == [{"cylinder": 5, "head": 1, "sector": 3,
                           "message": {"number": 46, "text": "CRC error: data unreadable"},
                           "answer": "Ignore"}], "the CRC error: %r" % source["errors"])
need(source["exitCode"] == 0 and source["endedBy"] is None, "source end")
need(0 <= source["virtualStart"] < source["virtualEnd"], "source times")

first = open(targets[0], "rb").read()
serial = "%02X%02X-%02X%02X" % (first[0x2A], first[0x29], first[0x28], first[0x27])
need(source["serial"] == serial, "source serial %s, boot sector %s" % (source["serial"], serial))
# the targets are written from what was read: the read's sum is each target's
need(source["sha256Read"] == hashlib.sha256(first).hexdigest(), "sha256 of the sectors read")
previous_end = source["virtualEnd"]
for entry, path in zip(written, targets):
    data = open(path, "rb").read()
    need(entry["drive"] == "B:", "target drive")
    need(entry["hostFile"] == path, "the target's file %r" % entry["hostFile"])
    need(entry["format"]["cylinders"] == 80 and entry["format"]["sectorsPerTrack"] == 9,
         "target format")
    need(entry["label"] == "SOURCE" and entry["serial"] == serial, "target label and serial")
    counts = entry["cylinders"]
    need(counts["written"] == 80 and counts["verified"] == 80 and counts["read"] == 0,
         "target cylinders %r" % counts)
    need(entry["sha256Verified"] == hashlib.sha256(data).hexdigest(), "sha256 verified " + path)
    need(entry["errors"] == [] and entry["endedBy"] is None, "target end")
    need(entry["virtualEnd"] > previous_end, "targets one after another")
    previous_end = entry["virtualEnd"]

boxes = [m for m in report["messages"] if m["number"] == 46]
need(len(boxes) == 1 and boxes[0]["answer"] == "Ignore (unattended)", "the box and its answer")
need(report["end"]["exitCode"] == 255 and report["end"]["virtualTime"] >= previous_end, "end")
print("report checked")
