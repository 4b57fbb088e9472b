#!/usr/bin/env python3
"""fxcore's side of one RPMsg tty, as a peer: each argument (hex) is one write,
30 ms apart.   tty_writer.py TTY HEX [HEX ...]"""
import os
import sys
import time

fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)
for i, chunk in enumerate(sys.argv[2:]):
    if i:
        time.sleep(0.03)
    os.write(fd, bytes.fromhex(chunk))
os.close(fd)
