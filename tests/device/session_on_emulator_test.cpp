// afcsession, our long-lived device connection, on the emulated iPhone: alone at its command line
// against the simulator that stands in for it elsewhere, and under Kellora's device service with
// the faults of a cable.

#include "device_tools_fixture.h"
#include "failure.h"
#include "files_below.h"
#include "iphone_service.h"
#include "photo_export_service.h"
#include "photo_library_service.h"
#include "session_processes.h"
#include "task_runner.h"

#include <csignal>

using testing_support::runTask;

namespace {

using testing_support::filesBelow;

// The offsets asked for further down rest on this photo's 300,000 bytes as SetUp writes them:
// "300000" is exactly its end and "300001" the first offset past it.
const QString photo = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");
const QString video = QStringLiteral("/DCIM/100APPLE/IMG_0002.MOV"); // several read pieces

// What a failed download's text starts with; the tests append the tool's own "ERROR: ..." to it,
// so they check both that the right file is named and that the tool's reason follows.
QString prefixOf(const QString& devicePath) {
    return QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ");
}

// Media is written once through simulated and read back through the simulator, the emulated iPhone
// or the service, so one set of bytes serves as the expected content for all of them. Tests count
// connections as differences of iphone->afcConnections(), never as absolute values.
class SessionOnEmulator : public DeviceToolsFixture {
protected:
    void SetUp() override {
        // The base comes first: it provides simulated, iphone and local(), which the rest of this
        // method uses.
        DeviceToolsFixture::SetUp();
        simulated->writeFile(photo, noise(300'000, 1));
        // 5,243,201 bytes, deliberately no round size: the request for offset 5,242,000 leaves a
        // tail of 1,201 bytes, and the faults set at 1,000,000 and 3,000,000 bytes fall well
        // inside the file.
        simulated->writeFile(video, noise(5 * 1024 * 1024 + 321, 2));
        ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("out"))));
        service = std::make_unique<IphoneService>(iphone->executableFolder());
    }
    void TearDown() override {
        // The service goes before the base takes its fixture down, because it works on the
        // emulated iPhone's tools; left to the member's destructor, it would outlive that
        // teardown.
        service.reset();
        DeviceToolsFixture::TearDown();
    }

