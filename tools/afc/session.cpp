/*
 * Reads requests line by line, carries each out over the one connection and writes one answer line
 * before reading the next. The loop parses a line, serve turns it into an outcome plus a ready
 * success line, and the loop picks either that line or the failure text. No state passes from one
 * request to the next except the connection, so a failed request leaves the loop running and only
 * a lost connection ends it early.
 */
#include "session.h"

#include "device_requests.h"
#include "json_line.h"

#include <cstdio>
#include <string>

namespace {

// The flush matters when standard output is a pipe: without it the answer could sit in the buffer
// while the other side waits for it before sending more.
void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string failure(const Outcome& outcome) {
    return std::string("{\"ok\":false,") + (outcome.kind == Outcome::Kind::Lost ? "\"lost\":true," : "") +
           "\"error\":" + json_line::quoted(outcome.message) + "}";
}

struct Answered {
    Outcome outcome;
    std::string success; // the answer line when the outcome is Done
};

Answered serve(const DeviceConnection& connection, const json_line::Request& request) {
    // Points into the request's own map, or is null when the member is absent, so an empty value
    // stays distinct from a missing one.
    const auto member = [&request](const char* name) -> const std::string* {
        const auto found = request.find(name);
        return found == request.end() ? nullptr : &found->second;
    };
    const std::string* command = member("cmd");
    const std::string* path = member("path");
    // Checked for every command, so even an unknown one without a path gets this message.
    if (!command || !path)
        return {Outcome::failed("A request names its \"cmd\" and its \"path\""), {}};
    if (*command == "info") {
        Attributes attributes;
        Outcome outcome = fileInfo(connection, *path, attributes);
        // The success line is built whatever the outcome; runSession uses it only for Done.
        return {std::move(outcome), "{\"ok\":true,\"info\":" + attributesAsJsonLine(attributes) + "}"};
    }
    if (*command == "ls") {
        std::vector<std::string> names;
        Outcome outcome = listFolder(connection, *path, names);
        std::string entries;
        for (const std::string& name : names)
            entries += (entries.empty() ? "" : ",") + json_line::quoted(name);
        return {std::move(outcome), "{\"ok\":true,\"entries\":[" + entries + "]}"};
    }
    if (*command == "get") {
        const std::string* local = member("local");
        if (!local || local->empty())
            return {Outcome::failed("A get names its \"local\" file"), {}};
        CopyRequest copy;
        copy.devicePath = *path;
        copy.localPath = *local;
        // Without this member the copy keeps the default offset of CopyRequest.
        if (const std::string* offset = member("offset")) {
            const auto number = json_line::wholeNumber(*offset);
            if (!number)
                return {Outcome::failed("A get's \"offset\" is a whole number"), {}};
            copy.offset = *number;
        }
        if (const std::string* length = member("length")) {
            copy.length = json_line::wholeNumber(*length);
            if (!copy.length)
                return {Outcome::failed("A get's \"length\" is a whole number"), {}};
        }
        unsigned long long copied = 0;
        Outcome outcome = copyFile(connection, copy, copied);
        return {std::move(outcome), "{\"ok\":true,\"size\":" + std::to_string(copied) + "}"};
    }
    return {Outcome::failed("Unknown command '" + *command + "'"), {}};
}

} // namespace

int runSession(const DeviceConnection& connection, std::istream& requests) {
    std::string line;
    while (std::getline(requests, line)) {
        // getline removes only the line feed, so a line ended by CR LF still carries its CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A blank line gets no answer at all, so whoever counts answers must not count it.
        if (line.empty())
            continue;
        const auto request = json_line::parseRequest(line);
        const Answered answered =
            request ? serve(connection, *request) : Answered{Outcome::failed("Not a request: " + line), {}};
        if (answered.outcome.kind == Outcome::Kind::Done) {
            answer(answered.success);
            continue;
        }
        // The answer goes out before the loss is acted on, so the request under way is answered
        // too.
        answer(failure(answered.outcome));
        if (answered.outcome.kind == Outcome::Kind::Lost) {
            std::fputs((answered.outcome.message + "\n").c_str(), stderr);
            return 1;
        }
    }
    return 0;
}
