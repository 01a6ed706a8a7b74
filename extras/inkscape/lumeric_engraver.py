#!/usr/bin/env python3
"""Inkscape's way to the Lumeric engraver.

  --mode=save  (File > Save As: Lumeric engraver job): the drawing becomes a
               job file through `lumeric print`, written where Inkscape asks.
  --mode=send  (Extensions > Export > Send to engraver): the drawing goes to
               the destination: an ipp:// printer (lumeric-printer, which
               prints it as `lumeric print` does, with its presets), or a
               job file or folder, made here through `lumeric print`.

Inkscape hands over the drawing as a file (the last argument) and takes what
the script writes on stdout: the job file when saving, the drawing unchanged
when sending. Messages go to stderr, which Inkscape shows."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

# The installed lumeric's folder, written in at install time.
INSTALLED_BINDIR = "@LUMERIC_BINDIR@"

RESOLUTIONS = {"250": 4, "333": 3, "500": 2, "1000": 1}  # dpi: the head's pitch
COLOR_MODES = {"monochrome": 1, "auto-monochrome": 4, "process-monochrome": 8}  # bits a dot
DITHERS = ("floyd-steinberg", "ordered", "threshold")


class Failure(Exception):
    pass


def lumeric_program():
    """The lumeric beside this extension's install (PREFIX/bin, the script
    being in PREFIX/share/inkscape/extensions/lumeric), else the one its
    install named, else the one on PATH."""
    here = os.path.dirname(os.path.realpath(__file__))
    candidates = [os.path.join(here, "..", "..", "..", "..", "bin", "lumeric")]
    if not INSTALLED_BINDIR.startswith("@"):
        candidates.append(os.path.join(INSTALLED_BINDIR, "lumeric"))
    for c in candidates:
        if os.access(c, os.X_OK) and os.path.isfile(c):
            return os.path.realpath(c)
    found = shutil.which("lumeric")
    if not found:
        raise Failure("cannot find the lumeric program (install Lumeric, or put lumeric on PATH)")
    return found


def lumeric_home():
    for var, sub in (("LUMERIC_HOME", ""), ("XDG_CONFIG_HOME", "lumeric")):
        if os.environ.get(var):
            return os.path.join(os.environ[var], sub)
    return os.path.join(os.path.expanduser("~"), ".config", "lumeric")


def drawing_name(svg):
    """The name Inkscape keeps in the drawing, for the job's title."""
    with open(svg, "rb") as f:
        head = f.read(8192).decode("utf-8", "replace")
    m = re.search(r'sodipodi:docname="([^"]*)"', head)
    name = os.path.splitext(m.group(1))[0] if m and m.group(1) else "drawing"
    return re.sub(r"[\x00-\x1f\x7f]", "_", name)


def setup_file(preset):
    """A preset for `lumeric print`: a setup file's path, or the name of one
    the printer application keeps (PRESET.las in its presets folder)."""
    if os.path.isfile(os.path.expanduser(preset)):
        return os.path.expanduser(preset)
    kept = os.path.join(lumeric_home(), "printer", "presets", preset + ".las")
    if re.fullmatch(r"[a-z0-9_.-]+", preset) and os.path.isfile(kept):
        return kept
    raise Failure(f"{preset}: no such setup file, nor a preset of that name in {os.path.dirname(kept)}")


def make_job(svg, options, output):
    args = [lumeric_program(), "print", svg, "-o", output, "-q", "--title", "Lumeric - " + drawing_name(svg),
            "--hairline", f"{options.hairline:g}", "--dither", options.dither]
    if options.resolution in RESOLUTIONS:
        args += ["--set", f"Resolution={RESOLUTIONS[options.resolution]}"]
    if options.color_mode in COLOR_MODES:
        args += ["--set", f"PixelBits={COLOR_MODES[options.color_mode]}"]
    if options.preset:
        args += ["--setup", setup_file(options.preset)]
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode != 0:
        raise Failure(p.stderr.strip() or f"lumeric print exited {p.returncode}")