    // Runs a download that has to fail and returns its failure text. One that succeeds is recorded
    // as a test failure and gives an empty text, so the caller's check of the prefix fails too
    // instead of passing unnoticed.
    QString failureOf(const IphoneService& gateway, const QString& devicePath, const QString& localPath) {
        try {
            runTask(gateway.downloadFile(devicePath, localPath));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        ADD_FAILURE() << "the download of " << devicePath.toStdString() << " did not fail";
        return {};
    }
    QString out(const QString& name) const { return local(QStringLiteral("out/") + name); }

    // Made once the emulated iPhone is there; kept across the test's copies, as a run keeps it.
    std::unique_ptr<IphoneService> service;
};

// One request per line, the last one ended as well: "a" and "b" become "a\nb\n".
QByteArray lines(const QStringList& requests) {
    return requests.join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace

// The simulated afcsession answers line for line as the real one: every other test trusts it.
TEST_F(SessionOnEmulator, SimulatorAnswersAsTheRealSession) {
    const QString existing = QStringLiteral("{local}-existing");
    // "{local}" stands for each side's own file prefix and is filled in just before the run.
    // Requests that fail are mixed with ones that succeed, so the later ones also show that a
    // session goes on after a failure.
    const QStringList requests = {
        QStringLiteral(R"({"cmd":"info","path":"/DCIM/100APPLE/IMG_0001.JPG"})"),
        QStringLiteral(R"({"cmd":"info","path":"/DCIM"})"),
        QStringLiteral(R"({"cmd":"info","path":"/DCIM/100APPLE/IMG_9999.JPG"})"),
        QStringLiteral(R"({"cmd":"ls","path":"/DCIM/100APPLE"})"),
        QStringLiteral(R"({"cmd":"ls","path":"/Nada"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-photo"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0002.MOV","local":"{local}-video"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-existing"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_9999.JPG","local":"{local}-missing"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM","local":"{local}-folder"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG"})"),
        // Parts of a file: inside it, to its end, empty at its end, past its end, and asked wrongly.
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0002.MOV","local":"{local}-part",)"
                       R"("offset":"1000000","length":"1500000"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0002.MOV","local":"{local}-tail",)"
                       R"("offset":"5242000"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-end",)"
                       R"("offset":"300000"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-past",)"
                       R"("offset":"300001"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-bad",)"
                       R"("offset":"-1"})"),
        QStringLiteral(R"({"cmd":"get","path":"/DCIM/100APPLE/IMG_0001.JPG","local":"{local}-bad",)"
                       R"("length":"12x"})"),
        QStringLiteral(R"({"cmd":"frobnicate","path":"/"})"),
        QStringLiteral("not json"),
    };
    // Index 0 is the real tool and 1 the simulator, in this list as in runs; the names also start
    // each side's local files, such as "real-photo" and "simulated-photo", so neither run finds
    // the other's.
    const QStringList sides = {QStringLiteral("real"), QStringLiteral("simulated")};
    ToolRun runs[2];
    for (int side = 0; side < 2; ++side) {
        const QString base = local(sides[side]);
        // Puts an empty file where one of the gets wants to write. It must still be empty
        // afterwards, which shows that a get does not overwrite.
        QFile(base + QStringLiteral("-existing")).open(QIODevice::WriteOnly);
        QStringList mine = requests;
        // Only the copy is filled in; requests keeps its placeholder for the other side.
        mine.replaceInStrings(QStringLiteral("{local}"), base);
        const QString program =
            side == 0 ? iphone->toolPath(QStringLiteral("afcsession")) : simulated->sessionToolPath();
        runs[side] = runTool(program, {}, lines(mine));
        // Puts the placeholder back, so that a local path in an answer does not make the two
        // outputs differ.
        runs[side].standardOutput.replace(base.toUtf8(), "{local}");
    }
    // Compares exit code, standard output and standard error together.
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0];
    // One answer line for each of the 19 requests, the failed, unknown and unreadable ones
    // included; a missing or an extra line would put answers and requests out of step.
    EXPECT_EQ(runs[0].standardOutput.count('\n'), requests.size()) << runs[0];
    for (const QString& side : sides) {
        EXPECT_EQ(readAll(local(side + QStringLiteral("-photo"))), readAll(simulated->mediaPath(photo)));
        EXPECT_EQ(readAll(local(side + QStringLiteral("-video"))), readAll(simulated->mediaPath(video)));
        const QByteArray wholeVideo = readAll(simulated->mediaPath(video));
        // Bytes 1,000,000 to 2,499,999: the length counts from the offset and is not an end
        // position.
        EXPECT_EQ(readAll(local(side + QStringLiteral("-part"))), wholeVideo.mid(1'000'000, 1'500'000));
        EXPECT_EQ(readAll(local(side + QStringLiteral("-tail"))), wholeVideo.mid(5'242'000));
        EXPECT_EQ(readAll(local(side + QStringLiteral("-end"))), QByteArray());
        // Refused requests must not leave even an empty file; both malformed ones, the negative
        // offset and the length "12x", aim at the same "-bad" name.
        for (const char* missing : {"-missing", "-past", "-bad"})
            EXPECT_FALSE(QFileInfo::exists(local(side + QString::fromLatin1(missing)))) << missing;
        EXPECT_EQ(QFileInfo(local(side + QStringLiteral("-existing"))).size(), 0);
    }
}

TEST_F(SessionOnEmulator, SimulatorFailsToStartAsTheRealSession) {
    struct Case {
        const char* name;
        QStringList arguments;
        // Brings about the state the case needs, on both devices alike; empty when the arguments
        // alone cause the failure.
        std::function<void(SessionOnEmulator&)> situation;
    };
    const Case cases[] = {
        {"another device's identifier", {QStringLiteral("-u"), QStringLiteral("0000-OTHER")}, {}},
        {"no device",
         {},
         [](SessionOnEmulator& t) {
             t.iphone->unplug();
             t.simulated->unplug();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.situation)
            c.situation(*this);
        // A valid request for a folder that exists, so the failure can only come from starting. A
        // request that fails within a running session leaves the exit code at 0, as the test above
        // shows.
        const QByteArray input = lines({QStringLiteral(R"({"cmd":"info","path":"/DCIM"})")});
        const ToolRun real = runTool(iphone->toolPath(QStringLiteral("afcsession")), c.arguments, input);
        EXPECT_EQ(runTool(simulated->sessionToolPath(), c.arguments, input), real);
        EXPECT_EQ(real.exitCode, 1) << real;
        // Both devices are plugged in again after every case, so that no case inherits the
        // unplugged state of the one before.
        iphone->plug();
        simulated->plug();
    }
}

// More files than the phone lets one connection hold open, and one larger than a read piece: all
// over one connection, byte for byte.
TEST_F(SessionOnEmulator, ManyFilesOverOneConnection) {
    // Each file has its own length and content (file 5 is noise(1005, 105)), so an answer
    // delivered for the wrong file would show in the comparison.
    constexpr int files = 260;
    for (int i = 0; i < files; ++i)
        simulated->writeFile(QStringLiteral("/DCIM/101APPLE/IMG_%1.JPG").arg(i), noise(1000 + i, 100 + i));
    const int connectionsBefore = iphone->afcConnections();
    for (int i = 0; i < files; ++i)
        runTask(service->downloadFile(QStringLiteral("/DCIM/101APPLE/IMG_%1.JPG").arg(i),
                                      out(QString::number(i))));
    runTask(service->downloadFile(video, out(QStringLiteral("video"))));
    // 261 downloads, the video included, and a single new connection.
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, 1);
    // Stops at the first file that differs rather than reporting up to 260 of them.
    for (int i = 0; i < files; ++i)
        ASSERT_EQ(readAll(out(QString::number(i))), noise(1000 + i, 100 + i)) << i;
    EXPECT_EQ(readAll(out(QStringLiteral("video"))), readAll(simulated->mediaPath(video)));
}

