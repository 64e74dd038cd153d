"""The lockdown service of the emulated device: type and values, the TLS session that a paired
host starts, and the start of the AFC service on a port of its own."""

import plistlib
import ssl
import struct
import uuid

from wire import ConnectionClosed, receive_exactly, xml_plist

AFC_SERVICE = "com.apple.afc"

DEVICE_VALUES = {
    "ProductVersion": "17.5.1",
    "ProductType": "iPhone14,5",
    "BuildVersion": "21F90",
    "DeviceClass": "iPhone",
    "DeviceName": "iPhone emulado",
}


class LockdownSession:
    def __init__(self, device, sock, tls_context):
        self.device = device
        self.sock = sock
        self.tls_context = tls_context
        self.session_id = None

    def _send(self, message):
        body = xml_plist(message)
        self.sock.sendall(struct.pack(">I", len(body)) + body)

    def _receive(self):
        (length,) = struct.unpack(">I", receive_exactly(self.sock, 4))
        return plistlib.loads(receive_exactly(self.sock, length))

    def _value(self, request):
        key = request.get("Key")
        values = dict(DEVICE_VALUES, UniqueDeviceID=self.device.udid)
        values["DevicePublicKey"] = self.device.pairing.device_public_key_pem
        if key is None:
            return values
        return values.get(key)

    def run(self):
        while True:
            request = self._receive()
            kind = request.get("Request")
            answer = {"Request": kind}
            if kind == "QueryType":
                answer["Type"] = "com.apple.mobile.lockdown"
            elif kind == "GetValue":
                value = self._value(request)
                if value is None:
                    answer["Error"] = "MissingValue"
                else:
                    answer["Key"] = request.get("Key")
                    answer["Value"] = value
            elif kind == "Pair":
                # Until the user answers on the phone, the device keeps the host waiting.
                answer["Error"] = "PairingDialogResponsePending"
            elif kind == "ValidatePair":
                if not self.device.trusted:
                    answer["Error"] = "InvalidHostID"
            elif kind == "StartSession":
                if not self.device.trusted or request.get("HostID") != self.device.pairing.host_id:
                    answer["Error"] = "InvalidHostID"
                else:
                    self.session_id = str(uuid.uuid4()).upper()
                    answer["SessionID"] = self.session_id
                    answer["EnableSessionSSL"] = True
                    self._send(answer)
                    self.sock = self.tls_context.wrap_socket(self.sock, server_side=True)
                    self.device.replace_connection(self.sock)
                    continue
            elif kind == "StartService":
                if self.session_id is None:
                    answer["Error"] = "NoRunningSession"
                elif request.get("Service") != AFC_SERVICE:
                    answer["Error"] = "InvalidService"
                else:
                    answer["Service"] = AFC_SERVICE
                    answer["Port"] = self.device.open_service_port()
                    answer["EnableServiceSSL"] = False
            elif kind == "StopSession":
                self.session_id = None
                self._send(answer)
                # The host leaves TLS now; the connection has nothing more to carry.
                return
            elif kind == "Goodbye":
                self._send(answer)
                return
            else:
                answer["Error"] = "InvalidRequest"
            self._send(answer)


def serve(device, sock, tls_context):
    try:
        LockdownSession(device, sock, tls_context).run()
    except (ConnectionClosed, OSError, ssl.SSLError, plistlib.InvalidFileException, struct.error):
        pass
