"""The usbmuxd side of the emulator: device list and events, pair record and BUID, and Connect,
which turns the client's socket into a connection to one of the device's ports."""

import plistlib
import struct

from wire import ConnectionClosed, receive_exactly, xml_plist

PLIST_MESSAGE = 8
PLIST_VERSION = 1
LOCKDOWN_PORT = 62078

# Result numbers as usbmuxd answers them.
RESULT_OK = 0
RESULT_BAD_DEVICE = 2
RESULT_CONNECTION_REFUSED = 3


def _network_port(port_number):
    """Connect carries the port in network byte order, read as a little-endian number."""
    return struct.unpack("<H", struct.pack(">H", port_number & 0xFFFF))[0]


class UsbmuxSession:
    def __init__(self, device, sock, serve_port):
        self.device = device
        self.sock = sock
        self.serve_port = serve_port  # serve_port(sock, port) runs the device side of a connection

    def _send(self, tag, message):
        body = xml_plist(message)
        header = struct.pack("<IIII", 16 + len(body), PLIST_VERSION, PLIST_MESSAGE, tag)
        self.device.send_locked(self.sock, header + body)

    def _result(self, tag, number):
        self._send(tag, {"MessageType": "Result", "Number": number})

    def run(self):
        while True:
            length, _version, message, tag = struct.unpack("<IIII", receive_exactly(self.sock, 16))
            payload = receive_exactly(self.sock, length - 16)
            if message != PLIST_MESSAGE:
                self._result(tag, 1)
                continue
            request = plistlib.loads(payload)
            kind = request.get("MessageType")
            if kind == "ListDevices":
                self._send(tag, {"DeviceList": self.device.attached_records()})
            elif kind == "Listen":
                self._result(tag, RESULT_OK)
                self.device.add_listener(self)
            elif kind == "ReadBUID":
                self._send(tag, {"BUID": self.device.pairing.system_buid})
            elif kind == "ReadPairRecord":
                if self.device.trusted and request.get("PairRecordID") == self.device.udid:
                    data = xml_plist(self.device.pairing.record)
                    self._send(tag, {"PairRecordData": data})
                else:
                    self._result(tag, RESULT_BAD_DEVICE)
            elif kind in ("SavePairRecord", "DeletePairRecord"):
                # Nothing is kept: the records live as long as the emulator.
                self._result(tag, RESULT_OK)
            elif kind == "Connect":
                port = _network_port(request.get("PortNumber", 0))
                if not self.device.attached or request.get("DeviceID") != self.device.device_id:
                    self._result(tag, RESULT_BAD_DEVICE)
                elif not self.device.has_port(port):
                    self._result(tag, RESULT_CONNECTION_REFUSED)
                else:
                    self._result(tag, RESULT_OK)
                    self.serve_port(self.sock, port)
                    return
            else:
                self._result(tag, 1)

    def device_event(self, attached):
        """An Attached or Detached event to a client that listens (tag 0, as usbmuxd sends them)."""
        if attached:
            record = self.device.attached_records()[0]
            self._send(0, record)
        else:
            self._send(0, {"MessageType": "Detached", "DeviceID": self.device.device_id})


def serve(device, sock, serve_port):
    try:
        UsbmuxSession(device, sock, serve_port).run()
    except (ConnectionClosed, OSError):
        pass
