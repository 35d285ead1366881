#!/usr/bin/env python3
"""Makes the release packages from the staged install tree (CPack runs it, see package.cmake):

  brimtool-<version>-win64.zip   every staged file and SHA256SUMS
  brimtool-<version>-x64.msi     brimtool.exe and deploy\\ (wixl, packaging/brimtool.wxs)

Two runs on the same staged bytes give the same packages: every file carries the time
--epoch, the ZIP lists its entries sorted with fixed attributes and no extra fields, and the
MSI's codes and summary times are derived from the version, the content and --epoch
rather than drawn at random or read from the clock.

When BRIMLOX_SIGN_CERT and BRIMLOX_SIGN_KEY name a code-signing certificate and its key (PEM
or DER; BRIMLOX_SIGN_PASSWORD_FILE holds the key's password, if any), brimtool.exe is signed
before it goes into either package, and the MSI after it is built, with osslsigncode; with
BRIMLOX_SIGN_TIMESTAMP_URL the signatures get an RFC 3161 time stamp from that server.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import uuid
import zipfile

import msi_summary

# The name space of the MSI's product and package codes; it must never change, or the same
# version would get another ProductCode.
CODE_NAMESPACE = uuid.UUID("cc6679d3-63a6-462f-80d7-b5da8e852f4f")
SUMS = "SHA256SUMS"


def staged_files(stage):
    """Every file below stage as a sorted list of '/'-separated relative paths."""
    found = []
    for here, dirs, names in os.walk(stage):
        dirs.sort()
        for name in names:
            found.append(os.path.relpath(os.path.join(here, name), stage).replace(os.sep, "/"))
    return sorted(found)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def signing_request():
    """(cert, key, password file, time-stamp URL) from the environment, or None."""
    cert, key = os.environ.get("BRIMLOX_SIGN_CERT"), os.environ.get("BRIMLOX_SIGN_KEY")
    if not cert and not key:
        return None
    if not (cert and key):
        sys.exit("package: BRIMLOX_SIGN_CERT and BRIMLOX_SIGN_KEY must be set together")
    for path in (cert, key):
        if not os.path.isfile(path):
            sys.exit("package: signing file not found: %s" % path)
    return cert, key, os.environ.get("BRIMLOX_SIGN_PASSWORD_FILE"), os.environ.get("BRIMLOX_SIGN_TIMESTAMP_URL")


def sign(osslsigncode, request, path, description):
    """Signs path in place (Authenticode, SHA-256)."""
    if not osslsigncode or not os.path.exists(osslsigncode):
        sys.exit("package: signing was asked for, but osslsigncode was not found")
    cert, key, password_file, timestamp_url = request
    signed = path + ".signed"
    cmd = [osslsigncode, "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", description,
           "-i", "https://www.brimlox.example/"]
    if password_file:
        cmd += ["-readpass", password_file]
    if timestamp_url:
        cmd += ["-ts", timestamp_url]
    cmd += ["-in", path, "-out", signed]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    os.replace(signed, path)
    print("package: signed %s" % os.path.basename(path))


def set_times(stage, files, epoch):
    """Gives every staged file and folder the time epoch (wixl takes the cabinet's file
    times from the files)."""
    for rel in files:
        os.utime(os.path.join(stage, rel), (epoch, epoch))
    for here, dirs, _ in os.walk(stage):
        for d in dirs:
            os.utime(os.path.join(here, d), (epoch, epoch))


def write_sums(stage, files):
    lines = ["%s  %s\n" % (sha256(os.path.join(stage, rel)), rel) for rel in files]
    with open(os.path.join(stage, SUMS), "w", newline="\n") as f:
        f.writelines(lines)
    return "".join(lines)


def write_zip(stage, files, epoch, target):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a ZIP cannot say anything before 1980
    with zipfile.ZipFile(target, "w") as archive:
        for rel in files:
            info = zipfile.ZipInfo(rel, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            with open(os.path.join(stage, rel), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


def write_msi(wixl, wxs, stage, version, content_digest, epoch, target):
    product_code = uuid.uuid5(CODE_NAMESPACE, "product " + version)
    package_code = uuid.uuid5(CODE_NAMESPACE, "package %s %s" % (version, content_digest))
    subprocess.run([wixl, "--arch", "x64",
                    "-D", "Version=" + version,
                    "-D", "ProductCode=" + str(product_code).upper(),
                    "-D", "PackageCode=" + str(package_code).upper(),
                    "-o", os.path.abspath(target), os.path.abspath(wxs)], cwd=stage, check=True)
    # wixl ignores the Package Id and stamps the summary with the time it runs.
    msi_summary.set_summary(target, "{%s}" % str(package_code).upper(), epoch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--wxs", required=True)
    parser.add_argument("--wixl", required=True)
    parser.add_argument("--osslsigncode", default="")
    args = parser.parse_args()

    stage = os.path.abspath(args.stage)
    # CPack stages into the same folder every time; an earlier run's sums are not content.
    if os.path.exists(os.path.join(stage, SUMS)):
        os.remove(os.path.join(stage, SUMS))
    files = staged_files(stage)
    if "brimtool.exe" not in files:
        sys.exit("package: brimtool.exe is not among the staged files")

    request = signing_request()
    if request:
        sign(args.osslsigncode, request, os.path.join(stage, "brimtool.exe"), "Brimlox Tool")

    sums = write_sums(stage, files)
    files = sorted(files + [SUMS])
    set_times(stage, files, args.epoch)

    os.makedirs(args.out, exist_ok=True)
    base = "brimtool-%s" % args.version
    zip_path = os.path.join(args.out, base + "-win64.zip")
    msi_path = os.path.join(args.out, base + "-x64.msi")
    write_zip(stage, files, args.epoch, zip_path)
    write_msi(args.wixl, args.wxs, stage, args.version, hashlib.sha256(sums.encode()).hexdigest(),
              args.epoch, msi_path)
    if request:
        sign(args.osslsigncode, request, msi_path, "Brimlox Tool %s" % args.version)
    for path in (zip_path, msi_path):
        print("package: %s  %s" % (sha256(path), os.path.basename(path)))


if __name__ == "__main__":
    main()
