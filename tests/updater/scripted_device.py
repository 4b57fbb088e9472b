#!/usr/bin/python3
"""A scripted recovery device on a pseudo-terminal, for the updater's exchange
tests. Prints the port's path, then follows the steps (JSON) given:
    ["line"]            read one command line (printed as "got LINE")
    ["bytes", N]        read N raw bytes (printed as "bytes N CRC32")
    ["send", TEXT]      write TEXT
    ["sleep", S]        pause S seconds
and ends after the last step (holding the port open for a moment).
"""
import json
import os
import sys
import time
import tty
import zlib

master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
buf = b""


def fill():
    global buf
    chunk = os.read(master, 65536)
    if not chunk:
        raise EOFError
    buf += chunk


for step in json.loads(sys.argv[1]):
    if step[0] == "line":
        while b"\n" not in buf:
            fill()
        line, buf = buf.split(b"\n", 1)
        print("got " + line.decode(errors="replace"), flush=True)
    elif step[0] == "bytes":
        while len(buf) < step[1]:
            fill()
        data, buf = buf[:step[1]], buf[step[1]:]
        print("bytes %d %08X" % (len(data), zlib.crc32(data)), flush=True)
    elif step[0] == "send":
        os.write(master, step[1].encode("latin-1"))
    elif step[0] == "sleep":
        time.sleep(step[1])
time.sleep(0.5)
