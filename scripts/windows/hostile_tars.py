# Hostile OPPO WeChat tars for the Windows tests: names that Windows would
# read as a device, a stream or another name, and both separators.
import os, sys, quarnel_samples as s
db = b"SQLite format 3\0" + b"h" * 100
good = ("com.tencent.mm/MicroMsg/good/EnMicroMsg.db", db)
# Each hostile item comes after a good one: the good one is written, the
# hostile one is refused with a line and ends the extraction.
tars = {
    "device-folder": [good, ("com.tencent.mm/MicroMsg/NUL/EnMicroMsg.db", db)],
    "device-name": [good, ("com.tencent.mm/MicroMsg/x/COM1.EnMicroMsg.db", db)],
    "trailing-dot": [good, ("com.tencent.mm/MicroMsg/trail./systemInfo.cfg", b"x")],
    "stream": [good, ("com.tencent.mm/MicroMsg/a:b/systemInfo.cfg", b"x")],
    # Both separators in item names, and a way out of the folder.
    "separators": [good, ("com.tencent.mm\\MicroMsg\\back/slash\\EnMicroMsg.db", db),
                   ("com.tencent.mm/MicroMsg/../../../escaped/systemInfo.cfg", b"x")],
}
for name, entries in tars.items():
    s.make_tar(os.path.join(sys.argv[1], name + ".tar"), [("com.tencent.mm/", None)] + entries)
