#!/usr/bin/env python3
"""An iPhone attached by USB, emulated at the protocol level for the real client libraries:
usbmuxd on a socket of its own, lockdown with TLS, and AFC serving a media folder (the layout that
the device simulator serves). Point the clients at it with USBMUXD_SOCKET_ADDRESS.

    iphone_emulator.py --socket UNIX:/path|HOST:PORT --media FOLDER --state FOLDER [--udid UDID]

It prints "ready ADDRESS" once it listens (with the port it chose when HOST:0 was asked for),
then takes one command per line on standard input and answers each with "ok" (or "error ..."):
    plug | unplug                    attach or detach the device (Detached events, connections cut)
    trust | distrust                 a paired host, or one the phone has not trusted yet
    drop PATH BYTES                  the AFC connection reading PATH ends after BYTES bytes of it
    unplug-at PATH BYTES             the device is unplugged after BYTES bytes of PATH were read
    clear                            forget the faults
    throttle BYTES_PER_SECOND        files are read no faster than that (0: as fast as it goes)
    connections                      answers "ok N": the AFC connections made so far
    stop                             end (so does the end of standard input)
"""

import argparse
import os
import pathlib
import socket
import ssl
import sys
import sqlite3
import threading
import time

import afc
import lockdown
import usbmux
from pairing import Pairing

FIRST_SERVICE_PORT = 49152


class EmulatedDevice:
    device_id = 7

    def __init__(self, udid, media, pairing):
        self.udid = udid
        self.media = media
        self.pairing = pairing
        self.attached = True
        self.trusted = True
        self.faults = {}  # device path -> (kind, bytes)
        self._lock = threading.Lock()
        self._send_lock = threading.Lock()
        self._connections = set()
        self._listeners = []
        self._service_ports = set()
        self._next_port = FIRST_SERVICE_PORT
        self.afc_connections = 0
        self.bytes_read = {}  # device path -> bytes served from it
        self._busy = None
        self.throttle = 0  # bytes a second that file reads are held to; 0: no limit

    def count_read(self, path, length):
        with self._lock:
            self.bytes_read[path] = self.bytes_read.get(path, 0) + length

    def pace(self, length):
        """Holds a read back as a slow cable would, when a throttle is set."""
        rate = self.throttle
        if rate > 0 and length > 0:
            time.sleep(length / rate)

    def read_counts(self):
        with self._lock:
            return dict(self.bytes_read)

    # --- a phone that keeps writing to its library while it is plugged in ---

    def start_busy(self):
        if self._busy is None:
            self._busy = BusyLibrary(os.path.join(self.media, "PhotoData", "Photos.sqlite"))
            self._busy.start()

    def stop_busy(self):
        if self._busy is not None:
            self._busy.stop()
            self._busy = None

    # --- what the protocol sessions ask ---

    def attached_records(self):
        if not self.attached:
            return []
        properties = {
            "ConnectionSpeed": 480000000,
            "ConnectionType": "USB",
            "DeviceID": self.device_id,
            "LocationID": 0x14100000,
            "ProductID": 0x12A8,
            "SerialNumber": self.udid,
            "USBSerialNumber": self.udid.replace("-", ""),
        }
        return [{"DeviceID": self.device_id, "MessageType": "Attached", "Properties": properties}]

    def send_locked(self, sock, data):
        # Events come from the control thread while a listener's own thread may answer it.
        with self._send_lock:
            sock.sendall(data)

    def add_listener(self, session):
        with self._lock:
            self._listeners.append(session)
        if self.attached:
            session.device_event(True)

    def has_port(self, port):
        with self._lock:
            if port == usbmux.LOCKDOWN_PORT:
                return True
            if port in self._service_ports:
                self._service_ports.discard(port)  # a service port takes one connection
                return True
            return False

    def count_afc_connection(self):
        with self._lock:
            self.afc_connections += 1

    def open_service_port(self):
        with self._lock:
            port = self._next_port
            self._next_port += 1
            self._service_ports.add(port)
            return port

    def add_connection(self, sock):
        with self._lock:
            self._connections.add(sock)

    def remove_connection(self, sock):
        with self._lock:
            self._connections.discard(sock)

    def replace_connection(self, sock):
        # The TLS wrapper takes over the plain socket; cutting either cuts the connection.
        self.add_connection(sock)

    def read_fault(self, path, served, size):
        """(kind, bytes of this chunk still carried) when reading size more bytes hits a fault."""
        with self._lock:
            fault = self.faults.get(path)
        if fault is None or served + size <= fault[1]:
            return None
        return fault[0], max(fault[1] - served, 0)

    def fault_hit(self, kind, sock):
        with self._lock:
            self.faults = {}
        if kind == "unplug-at":
            self.unplug()
        else:
            _cut(sock)

    # --- what the test asks ---

    def plug(self):
        if self.attached:
            return
        self.attached = True
        self._tell_listeners(True)

    def unplug(self):
        if not self.attached:
            return
        self.attached = False
        self._tell_listeners(False)
        with self._lock:
            connections = list(self._connections)
            self._connections.clear()
            self._service_ports.clear()
        for sock in connections:
            _cut(sock)

    def _tell_listeners(self, attached):
        with self._lock:
            listeners = list(self._listeners)
        for listener in listeners:
            try:
                listener.device_event(attached)
            except OSError:
                with self._lock:
                    self._listeners.remove(listener)