# IPP, as much of it as one Print-Job needs.
def ipp_attr(tag, name, value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    name = name.encode("ascii")
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def print_job_request(uri, svg, options):
    name = drawing_name(svg)
    user = os.environ.get("USER") or "inkscape"
    body = struct.pack(">BBHI", 2, 0, 0x0002, 1)  # IPP 2.0 Print-Job, request 1
    body += b"\x01"  # operation attributes
    body += ipp_attr(0x47, "attributes-charset", "utf-8")
    body += ipp_attr(0x48, "attributes-natural-language", "en")
    body += ipp_attr(0x45, "printer-uri", uri)
    body += ipp_attr(0x42, "requesting-user-name", user)
    body += ipp_attr(0x42, "job-name", name)
    body += ipp_attr(0x49, "document-format", "image/svg+xml")
    body += b"\x02"  # job attributes
    if options.resolution in RESOLUTIONS:
        dpi = int(options.resolution)
        body += ipp_attr(0x32, "printer-resolution", struct.pack(">iiB", dpi, dpi, 3))
    if options.color_mode in COLOR_MODES:
        body += ipp_attr(0x44, "print-color-mode", options.color_mode)
    if options.preset:
        preset = os.path.splitext(os.path.basename(options.preset))[0]
        body += ipp_attr(0x44, "lumeric-preset", preset)
    body += ipp_attr(0x21, "lumeric-hairline", struct.pack(">i", round(options.hairline * 1000)))
    body += ipp_attr(0x44, "lumeric-dither", options.dither)
    body += b"\x03"
    with open(svg, "rb") as f:
        return body + f.read()


def ipp_response(data):
    """The status, the job-id and the status-message of an IPP response."""
    if len(data) < 8:
        raise Failure("the printer's answer is not IPP")
    status = struct.unpack(">H", data[2:4])[0]
    found, i, name = {}, 8, ""
    while i < len(data):
        tag = data[i]
        i += 1
        if tag == 0x03:
            break
        if tag < 0x10:
            continue
        if i + 2 > len(data):
            break
        n = struct.unpack(">H", data[i:i + 2])[0]
        name = data[i + 2:i + 2 + n].decode("ascii", "replace") or name
        i += 2 + n
        v = struct.unpack(">H", data[i:i + 2])[0]
        value = data[i + 2:i + 2 + v]
        i += 2 + v
        if name == "job-id" and tag == 0x21 and v == 4:
            found["job-id"] = struct.unpack(">i", value)[0]
        elif name == "status-message":
            found["status-message"] = value.decode("utf-8", "replace")
    return status, found


def send_ipp(uri, svg, options):
    parts = urllib.parse.urlsplit(uri)
    scheme = {"ipp": "http", "ipps": "https"}.get(parts.scheme, parts.scheme)
    port = parts.port or (631 if parts.scheme in ("ipp", "ipps") else None)
    host = parts.hostname or "localhost"
    if ":" in host:
        host = f"[{host}]"
    url = urllib.parse.urlunsplit((scheme, f"{host}:{port}" if port else host, parts.path or "/", parts.query, ""))
    request = urllib.request.Request(url, data=print_job_request(uri, svg, options),
                                     headers={"Content-Type": "application/ipp"}, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=60) as r:
            status, found = ipp_response(r.read())
    except (urllib.error.URLError, OSError) as e:
        raise Failure(f"{uri}: {getattr(e, 'reason', e)}")
    if status >= 0x0100:
        raise Failure(f"{uri}: {found.get('status-message') or f'IPP status 0x{status:04x}'}")
    return found.get("job-id")


def send(svg, options):
    destination = options.destination.strip()
    if not destination:
        raise Failure("no destination: give a printer (ipp://HOST:PORT/ipp/print/NAME) or a job file or folder")
    if re.match(r"^ipps?://", destination):
        job = send_ipp(destination, svg, options)
        print(f"Sent to {destination} as job {job}.", file=sys.stderr)
        return
    path = os.path.expanduser(destination)
    if os.path.isdir(path):
        path = os.path.join(path, drawing_name(svg) + ".prn")
    make_job(svg, options, path)
    print(f"Saved the job as {path}.", file=sys.stderr)


def save(svg, options, output):
    with tempfile.TemporaryDirectory(prefix="lumeric-inkscape-") as tmp:
        job = os.path.join(tmp, "job.prn")
        make_job(svg, options, job)
        with open(job, "rb") as f:
            data = f.read()
    if output:
        with open(output, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description="Print an Inkscape drawing on the Lumeric engraver")
    parser.add_argument("--mode", choices=("save", "send"), default="save")
    parser.add_argument("--destination", default="")
    parser.add_argument("--resolution", default="settings")
    parser.add_argument("--color-mode", "--color_mode", dest="color_mode", default="settings")
    parser.add_argument("--preset", default="")
    parser.add_argument("--hairline", type=float, default=0.1)
    parser.add_argument("--dither", choices=DITHERS, default="floyd-steinberg")
    parser.add_argument("--output", default="")
    parser.add_argument("--tab", default="")  # the dialog's page, nothing to us
    parser.add_argument("input")
    options, _ = parser.parse_known_args(argv)
    try:
        if options.mode == "save":
            save(options.input, options, options.output)
        else:
            send(options.input, options)
            with open(options.input, "rb") as f:
                sys.stdout.buffer.write(f.read())
    except Failure as e:
        print(f"lumeric: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
