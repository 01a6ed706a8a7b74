"""The CUPS round trip: a private cupsd (its own configuration, port and
spool) adds the printer application's engraver as an IPP Everywhere queue,
and lp, lpstat and cancel work through it; each job arrives in the printer
application's file device and the job checker accepts it.
Usage: cups_test.py PRINTER_PROGRAM LUMERIC_PROGRAM SOURCE_DIR"""

import glob
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h

printer_program, lumeric, source = sys.argv[1:4]
h.need("cupsd", "lpadmin", "lp", "lpstat", "cancel", "rsvg-convert", printer_program, lumeric)

tmp = h.temp_dir()
os.chmod(tmp, 0o755)  # cupsd's filters and backends run as its own user
app = h.PrinterApp(printer_program, tmp)
out = os.path.join(tmp, "out")
os.makedirs(out)
cups = os.path.join(tmp, "cups")
cupsd = None


def start_cupsd():
    global cupsd
    cupsd, port = h.start_cupsd(cups)
    return port


def client(*args, check=True):
    env = dict(os.environ, CUPS_SERVER=f"127.0.0.1:{cups_port}")
    env.pop("PRINTER", None)
    return h.run(list(args), env=env, check=check)


def jobs_in(directory):
    """The job files there: PAPPL 1.3's file device holds an empty file open
    while a job is made, which goes when it is done."""
    return sorted(f for f in glob.glob(os.path.join(directory, "*.prn")) if os.path.getsize(f) > 0)


def arrived(n):
    return h.wait_for(f"{n} job file(s) in the printer application's directory",
                      lambda: (len(files := jobs_in(out)) >= n and files), timeout=60)


def check_job(path):
    p = h.run([lumeric, "check", path], check=False)
    assert p.returncode == 0, f"lumeric check {path}: {p.stdout}{p.stderr}"


def dump_head(path):
    return h.run([lumeric, "dump", path]).stdout


try:
    app.start()
    app.add("eng", f"file://{out}")
    cups_port = start_cupsd()
    client("lpadmin", "-p", "engraver", "-E", "-v", app.uri("eng"), "-m", "everywhere")
    client("lpadmin", "-p", "engraver", "-o", "PageSize=" + h.borderless_default(cups, "engraver"))
    p = client("lpstat", "-p", "engraver")
    assert "engraver" in p.stdout and "enabled" in p.stdout, p.stdout

    svg = os.path.join(source, "examples", "nameplate.svg")
    pdf = os.path.join(tmp, "drawing.pdf")
    h.run(["rsvg-convert", "-f", "pdf", "-o", pdf, svg])

    # A PDF at the queue's defaults: the printer's resolution, as lumeric
    # print has it (CUPS asks every job for normal quality, which is no
    # resolution of its own).
    p = client("lp", "-d", "engraver", pdf)
    assert re.search(r"request id is engraver-\d+", p.stdout), p.stdout
    first = arrived(1)
    check_job(first[0])
    report = h.run([lumeric, "check", first[0]]).stdout
    assert "(250 dpi)" in report, report
    # A drawing as large as the bed (the queue's size) is the job lumeric
    # print makes of it: CUPS neither scaled it nor put it on another page.
    bed_svg = os.path.join(tmp, "bed.svg")
    with open(bed_svg, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="17in" height="11in" viewBox="0 0 1224 792">'
                '<rect x="36" y="36" width="1152" height="720" fill="none" stroke="red" stroke-width="0.2"/>'
                '<circle cx="612" cy="396" r="300" fill="#444"/>'
                '<path d="M100 700 L1100 100" stroke="black" stroke-width="4"/></svg>')
    bed = os.path.join(tmp, "bed.pdf")
    h.run(["rsvg-convert", "-f", "pdf", "-o", bed, bed_svg])
    before = jobs_in(out)
    client("lp", "-d", "engraver", bed)
    through_cups = [f for f in arrived(2) if f not in before][0]
    direct = os.path.join(tmp, "direct.prn")
    h.run([lumeric, "print", bed, "-o", direct, "-q"], env=app.env)
    with open(through_cups, "rb") as a, open(direct, "rb") as b:
        assert a.read() == b.read(), "the job through CUPS differs from lumeric print's"
    first = jobs_in(out)

    # Media and resolution asked for through CUPS reach the job.
    client("lp", "-d", "engraver", "-o", "media=iso_a4_210x297mm", "-o", "printer-resolution=1000dpi", pdf)
    second = [f for f in arrived(3) if f not in first]
    check_job(second[0])
    assert os.path.getsize(second[0]) != os.path.getsize(first[0]), "1000 dpi made the same job as the default"

    # An SVG as it stands: CUPS has no filter for it, so it goes raw and the
    # printer application tells it by its content.
    client("lp", "-d", "engraver", "-o", "raw", svg)
    third = arrived(4)
    check_job([f for f in third if f not in first + second][0])

    # A held job cancelled never reaches the engraver.
    p = client("lp", "-d", "engraver", "-H", "hold", pdf)
    job = re.search(r"request id is (engraver-\d+)", p.stdout).group(1)
    assert job in client("lpstat", "-o", "engraver").stdout
    client("cancel", job)
    h.wait_for("the queue to empty", lambda: client("lpstat", "-o", "engraver").stdout.strip() == "", timeout=30)
    time.sleep(1)
    assert len(jobs_in(out)) == 4, os.listdir(out)
    # And every job CUPS took is done.
    h.wait_for("CUPS to finish its jobs",
               lambda: client("lpstat", "-W", "not-completed", "-o").stdout.strip() == "", timeout=30)
    # Once done, nothing but the four jobs is left there.
    h.wait_for("the file device's empty files to go", lambda: len(os.listdir(out)) == 4, timeout=10)
    print("cups: passed")
except Exception:
    for log in (f"{cups}/log/error_log", f"{cups}/log/cupsd.out", app.log):
        if os.path.exists(log):
            with open(log) as f:
                print(f"--- {log} (end):\n" + "".join(f.readlines()[-30:]))
    raise
finally:
    if cupsd and cupsd.poll() is None:
        cupsd.terminate()
        try:
            cupsd.wait(timeout=15)
        except subprocess.TimeoutExpired:
            cupsd.kill()
    app.stop()
    shutil.rmtree(tmp, ignore_errors=True)
