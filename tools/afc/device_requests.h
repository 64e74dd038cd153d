#pragma once
// What the tool asks of the device's media area, without printing anything: shared by the one-shot
// command line and the session, which report the same outcomes in their own forms.

#include "device_connection.h"
#include "info_json.h"

#include <optional>
#include <string>
#include <vector>

struct Outcome {
    enum class Kind {
        Done,
        // This request failed; the connection is still good. message: the "Error: ..." line.
        Failed,
        // The connection itself is gone. message: the "ERROR: Lost the connection ..." line.
        Lost,
    };
    Kind kind = Kind::Done;
    std::string message; // without a line break

    static Outcome done() { return {}; }
    static Outcome failed(std::string text) { return {Kind::Failed, "Error: " + std::move(text)}; }
};

// path: as given; a relative path is taken from the root of the media area.
Outcome fileInfo(const DeviceConnection& connection, const std::string& path, Attributes& attributes);
// names: the folder's entries without "." and "..", in the device's order.
Outcome listFolder(const DeviceConnection& connection, const std::string& path,
                   std::vector<std::string>& names);

struct CopyRequest {
    std::string devicePath;
    // The local file, or a folder to copy into under the device file's name; empty: that name in
    // the current folder. UTF-8 on every system.
    std::string localPath;
    bool replace = false; // false: an existing local file is refused, never replaced
    // A part of the file only: from this byte on, and at most `length` bytes of it (none: to its
    // end). A file shorter than `offset` fails the copy.
    unsigned long long offset = 0;
    std::optional<unsigned long long> length;
};
// Copies one file, or the part of it asked for: its size checked against the device's st_size,
// its data flushed to the disk before the tool answers. Whatever fails, no local file is left
// behind. copied: bytes written.
Outcome copyFile(const DeviceConnection& connection, const CopyRequest& request, unsigned long long& copied);