TEST_F(SessionOnEmulator, NameWithEveryAwkwardCharacter) {
    // Quotes, backslash, tab, newline and control characters need escaping in a JSON request;
    // $HOME, the backquotes and the semicolon would matter to a shell, %s to a format string; the
    // emoji takes two UTF-16 units.
    const QString name = QStringLiteral("a \"b\" \\c\td\ne' $HOME; `x` %s {}[]\x01\x7f ñ Ω 😀.JPG");
    simulated->writeFile(QStringLiteral("/DCIM/100APPLE/") + name, QByteArray("awkward"));
    runTask(service->downloadFile(QStringLiteral("/DCIM/100APPLE/") + name, out(name)));
    EXPECT_EQ(readAll(out(name)), QByteArray("awkward"));
    // The exact name must be the only entry: neither an altered spelling nor a leftover beside it
    // passes.
    EXPECT_EQ(filesBelow(local(QStringLiteral("out"))), QStringList{name});
}

// The phone goes away in the middle of a file: nothing is left, the session is not started again
// (the device is gone), and an export run under way ends as disconnected.
TEST_F(SessionOnEmulator, UnplugMidFileLeavesNoFileAndEndsTheRun) {
    // Set before the download starts; 3,000,000 of the video's 5,243,201 bytes put the cut inside
    // the file.
    iphone->unplugAfter(video, 3'000'000);
    const QString text = failureOf(*service, video, out(QStringLiteral("video")));
    EXPECT_TRUE(text.startsWith(prefixOf(video) + QStringLiteral("ERROR: Lost the connection to the device")))
        << text.toStdString();
    EXPECT_EQ(filesBelow(local(QStringLiteral("out"))), QStringList());
    iphone->plug();

    // The photo comes first and is complete before the video meets the cut, so the run has one
    // finished file to keep and one broken one to clean up.
    PhotoAsset first;
    first.id = 1;
    first.directory = QStringLiteral("DCIM/100APPLE");
    first.filename = QStringLiteral("IMG_0001.JPG");
    PhotoAsset second = first;
    second.id = 2;
    second.filename = QStringLiteral("IMG_0002.MOV");
    second.kind = PhotoAsset::kindVideo;
    iphone->unplugAfter(video, 3'000'000);
    PhotoExportService exporter(iphone->executableFolder(), local(QStringLiteral("data")),
                                local(QStringLiteral("cache")));
    const QString destination = local(QStringLiteral("Fotos"));
    EXPECT_THROW(
        runTask(exporter.exportAssets(
            {first, second}, false, destination, [](const ExportProgress&) {}, [] { return false; })),
        IPhoneDisconnectedException);
    // Entries whose path starts with a dot at the top of the destination are left out; what
    // remains must be the finished photo alone, with no part of the video.
    QStringList kept = filesBelow(destination);
    kept.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    EXPECT_EQ(kept, QStringList{QStringLiteral("IMG_0001.JPG")});
}

// The connection drops in the middle of a file while the phone stays: the request under way fails
// without a file, the session is started once more and the file comes whole.
TEST_F(SessionOnEmulator, DroppedConnectionMidFileIsStartedAgain) {
    // Opens the session before the count is taken, so the one connection counted below is the
    // restart and not the first start.
    runTask(service->downloadFile(photo, out(QStringLiteral("first"))));
    const int connectionsBefore = iphone->afcConnections();
    iphone->dropConnectionAfter(video, 1'000'000);
    runTask(service->downloadFile(video, out(QStringLiteral("video"))));
    EXPECT_EQ(readAll(out(QStringLiteral("video"))), readAll(simulated->mediaPath(video)));
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, 1);
    EXPECT_EQ(filesBelow(local(QStringLiteral("out"))),
              (QStringList{QStringLiteral("first"), QStringLiteral("video")}));
}

TEST_F(SessionOnEmulator, KilledSessionIsStartedAgain) {
    runTask(service->downloadFile(photo, out(QStringLiteral("before"))));
    const QList<pid_t> sessions = testing_support::sessionsOfThisProcess();
    // Exactly one session must be running: it is the one killed below, and first() on an empty
    // list would be undefined.
    ASSERT_EQ(sessions.size(), 1);
    const int connectionsBefore = iphone->afcConnections();
    ::kill(sessions.first(), SIGKILL);
    runTask(service->downloadFile(video, out(QStringLiteral("after"))));
    EXPECT_EQ(readAll(out(QStringLiteral("after"))), readAll(simulated->mediaPath(video)));
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, 1);
}

