"""The printer application over IPP, driven by ipptool: its attributes and
every document format, bad documents, a queue of jobs, two printers, a
restart, a device that comes and goes, and a cancelled job.
Usage: ipp_test.py CASE PRINTER_PROGRAM LUMERIC_PROGRAM SOURCE_DIR"""

import concurrent.futures
import glob
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h

HERE = os.path.dirname(os.path.abspath(__file__))
case, printer_program, lumeric, source = sys.argv[1:5]
h.need("ipptool", printer_program, lumeric)

tmp = h.temp_dir()
app = h.PrinterApp(printer_program, tmp)
out = os.path.join(tmp, "out")
os.makedirs(out)


def check_job(path):
    p = h.run([lumeric, "check", path], check=False)
    assert p.returncode == 0, f"lumeric check {path}: {p.stdout}{p.stderr}"


def job_files(directory=out):
    return sorted(glob.glob(os.path.join(directory, "*.prn")))


def files_of(job_id, directory=out):
    return glob.glob(os.path.join(directory, f"{job_id}-*.prn"))


def print_file(uri, path, fmt, *attrs, name="job"):
    """One Print-Job; answers its job id."""
    test = os.path.join(tmp, f"print-{os.getpid()}-{time.monotonic_ns()}.test")
    with open(test, "w") as f:
        f.write("{\n NAME \"Print-Job\"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
                f" ATTR name job-name \"{name}\"\n ATTR mimeMediaType document-format {fmt}\n")
        if attrs:
            f.write(" GROUP job-attributes-tag\n")
            for a in attrs:
                f.write(f" ATTR {a}\n")
        f.write(f" FILE \"{path}\"\n STATUS successful-ok\n DISPLAY job-id\n}}\n")
    p = h.ipptool(uri, test)
    m = re.search(r"job-id \(integer\) = (\d+)", p.stdout)
    assert m, p.stdout
    return int(m.group(1))


def fixtures():
    f = {"svg": os.path.join(source, "examples", "nameplate.svg"),
         "png": os.path.join(source, "examples", "sphere.png")}
    if shutil.which("rsvg-convert"):
        f["pdf"] = os.path.join(tmp, "nameplate.pdf")
        h.run(["rsvg-convert", "-f", "pdf", "-o", f["pdf"], f["svg"]])
    else:
        h.skip("rsvg-convert is not installed (scripts/bootstrap installs librsvg2-bin)")
    if shutil.which("gs"):
        f["jpeg"] = os.path.join(tmp, "nameplate.jpg")
        h.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeg", "-r72",
               f"-sOutputFile={f['jpeg']}", f["pdf"]])
        f["pwg"] = os.path.join(tmp, "nameplate.pwg")
        h.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster", "-r250",
               "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", f"-sOutputFile={f['pwg']}", f["pdf"]])
    else:
        h.skip("gs is not installed (scripts/bootstrap installs ghostscript)")
    return f


def conformance():
    f = fixtures()
    app.add("eng", f"file://{out}")
    p = h.ipptool(app.uri("eng"), os.path.join(HERE, "engraver.test"),
                  *(f"{k}_file={v}" for k, v in f.items()), check=False)
    print(p.stdout, p.stderr)
    assert p.returncode == 0, p.stdout + p.stderr
    # pdf, svg, png, jpeg, pwg and the created job: six job files, each sound.
    h.wait_for("six job files", lambda: len(job_files()) == 6 and all(
        h.job_status(app.uri("eng"), i, HERE).get("job-state") == "completed" for i in range(1, 7)), timeout=100)
    for path in job_files():
        check_job(path)
    assert not files_of(7), "the cancelled job left a file"
    s = h.job_status(app.uri("eng"), 5, HERE)
    assert "no cuts" in s.get("job-state-message", ""), s
    # The web interface leads to the engraver's setup.
    import urllib.request
    with urllib.request.urlopen(f"http://localhost:{app.port}/", timeout=30) as r:
        assert "/engraver-setup" in r.read().decode(), "no link to the engraver setup"
    with urllib.request.urlopen(f"http://localhost:{app.port}/engraver-setup", timeout=30) as r:
        assert "lumeric setup" in r.read().decode()


