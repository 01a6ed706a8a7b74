"""The Inkscape extension as installed, run by Debian's Inkscape headless in
a profile of its own: "Save as: Lumeric engraver job" makes the job that
`lumeric print` makes of the drawing, with the options chosen in the
extension's dialog; "Send to engraver", run as Inkscape runs it, prints the
drawing through the printer application, or writes a job file.
Usage: inkscape_test.py BUILD_DIR PRINTER_PROGRAM SOURCE_DIR"""

import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h

HERE = os.path.dirname(os.path.abspath(__file__))
build, printer_program, source = sys.argv[1:4]
h.need("inkscape", "cmake", printer_program)

tmp = h.temp_dir()
prefix = os.path.join(tmp, "prefix")
profile = os.path.join(tmp, "profile")
svg = os.path.join(source, "examples", "nameplate.svg")
env = dict(os.environ, HOME=os.path.join(tmp, "home"), INKSCAPE_PROFILE_DIR=profile,
           XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
           XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_RUNTIME_DIR=tmp, LUMERIC_HOME=os.path.join(tmp, "lumeric"))
for var in ("DISPLAY", "WAYLAND_DISPLAY", "LUMERIC_DRIVER", "LD_LIBRARY_PATH"):
    env.pop(var, None)
app = None


def lumeric(*args, check=True):
    return h.run([os.path.join(prefix, "bin", "lumeric"), *args], env=env, check=check)


def check_job(path):
    p = lumeric("check", path, check=False)
    assert p.returncode == 0, f"lumeric check {path}: {p.stdout}{p.stderr}"
    return p.stdout


