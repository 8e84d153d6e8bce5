#!/usr/bin/env python3
"""Writes the seeds that carry signatures by the harnesses' own keys
(fuzz/signing_keys.hpp: seeds "M" x 32 and "R" x 32, key id "MARLINFZ"),
so that the fuzzers start from inputs that get past the signature checks.
Run from the source root after a change of those keys: python3 fuzz/make_signed_seeds.py"""
import base64
import ctypes
import json
import os

sodium = ctypes.CDLL("libsodium.so.23")
assert sodium.sodium_init() >= 0

SIGNED_INSTALLER = b"the installer the fuzzers sign\n"
KEY_ID = b"MARLINFZ"


def key_pair(fill):
    public, secret = ctypes.create_string_buffer(32), ctypes.create_string_buffer(64)
    sodium.crypto_sign_seed_keypair(public, secret, fill * 32)
    return public.raw, secret


def sign(secret, message):
    out = ctypes.create_string_buffer(64)
    sodium.crypto_sign_detached(out, None, message, ctypes.c_ulonglong(len(message)), secret)
    return out.raw


def blake2b_512(message):
    out = ctypes.create_string_buffer(64)
    sodium.crypto_generichash(out, 64, message, ctypes.c_ulonglong(len(message)), None, 0)
    return out.raw


def minisign_parts(version, prehashed=True):
    public, secret = key_pair(b"R")
    algorithm = b"ED" if prehashed else b"Ed"
    signature = sign(secret, blake2b_512(SIGNED_INSTALLER) if prehashed else SIGNED_INSTALLER)
    trusted = f"timestamp:1717171717\tfile:L2MarlinLauncher-{version}-x64-setup.exe\tversion:{version}"
    global_signature = sign(secret, signature + trusted.encode())
    return public, algorithm + KEY_ID + signature, trusted, global_signature


def minisign_files(version, prehashed=True):
    public, signature_line, trusted, global_signature = minisign_parts(version, prehashed)
    key_file = "untrusted comment: minisign public key 5A46"
    key_file += "\n" + base64.b64encode(b"Ed" + KEY_ID + public).decode() + "\n"
    signature_file = "untrusted comment: signature from minisign secret key\n"
    signature_file += base64.b64encode(signature_line).decode() + "\n"
    signature_file += "trusted comment: " + trusted + "\n" + base64.b64encode(global_signature).decode() + "\n"
    return key_file, signature_file


def write(name, file, data):
    folder = os.path.join("fuzz", "corpus", name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


key_file, prehashed = minisign_files("0.2.0")
_, legacy = minisign_files("0.2.0", prehashed=False)
# The minisign harness: an even first byte, then the file as it is; an odd
# one, then the lines' decoded bytes for the harness to write in Base64.
write("minisign", "public_key", "\0" + key_file)
write("minisign", "signature_prehashed", "\0" + prehashed)
write("minisign", "signature_legacy", "\0" + legacy)
public, signature_line, trusted, global_signature = minisign_parts("0.2.0")
write("minisign", "written_public_key", b"\x01minisign public key 5A46\n" + b"Ed" + KEY_ID + public)
write("minisign", "written_signature", b"\x03signature from minisign secret key\n" + signature_line +
      trusted.encode() + b"\n" + global_signature)

url = "https://launcher.l2marlin.example/downloads/launcher/L2MarlinLauncher-0.2.0-x64-setup.exe"
signature_text = base64.b64encode(prehashed.encode()).decode()
top = {"version": "v0.2.0", "pub_date": "2024-06-01T12:00:00Z", "url": url, "signature": signature_text}
write("release_document", "signed_top_level", "0.1.22\n" + json.dumps(top, separators=(",", ":")))
platforms = {"version": "0.2.0", "notes": "n", "platforms": {
    "windows-x86_64-nsis": {"url": url, "signature": signature_text},
    "windows-x86_64": {"url": "https://h/x", "signature": "s"}}}
write("release_document", "signed_platforms", "0.1.22\n" + json.dumps(platforms, separators=(",", ":")))

manifest = (b'{"version":"1.0.0","created_at":"2024-01-01T00:00:00Z","files":[{"path":"system/l2.exe","size":4,'
            b'"sha256":"' + b"a" * 64 + b'"}]}')
_, manifest_secret = key_pair(b"M")
write("manifest", "signature_given", b"1" + sign(manifest_secret, manifest) + manifest)