def bad_documents():
    app.add("eng", f"file://{out}")
    damaged = os.path.join(tmp, "damaged.pdf")
    with open(damaged, "wb") as fh:
        fh.write(b"%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\nendobj\n" + os.urandom(3000) + b"\n%%EOF")
    noise = os.path.join(tmp, "noise.png")
    with open(noise, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + os.urandom(5000))
    bomb = os.path.join(tmp, "bomb.svg")
    with open(bomb, "w") as fh:
        fh.write('<?xml version="1.0"?>\n<!DOCTYPE svg [\n<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">\n')
        prev = "a"
        for i in range(1, 12):
            fh.write(f'<!ENTITY e{i} "{("&" + prev + ";") * 10}">\n')
            prev = f"e{i}"
        fh.write(f']>\n<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm"><text>&{prev};</text></svg>\n')
    cases = [(damaged, "application/pdf"), (noise, "image/png"), (bomb, "image/svg+xml")]
    for path, fmt in cases:
        job = print_file(app.uri("eng"), path, fmt, name=os.path.basename(path))
        s = h.wait_job_done(app.uri("eng"), job, HERE)
        assert s["job-state"] == "aborted", (path, s)
        message = s.get("job-state-message", "")
        assert message.startswith(os.path.basename(path) + ": ") and "spool" not in message, (path, s)
        assert not files_of(job), f"{path} left a job file"
    # And the application goes on serving.
    job = print_file(app.uri("eng"), os.path.join(source, "examples", "nameplate.svg"), "image/svg+xml")
    assert h.wait_job_done(app.uri("eng"), job, HERE)["job-state"] == "completed"
    check_job(files_of(job)[0])


def queue():
    out2 = os.path.join(tmp, "out2")
    os.makedirs(out2)
    app.add("eng", f"file://{out}")
    app.add("eng2", f"file://{out2}")
    svg = os.path.join(source, "examples", "nameplate.svg")
    # Ten jobs at once to one printer, one to the other meanwhile.
    with concurrent.futures.ThreadPoolExecutor(10) as pool:
        ids = list(pool.map(lambda i: print_file(app.uri("eng"), svg, "image/svg+xml", name=f"n{i}"), range(10)))
    other = print_file(app.uri("eng2"), svg, "image/svg+xml", "resolution printer-resolution 333dpi", name="other")
    for i in ids:
        s = h.wait_job_done(app.uri("eng"), i, HERE, timeout=90)
        assert s["job-state"] == "completed", (i, s)
    assert h.wait_job_done(app.uri("eng2"), other, HERE)["job-state"] == "completed"
    files = [files_of(i)[0] for i in sorted(ids)]
    assert len(files) == 10 and len(job_files()) == 10, job_files()
    sizes = {os.path.getsize(p) for p in files}
    assert len(sizes) == 1, "the same drawing made different jobs"
    for p in files:
        check_job(p)
    assert len(job_files(out2)) == 1 and len(job_files()) == 10, "the second printer's job went astray"
    check_job(job_files(out2)[0])
    assert os.path.getsize(job_files(out2)[0]) != sizes.pop(), "333 dpi made the 250 dpi job"

    # Ten more in a row, queued while the first runs, are done in the order
    # they came: each job file is written when its job is done.
    burst = os.path.join(tmp, "burst.test")
    with open(burst, "w") as f:
        for i in range(10):
            f.write("{\n NAME \"Print-Job\"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
                    f" ATTR name job-name \"b{i}\"\n ATTR mimeMediaType document-format image/svg+xml\n"
                    f" FILE \"{svg}\"\n STATUS successful-ok\n DISPLAY job-id\n}}\n")
    p = h.ipptool(app.uri("eng"), burst)
    ids = [int(m) for m in re.findall(r"job-id \(integer\) = (\d+)", p.stdout)]
    assert len(ids) == 10 and ids == sorted(ids), p.stdout
    for i in ids:
        assert h.wait_job_done(app.uri("eng"), i, HERE, timeout=90)["job-state"] == "completed", i
    done_order = sorted(ids, key=lambda i: os.stat(files_of(i)[0]).st_mtime_ns)
    assert done_order == ids, f"jobs done in the order {done_order}"
    for i in ids:
        check_job(files_of(i)[0])


