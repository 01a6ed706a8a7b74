"""Starts a private lumeric-printer (and, for the CUPS test, a private cupsd)
on loopback with its own state, ports and spool, never a system instance,
and stops them again. Shared by the printer application's tests."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def need(*tools):
    for tool in tools:
        if not shutil.which(tool) and not os.access(tool, os.X_OK):
            skip(f"{tool} is not installed (scripts/bootstrap installs it)")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=30, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def run(args, timeout=60, check=True, env=None, **kw):
    p = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env, **kw)
    if check and p.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited {p.returncode}:\n{p.stdout}\n{p.stderr}")
    return p


class PrinterApp:
    """lumeric-printer server in a temporary directory. The program is run
    through a link with a name of its own, so that the sub-commands' domain
    socket (named after the program) is this instance's alone."""

    def __init__(self, program, tmp, state=None):
        self.program = program
        self.tmp = tmp
        self.state = state or os.path.join(tmp, "state")
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home, exist_ok=True)
        self.link = os.path.join(tmp, f"lumeric-printer-test-{os.getpid()}-{free_port()}")
        if not os.path.exists(self.link):
            os.symlink(os.path.realpath(program), self.link)
        self.log = os.path.join(tmp, "printer.log")
        self.env = dict(os.environ, LUMERIC_HOME=self.home, XDG_RUNTIME_DIR=tmp, TMPDIR=tmp)
        self.env.pop("LUMERIC_DRIVER", None)
        # Under the sanitizers, leaks inside PAPPL and libcups are theirs.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        self.env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), f"suppressions={supp}"]))
        self.proc = None
        self.port = None

    def start(self):
        self.port = free_port()
        self.out = open(os.path.join(self.tmp, "printer.out"), "a")
        self.proc = subprocess.Popen(
            [self.link, "server", "--state", self.state, "-o", f"server-port={self.port}",
             "-o", f"log-file={self.log}", "-o", "log-level=info"],
            env=self.env, stdout=self.out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for("the printer application to listen", lambda: self.proc.poll() is not None or listening(self.port))
        except AssertionError:
            self.stop()
            raise
        if self.proc.poll() is not None:
            raise AssertionError(f"lumeric-printer server exited {self.proc.returncode}: {self.output()}")
        # The sub-commands' socket comes up beside the TCP listener.
        wait_for("the sub-commands' socket", lambda: self.sub("printers", check=False).returncode == 0, timeout=15)

    def output(self):
        with open(os.path.join(self.tmp, "printer.out")) as f:
            return f.read()[-4000:]

    def sub(self, *args, check=True, timeout=60):
        return run([self.link, *args], env=self.env, check=check, timeout=timeout)

    def add(self, name, device):
        self.sub("add", "-d", name, "-m", "lumeric", "-v", device)

    def uri(self, name):
        return f"ipp://localhost:{self.port}/ipp/print/{name}"

    def stop(self):
        if self.proc and self.proc.poll() is None:
            # Asked to shut down, the application saves its state first.
            self.sub("shutdown", check=False, timeout=20)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        self.proc = None


def ipptool(uri, test, *defines, timeout=90, check=True):
    args = ["ipptool", "-T", "30", "-t"]
    for d in defines:
        args += ["-d", d]
    return run(args + [uri, test], timeout=timeout, check=check)


def job_status(uri, job_id, here):
    p = ipptool(uri, os.path.join(here, "job-status.test"), f"job_id={job_id}", check=False)
    status = {}
    for line in p.stdout.splitlines():
        line = line.strip()
        for key in ("job-state", "job-state-message", "job-impressions-completed"):
            if line.startswith(key + " ("):
                status[key] = line.split(" = ", 1)[1] if " = " in line else ""
    return status


def wait_job_done(uri, job_id, here, timeout=60):
    def done():
        s = job_status(uri, job_id, here)
        return s if s.get("job-state") in ("completed", "aborted", "canceled") else None
    return wait_for(f"job {job_id} to end", done, timeout=timeout, step=0.2)


def start_cupsd(cups, log_level="info"):
    """A private cupsd in the folder cups: its own configuration, port, spool
    and logs. Answers the process and its port."""
    port = free_port()
    for d in ("etc", "spool", "tmp", "cache", "state", "log"):
        os.makedirs(os.path.join(cups, d), exist_ok=True)
    os.makedirs(os.path.join(cups, "etc", "ppd"), exist_ok=True)
    with open(os.path.join(cups, "etc", "cupsd.conf"), "w") as f:
        f.write(f"""LogLevel {log_level}
Listen 127.0.0.1:{port}
Browsing No
WebInterface No
DefaultAuthType None
DefaultEncryption Never
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""")
    with open(os.path.join(cups, "etc", "cups-files.conf"), "w") as f:
        f.write(f"""ServerRoot {cups}/etc
RequestRoot {cups}/spool
TempDir {cups}/tmp
CacheDir {cups}/cache
StateDir {cups}/state
AccessLog {cups}/log/access_log
ErrorLog {cups}/log/error_log
PageLog {cups}/log/page_log
DataDir /usr/share/cups
ServerBin /usr/lib/cups
Sandboxing Relaxed
""")
    cupsd = subprocess.Popen(["cupsd", "-f", "-c", f"{cups}/etc/cupsd.conf", "-s", f"{cups}/etc/cups-files.conf"],
                             stdout=subprocess.DEVNULL, stderr=open(f"{cups}/log/cupsd.out", "w"),
                             start_new_session=True)
    wait_for("cupsd to listen", lambda: cupsd.poll() is not None or listening(port))
    if cupsd.poll() is not None:
        with open(f"{cups}/log/cupsd.out") as f:
            raise AssertionError(f"cupsd exited {cupsd.returncode}: {f.read()}")
    return cupsd, port


def borderless_default(cups, queue):
    """CUPS 2.4 names every size of a printer without margins NAME.Borderless
    but its default NAME, which matches none, so that jobs fall back to
    Letter and pdftopdf fits drawings to it. The queue is given the size
    meant."""
    ppd = os.path.join(cups, "etc", "ppd", queue + ".ppd")
    wait_for(f"cupsd to write {queue}.ppd", lambda: os.path.exists(ppd), timeout=30)
    with open(ppd) as f:
        for line in f:
            if line.startswith("*DefaultPageSize:"):
                name = line.split(":", 1)[1].strip()
                return name if name.endswith(".Borderless") else name + ".Borderless"
    raise AssertionError(f"{queue}.ppd has no DefaultPageSize")


def temp_dir():
    return tempfile.mkdtemp(prefix="lumeric-printer-test-")
