#pragma once
// The session: one connection to the device serving many requests, so that an export pays the
// usbmuxd, lockdown and TLS set-up once instead of once per file.
//
// Requests come one a line on standard input, each a JSON object of strings; each is answered by
// one JSON line on standard output, flushed at once:
//   {"cmd":"info","path":P}             {"ok":true,"info":{"st_size":N,...}}
//   {"cmd":"ls","path":P}               {"ok":true,"entries":["name",...]}
//   {"cmd":"get","path":P,"local":L}    {"ok":true,"size":N}   L whole, its size the device's
//                                                             st_size, flushed to the disk
//   a get with "offset":"K" (and "length":"M") copies the file from byte K on (at most M bytes);
//   N is then the bytes of that part
// A failed request answers {"ok":false,"error":"Error: ..."} with the one-shot tool's text (an
// existing local file is refused, never replaced) and leaves no local file. A connection lost under
// way answers {"ok":false,"lost":true,"error":"ERROR: Lost ..."}, prints the same line on standard
// error and ends the session with exit code 1, as the one-shot tool does. The end of standard input
// ends the session with exit code 0. Paths are UTF-8.

#include "device_connection.h"

#include <istream>

int runSession(const DeviceConnection& connection, std::istream& requests);