def restart():
    app.add("eng", f"file://{out}")
    app.add("eng2", f"file://{out}")
    # A preset saved for a material, and a default chosen for one printer.
    h.run([lumeric, "setup-file", "save", os.path.join(app.state, "presets", "birch.las")],
          env=dict(app.env, LUMERIC_HOME=app.home))
    set_default = os.path.join(tmp, "set.test")
    with open(set_default, "w") as fh:
        fh.write("{\n NAME \"Set-Printer-Attributes\"\n OPERATION Set-Printer-Attributes\n"
                 " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                 " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
                 " ATTR name requesting-user-name root\n GROUP printer-attributes-tag\n"
                 " ATTR keyword lumeric-dither-default ordered\n ATTR integer lumeric-hairline-default 250\n"
                 " STATUS successful-ok\n}\n")
    h.ipptool(app.uri("eng"), set_default)
    app.stop()
    app.start()
    printers = app.sub("printers").stdout.split()
    assert "eng" in printers and "eng2" in printers, printers
    get = os.path.join(tmp, "get.test")
    with open(get, "w") as fh:
        fh.write("{\n NAME \"Get-Printer-Attributes\"\n OPERATION Get-Printer-Attributes\n"
                 " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                 " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
                 " ATTR keyword requested-attributes lumeric-dither-default,lumeric-hairline-default,lumeric-preset-supported\n"
                 " STATUS successful-ok\n EXPECT lumeric-preset-supported WITH-VALUE birch\n"
                 " EXPECT lumeric-dither-default WITH-VALUE $dither\n EXPECT lumeric-hairline-default WITH-VALUE $hairline\n}\n")
    h.ipptool(app.uri("eng"), get, "dither=ordered", "hairline=250")
    h.ipptool(app.uri("eng2"), get, "dither=floyd-steinberg", "hairline=100")
    job = print_file(app.uri("eng"), os.path.join(source, "examples", "nameplate.svg"), "image/svg+xml",
                     "keyword lumeric-preset birch")
    assert h.wait_job_done(app.uri("eng"), job, HERE)["job-state"] == "completed"
    check_job(files_of(job)[0])


def device():
    import socket
    import threading
    port = h.free_port()
    app.add("eng", f"socket://127.0.0.1:{port}")
    job = print_file(app.uri("eng"), os.path.join(source, "examples", "nameplate.svg"), "image/svg+xml")
    state = os.path.join(tmp, "state.test")
    with open(state, "w") as fh:
        fh.write("{\n NAME \"state\"\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                 " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                 " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes printer-state,printer-state-reasons\n"
                 " STATUS successful-ok\n DISPLAY printer-state\n DISPLAY printer-state-reasons\n}\n")
    h.wait_for("the printer to stop", lambda: "= stopped" in h.ipptool(app.uri("eng"), state).stdout, timeout=20)
    # It says why, and the job says which device it waits for.
    h.wait_for("the printer to report the engraver offline",
               lambda: "offline" in h.ipptool(app.uri("eng"), state).stdout, timeout=10)
    s = h.job_status(app.uri("eng"), job, HERE)
    assert f"socket://127.0.0.1:{port}" in s.get("job-state-message", ""), s
    # The engraver comes: the job goes to it whole.
    received = bytearray()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    server.settimeout(30)

    def take():
        conn, _ = server.accept()
        with conn:
            conn.settimeout(30)
            while chunk := conn.recv(65536):
                received.extend(chunk)
    taker = threading.Thread(target=take)
    taker.start()
    assert h.wait_job_done(app.uri("eng"), job, HERE, timeout=30)["job-state"] == "completed"
    taker.join(30)
    server.close()
    got = os.path.join(tmp, "received.prn")
    with open(got, "wb") as fh:
        fh.write(received)
    check_job(got)
    h.wait_for("the printer to be idle again", lambda: "= idle" in h.ipptool(app.uri("eng"), state).stdout, timeout=20)
    assert "offline" not in h.ipptool(app.uri("eng"), state).stdout, "the engraver is back, yet reported offline"


