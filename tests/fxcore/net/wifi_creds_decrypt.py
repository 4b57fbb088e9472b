#!/usr/bin/python3
"""Decrypts a Wi-Fi credential file on its own (python3-cryptography).

wifi_creds_decrypt.py FILE UID_HEX BINDING_HEX SALT_HEX -> JSON on stdout:
{"version": V, "nonce": HEX, "n": N, "count": C,
 "records": [{"ssid": HEX, "passphrase": HEX, "secured": S, "region": HEX, "raw": HEX}]}
"""
import json
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def main():
    path, uid, binding, salt = sys.argv[1:5]
    data = open(path, "rb").read()
    assert data[:4] == b"KWC1", data[:4]
    version = struct.unpack_from("<H", data, 4)[0]
    nonce = data[6:18]
    n = struct.unpack_from("<I", data, 18)[0]
    assert len(data) == 22 + n + 16, (len(data), n)
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=bytes.fromhex(salt),
               info=b"r382-wifi-cred-v1").derive(bytes.fromhex(uid) + bytes.fromhex(binding))
    plain = AESGCM(key).decrypt(nonce, data[22:22 + n + 16], None)
    count = struct.unpack_from("<I", plain, 0)[0]
    assert len(plain) == 4 + 101 * count
    records = []
    for i in range(count):
        r = plain[4 + 101 * i:4 + 101 * (i + 1)]
        records.append({"ssid": r[0:33].split(b"\0")[0].hex(), "passphrase": r[33:97].split(b"\0")[0].hex(),
                        "secured": r[97], "region": r[98:100].hex(), "raw": r.hex()})
    json.dump({"version": version, "nonce": nonce.hex(), "n": n, "count": count, "records": records},
              sys.stdout)


if __name__ == "__main__":
    main()
