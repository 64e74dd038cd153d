"""Reading whole messages from a socket: every protocol here frames its messages by length."""

import plistlib


class ConnectionClosed(Exception):
    pass


def receive_exactly(sock, size):
    chunks = []
    while size > 0:
        chunk = sock.recv(min(size, 1 << 20))
        if not chunk:
            raise ConnectionClosed()
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def xml_plist(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML)
