"""A stand-in for the exam room's upload helper, which the client starts beside itself: it sends
the answer copies queued in <program>/UpPath/<session>/<admission number>/ to the room's file
server and removes them (the hand-in waits for that queue to empty), and tells it is alive as the
real helper does: [data] time of <program>/uploadstatus.ini, a new date-time number each round
(the client counts the link lost while the value stays the same).

usage: room_uploader.py PROGRAM REMOTE_FOLDER   (runs until killed)"""
import configparser
import ftplib
import os
import sys
import time

program, remote = sys.argv[1], sys.argv[2]
ini = configparser.ConfigParser(strict=False, interpolation=None)
with open(os.path.join(program, "config", "Config.ini"), encoding="gbk", errors="replace") as f:
    ini.read_string(f.read())
ds = ini["DataServiceClient"]
port, user, pwd = int(ds["HostPort"]), ds["User"], ds["Pwd"]
queue_root = os.path.join(program, "UpPath")


def alive():
    # Days since 1899-12-30, as the client reads date-time numbers.
    days = time.time() / 86400.0 + 25569.0
    temp = os.path.join(program, "uploadstatus.ini.tmp")
    with open(temp, "w", encoding="ascii", newline="\r\n") as f:
        f.write("[data]\ntime=%.8f\n" % days)
    os.replace(temp, os.path.join(program, "uploadstatus.ini"))


while True:
    time.sleep(0.3)
    alive()
    if not os.path.isdir(queue_root):
        continue
    for session in os.listdir(queue_root):
        for admission in os.listdir(os.path.join(queue_root, session)):
            queue = os.path.join(queue_root, session, admission)
            for top, _, files in os.walk(queue):
                for name in files:
                    path = os.path.join(top, name)
                    flat = os.path.relpath(path, queue).replace(os.sep, "_")
                    try:
                        with ftplib.FTP() as ftp, open(path, "rb") as data:
                            ftp.connect("127.0.0.1", port, timeout=10)
                            ftp.login(user, pwd)
                            ftp.storbinary(f"STOR {remote}/{admission}_{flat}", data)
                        os.remove(path)
                    except (OSError, ftplib.Error) as e:
                        print("upload failed", flat, e, flush=True)