def slow_pdf():
    """Many pages of a bed-sized photo: a job long enough to be cancelled in its bands."""
    import base64
    import struct
    import zlib
    w, hgt = 1500, 1000
    raw = b"".join(b"\x00" + bytes((x * 7 + y * 3) % 256 for x in range(w)) for y in range(hgt))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, hgt, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    svg = os.path.join(tmp, "photo.svg")
    with open(svg, "w") as fh:
        fh.write('<svg xmlns="http://www.w3.org/2000/svg" width="390mm" height="260mm" viewBox="0 0 390 260">'
                 f'<image width="390" height="260" href="data:image/png;base64,{base64.b64encode(png).decode()}"/></svg>')
    h.need("rsvg-convert")
    pdf = os.path.join(tmp, "slow.pdf")
    h.run(["rsvg-convert", "-f", "pdf", "-o", pdf] + [svg] * 30)
    return pdf


def cancel():
    app.add("eng", f"file://{out}")
    pdf = slow_pdf()
    job = print_file(app.uri("eng"), pdf, "application/pdf", "resolution printer-resolution 1000dpi", name="big")
    h.wait_for("the job to reach its bands",
               lambda: "band" in h.job_status(app.uri("eng"), job, HERE).get("job-state-message", ""),
               timeout=50, step=0.05)
    cancel_test = os.path.join(tmp, "cancel.test")
    with open(cancel_test, "w") as fh:
        fh.write("{\n NAME \"Cancel-Job\"\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n"
                 " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                 " ATTR uri printer-uri $uri\n ATTR integer job-id $job_id\n ATTR name requesting-user-name root\n"
                 " STATUS successful-ok\n}\n")
    h.ipptool(app.uri("eng"), cancel_test, f"job_id={job}")
    s = h.wait_job_done(app.uri("eng"), job, HERE)
    assert s["job-state"] == "canceled", s
    # Stopped at a band, not after the thirty pages.
    assert "page 30 of" not in s.get("job-state-message", ""), s
    assert not os.listdir(out), f"the cancelled job left {os.listdir(out)}"
    # The next job prints whole.
    job = print_file(app.uri("eng"), os.path.join(source, "examples", "nameplate.svg"), "image/svg+xml")
    assert h.wait_job_done(app.uri("eng"), job, HERE)["job-state"] == "completed"
    check_job(files_of(job)[0])


