"""robothost onebot (or any command that runs it: Wine, chroot) as a background process whose
standard output and error go to files the test reads while it runs; stopped, with every process
it started, at the end."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


class Adapter:
    def __init__(self, command, cwd=None, env=None):
        self._files = tempfile.mkdtemp(prefix="robothost-run-")
        self._out_path = os.path.join(self._files, "stdout")
        self._err_path = os.path.join(self._files, "stderr")
        with open(self._out_path, "wb") as out, open(self._err_path, "wb") as err:
            # A session of its own, so that stop() reaches Wine's and chroot's children too.
            self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def output(self):
        return _read(self._out_path)

    def log(self):
        return _read(self._err_path)

    def wait_for(self, text, timeout=60, where=None):
        """Whether `text` appears in the output or the log (or in what `where()` returns) within
        `timeout` seconds; False at once when the process ends without it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen = where() if where else self.output() + self.log()
            if text in seen:
                return True
            if self.process.poll() is not None:
                return text in (where() if where else self.output() + self.log())
            time.sleep(0.1)
        return False

    def wait(self, timeout=60):
        """The exit code once the process has ended by itself; None if it runs past `timeout`."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Kills what still runs and forgets the output; the test reads what it needs before."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        shutil.rmtree(self._files, ignore_errors=True)

    def transcript(self):
        """Both streams, for a failure message."""
        return "--- stdout\n%s\n--- stderr\n%s" % (self.output(), self.log())


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""
