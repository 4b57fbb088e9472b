#!/usr/bin/env python3
"""fxcore's side of one RPMsg tty, as a peer: each line of standard input (hex)
is one write; the test sends the next line once the panel took the write
before.   tty_writer.py TTY < HEX-LINES"""
import os
import sys

fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)
while True:
    line = sys.stdin.readline()
    if not line:
        break
    os.write(fd, bytes.fromhex(line.strip()))
os.close(fd)
