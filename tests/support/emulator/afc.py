"""The AFC service of the emulated device: file information, folder listing and reading files of
the media folder (from any position: a read may start anywhere in a file), with the faults a cable brings (a connection dropped or the device unplugged in
the middle of a file) and the phone's limit on open files."""

import os
import struct

from wire import ConnectionClosed, receive_exactly

MAGIC = b"CFA6LPAA"
HEADER = struct.Struct("<8sQQQQ")

OP_STATUS = 0x01
OP_DATA = 0x02
OP_READ_DIR = 0x03
OP_GET_FILE_INFO = 0x0A
OP_FILE_OPEN = 0x0D
OP_FILE_OPEN_RESULT = 0x0E
OP_FILE_READ = 0x0F
OP_FILE_SEEK = 0x11
OP_FILE_CLOSE = 0x14

E_SUCCESS = 0
E_NO_RESOURCES = 3
E_INVALID_ARG = 7
E_NOT_FOUND = 8
E_IS_DIR = 9
E_PERMISSION_DENIED = 10
E_NOT_SUPPORTED = 15

FILE_MODE_READ_ONLY = 1

# Files open at once on one connection: a client that never closes its handles runs out, as it does
# on a phone.
MAX_OPEN_FILES = 200


class AfcError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class AfcSession:
    def __init__(self, device, sock):
        self.device = device
        self.sock = sock
        self.handles = {}  # handle -> [device path, open file, bytes served]
        self.next_handle = 1

    def _send(self, packet_number, operation, data=b"", payload=b""):
        this_length = HEADER.size + len(data)
        header = HEADER.pack(MAGIC, this_length + len(payload), this_length, packet_number, operation)
        self.sock.sendall(header + data + payload)

    def _local(self, device_path):
        """The file behind a device path; paths that would leave the media folder are refused."""
        parts = [part for part in device_path.split("/") if part not in ("", ".")]
        if any(part == ".." for part in parts):
            raise AfcError(E_PERMISSION_DENIED)
        return os.path.join(self.device.media, *parts)

    @staticmethod
    def _path_argument(data):
        return data.split(b"\0", 1)[0].decode("utf-8", "surrogateescape")

    def _file_info(self, data):
        local = self._local(self._path_argument(data))
        try:
            status = os.stat(local)
        except OSError:
            raise AfcError(E_NOT_FOUND)
        directory = os.path.isdir(local)
        size = 160 if directory else status.st_size
        mtime = status.st_mtime_ns
        fields = [
            ("st_size", size),
            ("st_blocks", (size + 4095) // 4096 * 8),
            ("st_nlink", status.st_nlink),
            ("st_ifmt", "S_IFDIR" if directory else "S_IFREG"),
            ("st_mtime", mtime),
            ("st_birthtime", mtime),
        ]
        return b"".join(f"{key}\0{value}\0".encode() for key, value in fields)

    def _read_dir(self, data):
        local = self._local(self._path_argument(data))
        if not os.path.isdir(local):
            raise AfcError(E_NOT_FOUND)
        names = [".", ".."] + sorted(os.listdir(local))
        return b"".join(name.encode("utf-8", "surrogateescape") + b"\0" for name in names)

    def _open(self, data):
        (mode,) = struct.unpack_from("<Q", data)
        if mode != FILE_MODE_READ_ONLY:
            raise AfcError(E_PERMISSION_DENIED)  # the media area is only read here
        path = self._path_argument(data[8:])
        local = self._local(path)
        if os.path.isdir(local):
            raise AfcError(E_IS_DIR)
        if len(self.handles) >= MAX_OPEN_FILES:
            raise AfcError(E_NO_RESOURCES)
        try:
            file = open(local, "rb")
        except OSError:
            raise AfcError(E_NOT_FOUND)
        handle = self.next_handle
        self.next_handle += 1
        self.handles[handle] = [path if path.startswith("/") else "/" + path, file, 0]
        return struct.pack("<Q", handle)

    def _read(self, data):
        handle, length = struct.unpack_from("<QQ", data)
        if handle not in self.handles:
            raise AfcError(E_INVALID_ARG)
        entry = self.handles[handle]
        path, file, served = entry
        chunk = file.read(length)
        fault = self.device.read_fault(path, served, len(chunk))
        if fault is not None:
            kind, allowed = fault
            # What the cable carried before it went: part of the answer, then nothing.
            header = HEADER.pack(MAGIC, HEADER.size + len(chunk), HEADER.size, self.packet_number, OP_DATA)
            self.sock.sendall(header + chunk[:allowed])
            self.device.fault_hit(kind, self.sock)
            raise ConnectionClosed()
        entry[2] = served + len(chunk)
        self.device.count_read(path, len(chunk))
        self.device.pace(len(chunk))
        return chunk

    def _seek(self, data):
        handle, whence, offset = struct.unpack_from("<QQq", data)
        if handle not in self.handles or whence not in (os.SEEK_SET, os.SEEK_CUR, os.SEEK_END):
            raise AfcError(E_INVALID_ARG)
        file = self.handles[handle][1]
        try:
            file.seek(offset, whence)
        except (OSError, ValueError):
            raise AfcError(E_INVALID_ARG)

    def _close(self, data):
        (handle,) = struct.unpack_from("<Q", data)
        entry = self.handles.pop(handle, None)
        if entry is None:
            raise AfcError(E_INVALID_ARG)
        entry[1].close()

    def run(self):
        while True:
            magic, entire, this_length, self.packet_number, operation = HEADER.unpack(
                receive_exactly(self.sock, HEADER.size)
            )
            if magic != MAGIC or entire < HEADER.size or this_length < HEADER.size:
                return
            data = receive_exactly(self.sock, entire - HEADER.size)
            try:
                if operation == OP_GET_FILE_INFO:
                    self._send(self.packet_number, OP_DATA, payload=self._file_info(data))
                elif operation == OP_READ_DIR:
                    self._send(self.packet_number, OP_DATA, payload=self._read_dir(data))
                elif operation == OP_FILE_OPEN:
                    self._send(self.packet_number, OP_FILE_OPEN_RESULT, data=self._open(data))
                elif operation == OP_FILE_READ:
                    self._send(self.packet_number, OP_DATA, payload=self._read(data))
                elif operation == OP_FILE_SEEK:
                    self._seek(data)
                    self._send(self.packet_number, OP_STATUS, data=struct.pack("<Q", E_SUCCESS))
                elif operation == OP_FILE_CLOSE:
                    self._close(data)
                    self._send(self.packet_number, OP_STATUS, data=struct.pack("<Q", E_SUCCESS))
                else:
                    raise AfcError(E_NOT_SUPPORTED)
            except AfcError as error:
                self._send(self.packet_number, OP_STATUS, data=struct.pack("<Q", error.code))

    def close_files(self):
        for _path, file, _served in self.handles.values():
            file.close()


def serve(device, sock):
    session = AfcSession(device, sock)
    try:
        session.run()
    except (ConnectionClosed, OSError, struct.error):
        pass
    finally:
        session.close_files()
