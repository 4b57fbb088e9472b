#!/usr/bin/python3
"""Runs a command on a fresh Xvfb display (ended afterwards): with_xvfb.py CMD ARGS..."""
import os
import shutil
import subprocess
import sys
import tempfile

r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(w)
display = b""
while not display.endswith(b"\n"):
    chunk = os.read(r, 16)
    if not chunk:
        sys.exit("with_xvfb: Xvfb did not start")
    display += chunk
os.close(r)
runtime = tempfile.mkdtemp(prefix="xdg.", dir=os.environ.get("TMPDIR"))
env = dict(os.environ, DISPLAY=":" + display.decode().strip(), QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
try:
    code = subprocess.call(sys.argv[1:], env=env)
finally:
    xvfb.terminate()
    xvfb.wait(10)
    shutil.rmtree(runtime, ignore_errors=True)
sys.exit(code)