def preferences(**params):
    """The extension's settings as its dialog leaves them in Inkscape's
    preferences (extension id, a dot, the parameter)."""
    attrs = " ".join(f'{k.replace("__", ".")}="{v}"' for k, v in params.items())
    with open(os.path.join(profile, "preferences.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n'
                '<inkscape version="1" xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" '
                'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape">\n'
                f'  <group id="extensions" {attrs} />\n</inkscape>\n')


def export(out):
    p = h.run(["inkscape", "--export-type=prn", f"--export-filename={out}", svg], env=env, check=False, timeout=120)
    assert p.returncode == 0 and os.path.isfile(out), f"inkscape exited {p.returncode}: {p.stdout}{p.stderr}"


def send_args(**params):
    """What Inkscape runs for Extensions > Export > Send to engraver: the
    script, each parameter of the .inx (its default unless given), and the
    drawing it saved."""
    ext = os.path.join(prefix, "share", "inkscape", "extensions", "lumeric")
    ns = {"i": "http://www.inkscape.org/namespace/inkscape/extension"}
    root = ET.parse(os.path.join(ext, "lumeric_engraver_send.inx")).getroot()
    command = root.find("i:script/i:command", ns).text
    args = []
    for param in root.iter("{%s}param" % ns["i"]):
        name = param.get("name")
        value = params.get(name, (param.text or "").strip())
        if param.get("type") == "optiongroup" and name not in params:
            value = param.find("i:option", ns).get("value")
        args.append(f"--{name}={value}")
    return [sys.executable, os.path.join(ext, command), *args]


def send(saved_svg, **params):
    return h.run(send_args(**params) + [saved_svg], env=env, check=False, timeout=120)


try:
    # Installed as the install step installs it, and found by Inkscape in
    # its (temporary) profile, as a user's own extensions are.
    p = h.run(["cmake", "--install", build, "--prefix", prefix], check=False, timeout=120)
    assert p.returncode == 0, p.stdout + p.stderr
    ext = os.path.join(prefix, "share", "inkscape", "extensions", "lumeric")
    for f in ("lumeric_engraver_save.inx", "lumeric_engraver_send.inx", "lumeric_engraver.py"):
        assert os.path.isfile(os.path.join(ext, f)), f"{f} is not installed"
    os.makedirs(os.path.join(profile, "extensions"))
    os.symlink(ext, os.path.join(profile, "extensions", "lumeric"))
    os.makedirs(env["LUMERIC_HOME"])

    # Save as, at the settings' defaults: the job `lumeric print` makes.
    preferences()
    out = os.path.join(tmp, "saved.prn")
    export(out)
    check_job(out)
    reference = os.path.join(tmp, "reference.prn")
    lumeric("print", svg, "-o", reference, "-q", "--title", "Lumeric - nameplate")
    with open(out, "rb") as a, open(reference, "rb") as b:
        assert a.read() == b.read(), "the saved job differs from lumeric print's"

    # The dialog's choices reach the job.
    preferences(org__lumeric__engraver__save__resolution="1000",
                org__lumeric__engraver__save__color_mode="monochrome")
    out1000 = os.path.join(tmp, "saved-1000.prn")
    export(out1000)
    report = check_job(out1000)
    assert "(1000 dpi)" in report, report
    lumeric("print", svg, "-o", reference, "-q", "--title", "Lumeric - nameplate",
            "--set", "Resolution=1", "--set", "PixelBits=1")
    with open(out1000, "rb") as a, open(reference, "rb") as b:
        assert a.read() == b.read(), "the 1000 dpi monochrome job differs from lumeric print's"

    # A preset that is not there: the export fails and writes nothing
    # (headless, Inkscape has no dialog for the script's message).
    preferences(org__lumeric__engraver__save__preset="no-such-material")
    missing = os.path.join(tmp, "missing.prn")
    p = h.run(["inkscape", "--export-type=prn", f"--export-filename={missing}", svg], env=env, check=False,
              timeout=120)
    assert p.returncode != 0, "inkscape exported with a preset that is not there"
    assert not os.path.exists(missing) or os.path.getsize(missing) == 0, "a job from a preset that is not there"

    # Send to engraver, the drawing as Inkscape hands it over (its own SVG).
    saved_svg = os.path.join(tmp, "drawing.svg")
    p = h.run(["inkscape", "--export-type=svg", f"--export-filename={saved_svg}", svg], env=env, check=False,
              timeout=120)
    assert os.path.isfile(saved_svg), p.stdout + p.stderr
    with open(saved_svg, "rb") as f:
        drawing = f.read()

    # ... to a folder: a job file named after the drawing.
    folder = os.path.join(tmp, "jobs")
    os.makedirs(folder)
    p = send(saved_svg, destination=folder, resolution="500")
    assert p.returncode == 0, p.stderr
    assert p.stdout.encode() == drawing, "the effect changed the drawing"
    jobs = glob.glob(os.path.join(folder, "*.prn"))
    assert len(jobs) == 1, os.listdir(folder)
    assert "(500 dpi)" in check_job(jobs[0])

    # ... to the printer application, with the job's options as IPP.
    app = h.PrinterApp(printer_program, tmp)
    app.start()
    out_dir = os.path.join(tmp, "out")
    os.makedirs(out_dir)
    app.add("eng", f"file://{out_dir}")
    p = send(saved_svg, destination=app.uri("eng"), resolution="333", dither="ordered", hairline="0.2")
    assert p.returncode == 0, p.stderr
    job = int(re.search(r"job (\d+)", p.stderr).group(1))
    s = h.wait_job_done(app.uri("eng"), job, HERE)
    assert s["job-state"] == "completed", s
    printed = glob.glob(os.path.join(out_dir, f"{job}-*.prn"))
    assert len(printed) == 1, os.listdir(out_dir)
    assert "(333 dpi)" in check_job(printed[0])

    # ... and where nothing answers, a message and a failure.
    p = send(saved_svg, destination=f"ipp://127.0.0.1:{h.free_port()}/ipp/print/eng")
    assert p.returncode != 0 and p.stderr.startswith("lumeric: ipp://127.0.0.1:"), p.stderr
    p = send(saved_svg, destination=app.uri("nobody"))
    assert p.returncode != 0 and "lumeric: " in p.stderr, p.stderr
    print("inkscape: passed")
finally:
    if app:
        app.stop()
    if os.environ.get("KEEP") is None:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("kept", tmp)
