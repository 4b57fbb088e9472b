#!/usr/bin/python3
"""The setup road on the simulated board: the simulated control app
(platform/sim/luc_app) checks the instrument, hands over a cloud credential, scans
and joins a network of the simulated radio and asks for the confirm dialog;
the instrument joins the Wi-Fi, stores it encrypted, switches "wifiOnf" on and
logs in to the cloud peer with the delivered credential.

    setup_road.py FXCORE SOURCE_DIR BUILD_DIR CODEC_PLUGIN EFX_DATA
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tests/support/peers"))
import panel_peer as pp  # noqa: E402

check = pp.check
RADIO = {"assoc_ms": 300, "scan_ms": 200, "networks": [
    {"ssid": "Road Studio", "bssid": "02:00:00:00:20:01", "level": -44, "flags": "[WPA2-PSK-CCMP][ESS]",
     "passphrase": "road-secret-77"},
    {"ssid": "Road Cafe", "bssid": "02:00:00:00:20:02", "level": -70, "flags": "[ESS]"}]}
SCRIPT = [{"do": "connect"}, {"do": "info"}, {"do": "challenge"}, {"do": "credentials"}, {"do": "scan"},
          {"do": "join", "ssid": "Road Studio", "passphrase": "road-secret-77", "region": "JP"},
          {"do": "confirm", "seconds": 2}, {"do": "disconnect"}]


def cache(name):
    for line in open(os.path.join(BUILD, "CMakeCache.txt")):
        if line.startswith(name + ":"):
            return line.split("=", 1)[1].strip()
    return ""


def main():
    work = tempfile.mkdtemp(prefix="setup_road.", dir=os.environ.get("TMPDIR"))
    board = os.path.join(work, "b")
    env = dict(os.environ, BOARD_ROOT=board, BOARD_TOOLS=os.path.join(SOURCE, "platform/sim/board_tools"))
    subprocess.run([os.path.join(SOURCE, "platform/tools/board/make_board"), board, "--codec-plugin", sys.argv[4],
                    "--efx-data", sys.argv[5]], check=True, stdout=subprocess.DEVNULL, env=env)
    procs = []
    ok = False
    try:
        # Radio, Bluetooth on; Wi-Fi off until the app's join switches it on.
        os.makedirs(os.path.join(board, "var/lib"), exist_ok=True)
        json.dump(RADIO, open(os.path.join(board, "var/lib/wifi_radio.json"), "w"))
        gp = os.path.join(board, "usr/local/R382/UserData/Global/global_pram.json")
        text = open(gp).read().replace('"bluetoothOnf":\t"OFF"', '"bluetoothOnf":\t"ON"')
        open(gp, "w").write(text)
        check('"wifiOnf":\t"OFF"' in text, "the factory settings have Wi-Fi off")
        # The cloud peer, with the board's server settings; an old refresh token.
        cdir = os.path.join(work, "cloud")
        os.makedirs(os.path.join(cdir, "files"))
        subprocess.run([os.path.join(SOURCE, "platform/sim/cloud_peer/make_pki"), os.path.join(cdir, "pki"),
                        str(int(time.time()) - 30 * 86400)], check=True, stdout=subprocess.DEVNULL)
        open(os.path.join(cdir, "script.json"), "w").write("{}")
        procs.append(subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/cloud_peer/cloud_peer.py"), "--cert",
             os.path.join(cdir, "pki/valid.crt"), "--key", os.path.join(cdir, "pki/server.key"), "--port-file",
             os.path.join(cdir, "port"), "--log", os.path.join(cdir, "requests.jsonl"), "--script",
             os.path.join(cdir, "script.json"), "--files", os.path.join(cdir, "files"), "--lifetime", "300"],
            stdout=open(os.path.join(cdir, "peer.out"), "w"), stderr=subprocess.STDOUT))
        for _ in range(200):
            if os.path.exists(os.path.join(cdir, "port")) and open(os.path.join(cdir, "port")).read().strip():
                break
            time.sleep(0.05)
        port = open(os.path.join(cdir, "port")).read().strip()
        open(os.path.join(board, "etc/hosts"), "w").write(
            "127.0.0.1 localhost\n127.0.0.1 api.r382.test staging.r382.test dev.r382.test\n")
        os.makedirs(os.path.join(board, "etc/ssl/certs"), exist_ok=True)
        shutil.copy(os.path.join(cdir, "pki/ca.crt"), os.path.join(board, "etc/ssl/certs/ca-certificates.crt"))
        open(os.path.join(board, "usr/local/R382/cloud_server.txt"), "w").write(
            "host=api.r382.test\nrest_port=%s\nws_port=%s\n" % (port, port))
        cloud = os.path.join(board, "usr/local/R382/UserData/Cloud")
        credential = os.urandom(48)
        cred_file = os.path.join(work, "app_credential.dat")
        open(cred_file, "wb").write(credential)
        json.dump(SCRIPT, open(os.path.join(work, "script.json"), "w"))

        peer = pp.PanelPeer(board, log=open(os.path.join(work, "peer.log"), "w"))
        procs.append(subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/bt_chip/bt_chip_sim.py"), "--board", board, "--log",
             os.path.join(board, "var/log/bt_chip.jsonl"), "--lifetime", "300"],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, env=env))
        for _ in range(100):
            if os.path.islink(os.path.join(board, "dev/ttySTM2")):
                break
            time.sleep(0.05)
        out = open(os.path.join(work, "fxcore.log"), "w")
        fx = subprocess.Popen([sys.argv[1]], stdout=out, stderr=subprocess.STDOUT, env=env)
        procs.append(fx)
        peer.expect(pp.CMD_STARTUP_DONE, pp.NTF, timeout=60)
        app = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/luc_app/luc_app.py"), "--board", board, "--script",
             os.path.join(work, "script.json"), "--master-key", cache("FX_LUC_MASTER_KEY"), "--credential",
             cred_file], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 150
        while app.poll() is None and time.monotonic() < deadline:
            peer.pump(0.1)
        if app.poll() is None:
            app.kill()
        said = app.stdout.read()
        print(said, end="")
        check("[App] signature holds: the instrument is genuine" in said, "the device check")
        check("[App] credentials: stored (2301)" in said, "the credential answer")
        check("[App] join Road Studio: connected to Road Studio" in said, "0x24 0x01 with the SSID")
        check("Road Cafe" in said and "not held" in said, "the scan list")

        # The delivered credential, 0600; the panel told (the stale refresh token's removal: ble_connect_test).
        path = os.path.join(cloud, "lu_credential.dat")
        check(open(path, "rb").read() == credential, "lu_credential.dat holds the delivered bytes")
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "lu_credential.dat is 0600")
        check(peer.seen(260), "NTF 260 (cloud credential)")
        check(peer.seen(54), "NTF 54 (Wi-Fi connected)")
        # The network stored encrypted (decrypted here on its own) and Wi-Fi on in the settings.
        nvmem = open(os.path.join(board, "sys/bus/nvmem/devices/stm32-romem0/nvmem"), "rb").read()
        dec = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tests/fxcore/net/wifi_creds_decrypt.py"),
                              os.path.join(board, "usr/local/R382/wifi/creds.bin"), nvmem[20:32].hex(),
                              cache("FX_WIFI_CRED_BINDING"), cache("FX_WIFI_CRED_SALT")],
                             capture_output=True, text=True)
        records = json.loads(dec.stdout)["records"] if dec.returncode == 0 else []
        check([(bytes.fromhex(r["ssid"]).rstrip(b"\0"), bytes.fromhex(r["passphrase"]).rstrip(b"\0")) for r in records]
              == [(b"Road Studio", b"road-secret-77")], "creds.bin: %r %s" % (records, dec.stderr))
        for _ in range(50):
            if '"wifiOnf":\t"ON"' in open(gp).read():
                break
            peer.pump(0.1)
        check('"wifiOnf":\t"ON"' in open(gp).read(), "wifiOnf on in the settings file")
        # The cloud peer: a device login with the delivered id and a WebSocket status "idle".
        device_id = credential[:16].hex()
        device_id = "-".join((device_id[:8], device_id[8:12], device_id[12:16], device_id[16:20], device_id[20:]))
        logins, idle = [], False
        for _ in range(400):
            lines = [json.loads(l) for l in open(os.path.join(cdir, "requests.jsonl")) if l.strip()]
            logins = [r for r in lines if r.get("path") == "/v1/hw/account/auth"]
            idle = any((r.get("json") or {}).get("type") == "status" and
                       ((r.get("json") or {}).get("payload") or {}).get("state") == "idle" for r in lines)
            if logins and idle:
                break
            peer.pump(0.1)
        check(logins and device_id in json.dumps(logins[-1]), "a login with the delivered id: %r" % logins[-1:])
        check(idle, "the WebSocket status idle")
        # No secret in any output.
        everything = said + open(os.path.join(work, "fxcore.log"), errors="replace").read()
        for name in os.listdir(os.path.join(board, "var/log")):
            everything += open(os.path.join(board, "var/log", name), errors="replace").read()
        check("road-secret-77" not in everything, "the passphrase is in an output")
        rc = None
        peer.power_off()
        for _ in range(300):
            rc = fx.poll()
            if rc is not None:
                break
            peer.pump(0.1)
        check(rc == 0, "exit status %r" % rc)
        ok = True
        print("ok")
        return 0
    finally:
        for p in procs:
            pp.stop(p)
        pp.stop_wpa_supplicant(board)
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept in %s" % work)


if __name__ == "__main__":
    pp.run_test(main)