TEST_F(SessionOnEmulator, UntrustedPhoneFailsAsWithOneRunPerFile) {
    iphone->setTrusted(false);
    const QString text = failureOf(*service, photo, out(QStringLiteral("photo")));
    EXPECT_TRUE(text.startsWith(prefixOf(photo) + QStringLiteral("ERROR: Could not connect to lockdownd")))
        << text.toStdString();
    // Besides the tool's error, the text has to mention trust, which tells the user what to do on
    // the phone.
    EXPECT_TRUE(text.contains(QStringLiteral("Trust"))) << text.toStdString();
    EXPECT_EQ(filesBelow(local(QStringLiteral("out"))), QStringList());
}

// The sizes an export asks for before it skips or after it fails, the modification times the
// library's change checks compare, and the folder listings that find a Live Photo's video: over
// the session's connection, with the answers and failures of one afcclient run each.
TEST_F(SessionOnEmulator, AttributesAndListingsOverTheSessionAnswerAsOneRunEach) {
    const QString awkward = QStringLiteral("/DCIM/100APPLE/ñ \"x\" \\ 😀.JPG");
    simulated->writeFile(awkward, QByteArray(77, 'a'));
    // The order matters: the first three exist and line up with sizes below, the last two fail.
    const QStringList paths = {photo, video, awkward, QStringLiteral("/DCIM/100APPLE/IMG_9999.JPG"),
                               QStringLiteral("/Nada/IMG_0001.JPG")};
    const QStringList folders = {QStringLiteral("/DCIM/100APPLE"), QStringLiteral("/Nada")};
    // Asks everything in a fixed order and turns failures into text as well, so that the two ways
    // of asking can be compared as plain lists.
    const auto answers = [&] {
        QStringList answered;
        for (const QString& path : paths) {
            try {
                const FileSizeAndTime attributes = runTask(service->fileAttributes(path));
                answered << QString::number(attributes.size) + QLatin1Char(' ') +
                                QString::number(attributes.mtime);
            } catch (const std::exception& error) {
                answered << failureText(error);
            }
        }
        for (const QString& folder : folders) {
            std::optional<QStringList> names = runTask(service->listFolder(folder));
            if (names)
                names->sort();
            answered << (names ? names->join(QLatin1Char('|')) : QStringLiteral("<none>"));
        }
        return answered;
    };
    runTask(service->downloadFile(photo, out(QStringLiteral("first"))));
    const int connectionsBefore = iphone->afcConnections();
    const QStringList overSession = answers();
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, 0);

    // From here the same service has to do without a session. The first pass added no connection,
    // so the count can go on from connectionsBefore: five paths and two folders make seven.
    iphone->removeSessionTool();
    const QStringList oneRunEach = answers();
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, paths.size() + folders.size());
    EXPECT_EQ(overSession, oneRunEach);
    ASSERT_EQ(overSession.size(), paths.size() + folders.size());
    const QString sizes[] = {QStringLiteral("300000"), QString::number(5 * 1024 * 1024 + 321),
                             QStringLiteral("77")};
    for (int i = 0; i < 3; ++i) {
        // Each entry reads "size mtime", so section 0 is the size and section 1 the time.
        const qint64 mtime = overSession[i].section(QLatin1Char(' '), 1).toLongLong();
        EXPECT_EQ(overSession[i].section(QLatin1Char(' '), 0, 0), sizes[i]);
        // Nanoseconds since 1970: the equality above shows they were read whole, not via a double.
        EXPECT_GT(mtime, 1'000'000'000'000'000'000LL) << overSession[i].toStdString();
    }
    // The folder answers follow the five paths: index 5 is the existing folder, the last one
    // "/Nada".
    EXPECT_TRUE(overSession[paths.size()].contains(QStringLiteral("IMG_0002.MOV")));
    EXPECT_EQ(overSession.last(), QStringLiteral("<none>"));
}

TEST_F(SessionOnEmulator, WithoutTheSessionEachFileIsOneConnection) {
    iphone->removeSessionTool();
    // The same photo three times still costs three connections, which sets this fallback apart
    // from the session's single one.
    const int connectionsBefore = iphone->afcConnections();
    for (const char* name : {"one", "two", "three"})
        runTask(service->downloadFile(photo, out(QString::fromLatin1(name))));
    EXPECT_EQ(iphone->afcConnections() - connectionsBefore, 3);
    EXPECT_EQ(readAll(out(QStringLiteral("three"))), readAll(simulated->mediaPath(photo)));
}