def presets():
    """Presets per printer through the Presets page: one printer's preset is
    not the other's, a bad file or name is refused and nothing lands outside
    the printer's folder, and a job with the new preset is made with it."""
    import http.client
    import uuid
    shared_env = dict(app.env, LUMERIC_HOME=app.home)
    os.makedirs(os.path.join(app.state, "presets"), exist_ok=True)
    h.run([lumeric, "setup-file", "save", os.path.join(app.state, "presets", "birch.las")], env=shared_env)
    # A preset that differs from the stored settings, so that a job shows it.
    maker = dict(app.env, LUMERIC_HOME=os.path.join(tmp, "maker"))
    os.makedirs(maker["LUMERIC_HOME"])
    h.run([lumeric, "settings", "set", "Resolution=1"], env=maker)
    oak = os.path.join(tmp, "oak.las")
    h.run([lumeric, "setup-file", "save", oak], env=maker)
    noise = os.path.join(tmp, "noise.las")
    with open(noise, "wb") as fh:
        fh.write(os.urandom(3000))
    app.add("eng", f"file://{out}")
    app.add("eng2", f"file://{out}")

    def page(method="GET", fields=(), upload=None, session=None):
        c = http.client.HTTPConnection("127.0.0.1", app.port, timeout=30)
        if method == "GET":
            c.request("GET", "/eng/presets")
        else:
            boundary = uuid.uuid4().hex
            parts = []
            for k, v in [("session", session), *fields]:
                parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n".encode())
            if upload:
                with open(upload, "rb") as fh:
                    parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.las\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n".encode() + fh.read() + b"\r\n")
            body = b"".join(parts) + f"--{boundary}--\r\n".encode()
            c.request("POST", "/eng/presets", body, {"Content-Type": f"multipart/form-data; boundary={boundary}"})
        r = c.getresponse()
        text = r.read().decode()
        c.close()
        assert r.status == 200, (r.status, text)
        return text

    def session():
        m = re.search(r'name="session" value="([0-9a-f]+)"', page())
        assert m, "no session token in the presets page"
        return m.group(1)

    def message(text):
        m = re.search(r'id="message">([^<]*)<', text)
        return m.group(1) if m else ""

    supported = os.path.join(tmp, "supported.test")
    with open(supported, "w") as fh:
        fh.write("{\n NAME \"presets\"\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                 " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                 " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes lumeric-preset-supported\n"
                 " STATUS successful-ok\n DISPLAY lumeric-preset-supported\n}\n")

    def offered(name):
        line = [l for l in h.ipptool(app.uri(name), supported).stdout.splitlines() if "lumeric-preset-supported" in l]
        return set(line[0].split(" = ", 1)[1].split(",")) if line else set()

    # Until a printer has a folder of its own, it offers the shared presets.
    assert offered("eng") == offered("eng2") == {"none", "birch"}
    assert "birch" in page()

    token = session()
    cases = [  # name, file, what the page says
        ("oak", oak, "Added the preset"),
        ("bad", noise, "not a setup file"),
        ("../x", oak, "Refused: a preset's name"),
        ("..", oak, "Refused: a preset's name"),
        ("sub/x", oak, "Refused: a preset's name"),
        ("none", oak, "Refused: a preset's name"),
        ("Oak", oak, "Refused: a preset's name"),
    ]
    for name, path, said in cases:
        text = page("POST", [("action", "add"), ("name", name)], path, token)
        assert said in message(text), (name, message(text))
    # A plain field naming a file on the server is no upload: not read, not removed.
    text = page("POST", [("action", "add"), ("name", "taken"), ("file", oak)], None, token)
    assert "no setup file was sent" in message(text) and os.path.exists(oak), message(text)
    # The form without the page's session token is refused.
    text = page("POST", [("action", "add"), ("name", "forged")], oak, "0" * 64)
    assert "Refused" in message(text) and "forged" not in text, message(text)

    own = glob.glob(os.path.join(app.state, "printers", "*", "presets"))
    assert len(own) == 1, own
    assert sorted(os.listdir(own[0])) == ["birch.las", "oak.las"], os.listdir(own[0])
    stray = [os.path.join(d, f) for d, _, fs in os.walk(tmp) for f in fs
             if f in ("x.las", "x", "bad.las", "forged.las", "none.las", "Oak.las", "taken.las")]
    assert not stray, stray
    assert offered("eng") == {"none", "birch", "oak"}
    assert offered("eng2") == {"none", "birch"}, "one printer's preset offered by the other"

    # A job with the new preset is made with it: not as the stored settings make it.
    svg = os.path.join(source, "examples", "nameplate.svg")
    plain = print_file(app.uri("eng"), svg, "image/svg+xml", "keyword lumeric-preset none")
    with_oak = print_file(app.uri("eng"), svg, "image/svg+xml", "keyword lumeric-preset oak")
    for job in (plain, with_oak):
        assert h.wait_job_done(app.uri("eng"), job, HERE)["job-state"] == "completed", job
        check_job(files_of(job)[0])
    with open(files_of(plain)[0], "rb") as a, open(files_of(with_oak)[0], "rb") as b:
        assert a.read() != b.read(), "the job with the preset is the job without it"

    # Deleted, it is gone from the folder and from what the printer offers.
    text = page("POST", [("action", "delete"), ("name", "oak")], None, token)
    assert "Deleted the preset" in message(text), message(text)
    text = page("POST", [("action", "delete"), ("name", "../presets/birch")], None, token)
    assert "Refused" in message(text), message(text)
    assert sorted(os.listdir(own[0])) == ["birch.las"]
    assert offered("eng") == {"none", "birch"}
    # Kept over a restart.
    app.stop()
    app.start()
    assert offered("eng") == {"none", "birch"} and offered("eng2") == {"none", "birch"}


cases = {"conformance": conformance, "bad-documents": bad_documents, "queue": queue, "restart": restart,
         "device": device, "cancel": cancel, "presets": presets}
try:
    app.start()
    cases[case]()
    print(f"{case}: passed")
except Exception:
    print(f"--- lumeric-printer output:\n{app.output() if os.path.exists(os.path.join(tmp, 'printer.out')) else ''}")
    if os.path.exists(app.log):
        with open(app.log) as fh:
            print("--- log (end):\n" + "".join(fh.readlines()[-40:]))
    raise
finally:
    app.stop()
    if os.environ.get("KEEP") is None:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("kept", tmp)
