#pragma once
// The real converter behind a small front that holds conversions back until the test lets them
// go, so tests can put several conversions under way at once and make them end in an order of
// their choosing, without timing. A conversion obeys markers carried inside its HEIC input:
//
//   kellora-after-NAME     waits until the gate file NAME exists, then converts
//   kellora-asked-NAME     waits until the linked file NAME mentions "idevice_id" (the simulator's
//                          log once the device was asked for), then converts
//   kellora-opens-NAME     creates the gate file NAME once its own conversion is over
//
// While it waits, a conversion leaves a file "holding.<pid>" among the gates. A gate that never
// opens makes the conversion fail after a minute with a line beginning "ERROR".

#include "device_folder.h"
#include "export_fixture.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <string>

namespace export_testing {

class HeldConverter {
public:
    // Puts the front in place of the converter of the device's executable folder; gatesFolder is
    // where the gate files live (handed to the front through the environment).
    HeldConverter(const testing_support::SimulatedDevice& device, const QString& gatesFolder)
        : _gates(gatesFolder) {
        QDir().mkpath(_gates);
        const QString front = device.executableFolder() + QStringLiteral("/tools/heic/kellora_heic");
        QFile::remove(front);
        writeAll(front, script());
        QFile::setPermissions(front, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KELLORA_TEST_GATES", QFile::encodeName(_gates));
        QFile::link(device.deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::logFile),
                    _gates + QStringLiteral("/device-log"));
    }
    ~HeldConverter() { qunsetenv("KELLORA_TEST_GATES"); }

    void open(const char* gate) const { writeAll(_gates + QLatin1Char('/') + u(gate), "open"); }
    // Conversions waiting at a gate right now (or when their process was killed).
    int holding() const {
        return static_cast<int>(QDir(_gates).entryList({QStringLiteral("holding.*")}, QDir::Files).size());
    }

    // Waits until that many conversions are held (or a while has passed); how many are.
    int waitUntilHolding(int count) const {
        for (int tries = 0; tries < 3000 && holding() < count; ++tries)
            QThread::msleep(10);
        return holding();
    }

    // A real HEIC photo carrying the given markers (and, with a distinct tag, distinct bytes).
    static QByteArray photo(const std::string& markers, const QByteArray& base = heicSample()) {
        const library_generator::Bytes bytes(base.begin(), base.end());
        const library_generator::Bytes marked = library_generator::withHeifMarker(bytes, " " + markers + " ");
        return QByteArray(reinterpret_cast<const char*>(marked.data()),
                          static_cast<qsizetype>(marked.size()));
    }

private:
    static QByteArray script() {
        return QByteArray(R"(#!/bin/sh
gates="$KELLORA_TEST_GATES"
markers=$(grep -a -o 'kellora-[a-z]*-[A-Za-z0-9_-]*' "$1")
wait_until() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    if [ $tries -gt 6000 ]; then echo "ERROR: gate never opened: $1" >&2; exit 3; fi
    sleep 0.01
  done
}
for marker in $markers; do
  case $marker in
    kellora-after-*) touch "$gates/holding.$$"; wait_until "[ -e '$gates/${marker#kellora-after-}' ]" ;;
    kellora-asked-*) touch "$gates/holding.$$"; wait_until "grep -q idevice_id '$gates/${marker#kellora-asked-}' 2>/dev/null" ;;
  esac
done
rm -f "$gates/holding.$$"
")") + QByteArray(KELLORA_HEIC_TOOL) +
               QByteArray(R"(" "$@"
code=$?
for marker in $markers; do
  case $marker in kellora-opens-*) touch "$gates/${marker#kellora-opens-}" ;; esac
done
exit $code
)");
    }

    QString _gates;
};

} // namespace export_testing
