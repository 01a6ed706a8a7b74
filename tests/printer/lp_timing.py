"""Measures, in one run, one job from `lp` to the finished job file in the
printer application's folder against `lumeric print` of the same file, and
the same job sent straight to the printer application by IPP. Not a test:
figures, never asserted.
Usage: lp_timing.py PRINTER_PROGRAM LUMERIC_PROGRAM DOCUMENT [RUNS] [LPADMIN-URI-OPTIONS]
  e.g. lp_timing.py build/release/bin/lumeric-printer build/release/bin/lumeric drawing-color.pdf 7"""

import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h

printer_program, lumeric, document = sys.argv[1:4]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
uri_options = sys.argv[5] if len(sys.argv) > 5 else ""
tmp = h.temp_dir()
os.chmod(tmp, 0o755)
app = h.PrinterApp(printer_program, tmp)
out = os.path.join(tmp, "out")
os.makedirs(out)
cupsd = None


def done_files():
    """The job files there: PAPPL 1.3's file device holds an empty one open
    while a job is made, which goes when it is done."""
    found = set()
    for f in glob.glob(os.path.join(out, "*.prn")):
        try:
            if os.path.getsize(f) > 0:
                found.add(f)
        except FileNotFoundError:
            pass
    return found


def until_new_file(before, start):
    while True:
        now = done_files()
        if now - before:
            return time.monotonic() - start
        time.sleep(0.002)


try:
    app.start()
    app.add("eng", f"file://{out}")
    cupsd, cups_port = h.start_cupsd(os.path.join(tmp, "cups"), os.environ.get("CUPS_LOG_LEVEL", "info"))
    env = dict(os.environ, CUPS_SERVER=f"127.0.0.1:{cups_port}")
    uri = app.uri("eng") + (f"?{uri_options}" if uri_options else "")
    h.run(["lpadmin", "-p", "engraver", "-E", "-v", uri, "-m", "everywhere"], env=env)
    h.run(["lpadmin", "-p", "engraver", "-o", "PageSize=" + h.borderless_default(os.path.join(tmp, "cups"), "engraver")],
          env=env)
    print_job = os.path.join(tmp, "job.test")
    with open(print_job, "w") as f:
        f.write("{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
                " ATTR name requesting-user-name root\n ATTR mimeMediaType document-format application/pdf\n"
                f" FILE \"{document}\"\n STATUS successful-ok\n}}\n")
    times = {"lumeric print": [], "IPP": [], "lp": []}
    for i in range(runs + 1):  # the first round warms the caches and is not counted
        start = time.monotonic()
        h.run([lumeric, "print", document, "-o", os.path.join(tmp, "direct.prn"), "-q"], env=app.env)
        t_print = time.monotonic() - start
        before = done_files()
        start = time.monotonic()
        h.run(["ipptool", app.uri("eng"), print_job])
        t_ipp = until_new_file(before, start)
        before = done_files()
        start = time.monotonic()
        if os.environ.get("LP_TRACE"):
            print(f"lp at {time.strftime('%H:%M:%S', time.gmtime())}.{int(time.time() * 1000) % 1000:03d}")
        h.run(["lp", "-d", "engraver", document], env=env)
        t_lp = until_new_file(before, start)
        if i:
            times["lumeric print"].append(t_print)
            times["IPP"].append(t_ipp)
            times["lp"].append(t_lp)
        # Let CUPS finish with the job before the next round.
        h.wait_for("CUPS to finish", lambda: h.run(["lpstat", "-o"], env=env).stdout.strip() == "", timeout=60)
    base = statistics.median(times["lumeric print"])
    for name, values in times.items():
        m = statistics.median(values)
        print(f"{name:14} median {m * 1000:7.0f} ms  ({m / base:.2f}x lumeric print)  runs: "
              + " ".join(f"{v * 1000:.0f}" for v in values))

    # Twenty jobs queued at once by IPP, against twenty lumeric print in a row.
    queued = 20
    start = time.monotonic()
    for i in range(queued):
        h.run([lumeric, "print", document, "-o", os.path.join(tmp, "direct.prn"), "-q"], env=app.env)
    t_sequential = time.monotonic() - start
    burst = os.path.join(tmp, "burst.test")
    with open(burst, "w") as f:
        f.write(open(print_job).read() * queued)
    before = done_files()
    start = time.monotonic()
    h.run(["ipptool", app.uri("eng"), burst])
    h.wait_for("the queued jobs", lambda: len(done_files() - before) >= queued, timeout=600, step=0.005)
    t_queued = time.monotonic() - start
    print(f"{queued} queued by IPP {t_queued:.2f} s, {queued} lumeric print in a row {t_sequential:.2f} s: "
          f"the queue {t_sequential / t_queued:.2f}x as fast")
finally:
    if cupsd and cupsd.poll() is None:
        cupsd.terminate()
        cupsd.wait(timeout=15)
    app.stop()
    if os.environ.get("KEEP") is None:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("kept", tmp)