def _cut(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class Emulator:
    def __init__(self, address, media, state, udid):
        self.pairing = Pairing()
        self.device = EmulatedDevice(udid, media, self.pairing)
        certificate, key = self.pairing.write_device_identity(state)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(certificate, key)
        self.tls.verify_mode = ssl.CERT_NONE
        self.server = _listen(address)

    def serve_forever(self):
        while True:
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(sock,), daemon=True).start()

    def _client(self, sock):
        self.device.add_connection(sock)
        try:
            usbmux.serve(self.device, sock, self._serve_port)
        finally:
            self.device.remove_connection(sock)
            sock.close()

    def _serve_port(self, sock, port):
        if port == usbmux.LOCKDOWN_PORT:
            lockdown.serve(self.device, sock, self.tls)
        else:
            self.device.count_afc_connection()
            afc.serve(self.device, sock)


class BusyLibrary:
    """What an iPhone plugged in and charging does to its photo library: a real SQLite transaction
    appended to the log every 2 seconds (analysis, iCloud sync) and the shared-memory index touched
    every second. The log is never folded into the main file while busy, as on a phone between its
    checkpoints."""

    def __init__(self, database):
        self.database = database
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join()

    def _run(self):
        connection = sqlite3.connect(self.database, isolation_level=None, check_same_thread=False)
        connection.execute("PRAGMA wal_autocheckpoint=0")
        connection.execute(
            "CREATE TABLE IF NOT EXISTS ZBUSYWORK (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, ZSCORE FLOAT, ZNOTE VARCHAR)"
        )
        shm = self.database + "-shm"
        tick = 0
        while not self._stop.wait(1.0):
            tick += 1
            try:
                os.utime(shm)
            except OSError:
                pass
            if tick % 2 == 0:
                connection.execute("BEGIN")
                connection.execute(
                    "INSERT INTO ZBUSYWORK (ZASSET, ZSCORE, ZNOTE) VALUES (?, ?, ?)",
                    (tick, tick / 7.0, "análisis %d" % tick),
                )
                connection.execute("UPDATE ZASSET SET ZMODIFICATIONDATE = ZMODIFICATIONDATE + 1 WHERE Z_PK = ?", (tick % 5 + 1,))
                connection.execute("COMMIT")
        # Closing the last connection folds the log into the main file, as a phone's checkpoint
        # would once it is done.
        connection.close()


def _listen(address):
    if address.startswith("UNIX:"):
        path = address[len("UNIX:") :]
        if os.path.exists(path):
            os.unlink(path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
    else:
        host, port = address.rsplit(":", 1)
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((host, int(port)))
    server.listen(16)
    return server


def _address_of(server, asked):
    if asked.startswith("UNIX:"):
        return asked
    host, port = server.getsockname()[:2]
    return f"{host}:{port}"


def control(emulator):
    device = emulator.device
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, arguments = words[0], words[1:]
        if command == "stop":
            break
        if command == "plug":
            device.plug()
        elif command == "unplug":
            device.unplug()
        elif command == "trust":
            device.trusted = True
        elif command == "distrust":
            device.trusted = False
        elif command in ("drop", "unplug-at") and len(arguments) == 2 and arguments[1].isdigit():
            device.faults[arguments[0]] = (command, int(arguments[1]))
        elif command == "throttle" and len(arguments) == 1 and arguments[0].isdigit():
            device.throttle = int(arguments[0])
        elif command == "clear":
            device.faults = {}
        elif command == "connections":
            print(f"ok {device.afc_connections}", flush=True)
            continue
        elif command == "busy":
            device.start_busy()
        elif command == "quiet":
            device.stop_busy()
        elif command == "read" and len(arguments) == 1:
            print(f"ok {device.read_counts().get(arguments[0], 0)}", flush=True)
            continue
        else:
            print("error unknown command: " + line.strip(), flush=True)
            continue
        print("ok", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True)
    parser.add_argument("--media", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--udid", default="00008110-000A1B2C3D4E5F60")
    options = parser.parse_args()
    emulator = Emulator(options.socket, options.media, pathlib.Path(options.state), options.udid)
    threading.Thread(target=emulator.serve_forever, daemon=True).start()
    print("ready " + _address_of(emulator.server, options.socket), flush=True)
    control(emulator)
    emulator.server.close()


if __name__ == "__main__":
    main()
