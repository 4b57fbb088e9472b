#!/usr/bin/python3
"""The stand-in wpa_supplicant (platform/sim/wpa_peer) against Debian's own daemon:
the real one runs with no driver on "lo" inside a network namespace of its
own (unshare -n: no real interface is touched), its control socket in this
test's folder. Both get the client's command sequence; their replies and
LIST_NETWORKS must agree, and the real daemon's SAVE_CONFIG keeps a quoted
passphrase literally (the form the client sends).

    wpa_real_check.py SOURCE_DIR      (exit 77 when the daemon cannot run here)
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = sys.argv[1]
DAEMON = "/usr/sbin/wpa_supplicant"

# The client's commands (ids as both hand them out).
SEQUENCE = [
    "PING",
    "ADD_NETWORK",
    "SET_NETWORK 0 ssid 636166c3a9",            # "café" in hex
    'SET_NETWORK 0 psk "ab"cd\\ef"',           # quoted: taken literally up to the last quote
    "SET_NETWORK 0 priority 3",
    "ADD_NETWORK",
    "SET_NETWORK 1 ssid 61225c62",              # a"\b
    "SET_NETWORK 1 key_mgmt NONE",
    "SET_NETWORK 1 psk \"short\"",             # under 8 characters
    "SET_NETWORK 1 ssid " + "61" * 33,          # 33 bytes
    "LIST_NETWORKS",
    "REMOVE_NETWORK 1",
    "REMOVE_NETWORK 7",
    "LIST_NETWORKS",
    "ADD_NETWORK",
    "SET_NETWORK 1 ssid 686f6d65",
    "DISABLE_NETWORK all",
    "LIST_NETWORKS",
]


def ask(path, cmd, local):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.bind(local)
    s.settimeout(3)
    try:
        s.connect(path)
        s.send(cmd.encode())
        return s.recv(8192).decode(errors="replace")
    finally:
        s.close()
        os.unlink(local)


def wait_socket(path, seconds=5):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


def main():
    if not os.path.exists(DAEMON) or not shutil.which("unshare"):
        print("SKIPPED: no wpa_supplicant or unshare")
        return 77
    work = tempfile.mkdtemp(prefix="wpareal.", dir=os.environ.get("TMPDIR"))
    procs = []
    try:
        ctrl = os.path.join(work, "ctrl")
        conf = os.path.join(work, "real.conf")
        open(conf, "w").write("ctrl_interface=%s\nupdate_config=1\n" % ctrl)
        real = subprocess.Popen(["unshare", "-n", DAEMON, "-D", "none", "-i", "lo", "-c", conf],
                                stdout=open(os.path.join(work, "real.log"), "w"), stderr=subprocess.STDOUT)
        procs.append(real)
        if not wait_socket(os.path.join(ctrl, "lo")):
            print("SKIPPED: the daemon did not start here:\n" + open(os.path.join(work, "real.log")).read())
            return 77
        board = os.path.join(work, "b")
        os.makedirs(os.path.join(board, "var/log"))
        radio = os.path.join(work, "radio.json")
        open(radio, "w").write('{"networks": []}')
        procs.append(subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/wpa_peer/wpa_peer.py"),
                                       board, radio], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT))
        peer_path = os.path.join(board, "var/run/wpa_supplicant/wlan0")
        if not wait_socket(peer_path):
            print("FAIL: the peer did not start")
            return 1
        failures = 0
        for i, cmd in enumerate(SEQUENCE):
            a = ask(os.path.join(ctrl, "lo"), cmd, os.path.join(work, "c%d" % i))
            b = ask(peer_path, cmd, os.path.join(work, "p%d" % i))
            if cmd == "LIST_NETWORKS":  # the real daemon also lists "any" as bssid; flags may differ in order
                a, b = a.replace("\t[DISABLED]", "\t").rstrip("\t\n"), b.replace("\t[DISABLED]", "\t").rstrip("\t\n")
            if a != b:
                failures += 1
                print("differs: %r\n  daemon: %r\n  peer:   %r" % (cmd, a, b))
        saved = ask(os.path.join(ctrl, "lo"), "SAVE_CONFIG", os.path.join(work, "save"))
        text = open(conf).read()
        if not saved.startswith("OK") or 'psk="ab"cd\\ef"' not in text or "ssid=636166c3a9" not in text:
            failures += 1
            print("SAVE_CONFIG %r:\n%s" % (saved, text))
        if failures:
            print("FAIL: %d difference(s)" % failures)
            return 1
        print("ok: %d commands agree" % len(SEQUENCE))
        return 0
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
