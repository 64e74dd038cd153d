"""The trust between the emulated device and this computer: the certificates of a pair record,
made fresh at every start so that nothing is read from or written to the system's own records."""

import datetime
import uuid

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID


def _certificate(subject_key, issuer_key, common_name, ca):
    now = datetime.datetime.now(datetime.timezone.utc)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    builder = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(subject_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=3650))
        .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    )
    return builder.sign(issuer_key, hashes.SHA256())


def _pem(certificate):
    return certificate.public_bytes(serialization.Encoding.PEM)


def _key_pem(key):
    return key.private_bytes(
        serialization.Encoding.PEM,
        serialization.PrivateFormat.TraditionalOpenSSL,
        serialization.NoEncryption(),
    )


class Pairing:
    """One key stands for every party: the emulator checks no signature, and one RSA key instead of
    three keeps the start-up short."""

    def __init__(self):
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        root = _certificate(key, key, "Root Certification Authority", ca=True)
        host = _certificate(key, key, "Host", ca=False)
        device = _certificate(key, key, "Device", ca=False)
        self.host_id = str(uuid.uuid4()).upper()
        self.system_buid = str(uuid.uuid4()).upper()
        self.device_certificate_pem = _pem(device)
        self.device_key_pem = _key_pem(key)
        self.device_public_key_pem = key.public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.PKCS1
        )
        self.record = {
            "DeviceCertificate": _pem(device),
            "HostCertificate": _pem(host),
            "HostPrivateKey": _key_pem(key),
            "RootCertificate": _pem(root),
            "RootPrivateKey": _key_pem(key),
            "HostID": self.host_id,
            "SystemBUID": self.system_buid,
            "WiFiMACAddress": "00:00:00:00:00:00",
            "EscrowBag": b"\0" * 32,
        }

    def write_device_identity(self, folder):
        """The device's certificate and key as files, for the TLS server; returns their paths."""
        certificate = folder / "device_certificate.pem"
        key = folder / "device_key.pem"
        certificate.write_bytes(self.device_certificate_pem)
        key.write_bytes(self.device_key_pem)
        return certificate, key
