# Runs a format series and reads its report again and again while it runs: every read must be
# a whole JSON document (the report is renamed into place, never written in it). At the end the
# one report holds every diskette: python3 watch_series.py REPORT COUNT COMMAND...
import json
import os
import subprocess
import sys

report_path, count, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
run = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
reads = 0
while True:
    done = run.poll() is not None
    if os.path.exists(report_path):
        with open(report_path, "rb") as f:
            text = f.read()
        try:
            json.loads(text)
        except ValueError as e:
            run.kill()
            sys.exit("read %d of the report is no JSON document: %s" % (reads, e))
        reads += 1
    if done:
        break

with open(report_path, encoding="utf-8") as f:
    report = json.load(f)
formatted = [d for d in report["disks"] if d["role"] == "format" and d["exitCode"] == 0]
if len(formatted) != count:
    sys.exit("%d diskettes in the report, not %d" % (len(formatted), count))
for n, d in enumerate(formatted):
    if d["serial"] != "0000-%04X" % (n + 1):
        sys.exit("diskette %d has the serial %s" % (n + 1, d["serial"]))
    if d["cylinders"]["formatted"] != 40:
        sys.exit("diskette %d: %r" % (n + 1, d["cylinders"]))
if report["end"]["exitCode"] != 255 or run.returncode != 255:
    sys.exit("the series ended with %r" % report["end"])
print("%d reads, each a whole document" % reads)
