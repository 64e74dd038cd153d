// The Linux desktop's side of a run, on a private D-Bus bus with stand-in services: logind's
// sleep lock and the screen saver's inhibit held while runs go on and released the moment the last
// one ends; quietly nothing where no service answers; the launcher entry's progress signal; the
// notification at a run's end when the window is not in front.

#include "dbus_names.h"
#include "dbus_sleep_inhibitor.h"
#include "desktop_notifications.h"
#include "launcher_entry_progress.h"
#include "private_bus.h"
#include "run_end_notice.h"
#include "runs_under_way.h"

#include <QDBusArgument>
#include <QDBusUnixFileDescriptor>
#include <QTest>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Tests end a run with a freshly built start of the same id and a possibly later startedAt, so the
// id is what ties the two together.
TransferStart runNamed(const QString& id) {
    TransferStart start;
    start.id = id;
    start.startedAt = QDateTime::currentDateTimeUtc();
    start.kind = TransferKind::AlbumScreen;
    // The angle brackets here and the ampersand in the destination are there for the notification
    // test, which expects them escaped.
    start.albumTitles = QStringList{u("Playa <2024>")};
    start.destination = u("/fotos/Playa & Sol");
    return start;
}

// Five files exported, and one failed for FinishedWithErrors alone; the notification test expects
// these numbers in its text.
TransferOutcome endedAs(TransferEnd end) {
    ExportResult result;
    result.exported = 5;
    result.failed = end == TransferEnd::FinishedWithErrors ? 1 : 0;
    return {QDateTime::currentDateTimeUtc(), end, {}, transfer_record::countsOf(result), {}};
}

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

} // namespace

// logind's manager: each inhibit hands out the write end of a pipe; the lock lasts until every
// copy of it is closed, which the read end sees as its end.
class LoginManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LoginManagerStandIn() override {
        // The write ends are not closed here, as they belong to the descriptors handed out.
        for (int fd : readEnds)
            ::close(fd);
    }
    QStringList calls;
    QList<int> readEnds;

    // How many of the locks handed out are still held.
    int locksHeld() const {
        int held = 0;
        for (int fd : readEnds) {
            pollfd check{fd, POLLIN, 0};
            // Nothing is ever written to the pipes, so 0 means that a copy of the write end is
            // still open. Once the last copy is closed, poll reports the hang-up, which need not
            // be asked for, and returns 1.
            if (::poll(&check, 1, 0) == 0)
                ++held;
        }
        return held;
    }

public slots:
    // Qt exports the slot under its own name with a signature taken from its parameters, so both
    // have to stay those of the D-Bus method.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        calls << QStringList{what, who, why, mode}.join(u("|"));
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        readEnds << ends[0];
        // QDBusUnixFileDescriptor duplicates the descriptor it is given. The original must be
        // closed, or this process would keep the pipe open and the lock would count as held for
        // good.
        QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return lock;
    }
};

// A screen saver service that hands out a cookie for each inhibit. Unlike the login manager's
// lock, a cookie is given back by a call, so held and calls change only when that call arrives.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    QList<uint> held;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        calls << u("Inhibit ") + application + u(": ") + reason;
        held << ++_lastCookie;
        return _lastCookie;
    }
    void UnInhibit(uint cookie) {
        calls << u("UnInhibit ") + QString::number(cookie);
        held.removeAll(cookie);
    }

private:
    // Raised before use, so the first cookie is 41 and the next 42, the numbers the tests expect;
    // a released cookie is not given out again.
    uint _lastCookie = 40;
};

class NotificationsStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList notices;

public slots:
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        // One string per notice, in the order application, icon, summary, body and desktop-entry
        // hint, so that a test can compare a whole notice at once.
        notices << application + u("|") + icon + u("|") + summary + u("|") + body + u("|") +
                       hints.value(u("desktop-entry")).toString();
        return uint(notices.size());
    }
};

// Listens to the launcher entry signal as a dock does.
class LauncherEntryListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> updates;
    QStringList applications;

public slots:
    // The launcher test connects this slot by its text signature, so its name and parameter types
    // must match the SLOT there. Both lists grow by one per signal.
    void update(const QString& application, const QVariantMap& properties) {
        applications << application;
        updates << properties;
    }
};

class DesktopOnDBus : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on both
    // connections.
    void SetUp() override {
        ASSERT_FALSE(_bus.address().isEmpty()) << "dbus-daemon could not be started";
        kellora = _bus.connect(u("kellora"));
        desktop = _bus.connect(u("desktop"));
        ASSERT_TRUE(kellora.isConnected());
        ASSERT_TRUE(desktop.isConnected());
    }

    // Puts a stand-in service on the bus; login1 is a system service, here on the same bus.
    void offer(const QString& service, const QString& path, QObject* object) {
        // The object is registered before the name, so that no caller can find the service without
        // its object.
        ASSERT_TRUE(desktop.registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(service));
    }
    void offerAll() {
        offer(dbus_names::login1Service, dbus_names::login1Path, &login);
        offer(dbus_names::screenSaverService, dbus_names::screenSaverPath, &screenSaver);
    }

    PrivateBus _bus;
    // QDBusConnection has no default constructor; these are unconnected placeholders until SetUp
    // assigns the real ones.
    QDBusConnection kellora{QString()};
    QDBusConnection desktop{QString()};
    LoginManagerStandIn login;
    ScreenSaverStandIn screenSaver;
};

TEST_F(DesktopOnDBus, SleepIsInhibitedWhileAnyRunGoesOnAndReleasedWhenTheLastEnds) {
    offerAll();
    DBusSleepInhibitor inhibitor(kellora, kellora);
    inhibitor.runStarted(runNamed(u("a")));
    ASSERT_TRUE(waitFor([&] { return inhibitor.holdsSleepLock() && inhibitor.holdsScreenSaverCookie(); }));
    EXPECT_EQ(login.calls,
              QStringList{u("sleep:idle|Kellora|Kellora está copiando fotos y vídeos del iPhone|block")});
    EXPECT_EQ(screenSaver.calls,
              QStringList{u("Inhibit Kellora: Kellora está copiando fotos y vídeos del iPhone")});
    EXPECT_EQ(login.locksHeld(), 1);

    // A second run under the same lock; the first one's end keeps it.
    inhibitor.runStarted(runNamed(u("b")));
    inhibitor.runEnded(runNamed(u("a")), endedAs(TransferEnd::Finished));
    // An absence cannot be waited for, so a wrong extra call or release gets a fixed time to
    // arrive before the counts are checked.
    QTest::qWait(100);
    EXPECT_EQ(login.calls.size(), 1);
    EXPECT_EQ(screenSaver.calls.size(), 1);
    EXPECT_EQ(login.locksHeld(), 1);
    EXPECT_EQ(screenSaver.held, QList<uint>{41});

    // The last run ends (here stopped by a failure): both are released at once.
    inhibitor.runEnded(runNamed(u("b")), endedAs(TransferEnd::Stopped));
    // Checked without waiting, because closing a descriptor takes effect at once, while the
    // cookie's release still has to cross the bus.
    EXPECT_EQ(login.locksHeld(), 0);
    ASSERT_TRUE(waitFor([&] { return screenSaver.held.isEmpty(); }));
    EXPECT_EQ(screenSaver.calls.last(), u("UnInhibit 41"));
    EXPECT_FALSE(inhibitor.holdsSleepLock());

    // The next run takes a new lock.
    inhibitor.runStarted(runNamed(u("c")));
    // The first pipe's read end is still in the list but has hung up, so one lock held means the
    // new one. Cookie 42 likewise proves a second inhibit.
    ASSERT_TRUE(waitFor([&] { return login.locksHeld() == 1 && screenSaver.held == QList<uint>{42}; }));
}

TEST_F(DesktopOnDBus, RunEndingBeforeTheServicesAnswerLeavesNothingHeld) {
    offerAll();
    DBusSleepInhibitor inhibitor(kellora, kellora);
    inhibitor.runStarted(runNamed(u("quick")));
    inhibitor.runEnded(runNamed(u("quick")), endedAs(TransferEnd::Cancelled));
    // Both requests still arrive and both answers come too late: one pipe is made, and the screen
    // saver sees the inhibit followed by its release.
    ASSERT_TRUE(waitFor([&] { return login.readEnds.size() == 1 && screenSaver.calls.size() == 2; }));
    EXPECT_EQ(screenSaver.calls.last(), u("UnInhibit 41"));
    // The lock has to travel to the inhibitor in the reply before it can be dropped, hence the
    // wait here.
    EXPECT_TRUE(waitFor([&] { return login.locksHeld() == 0; }));
    EXPECT_FALSE(inhibitor.holdsSleepLock());
    EXPECT_FALSE(inhibitor.holdsScreenSaverCookie());
}

TEST_F(DesktopOnDBus, ProcessEndReleasesTheLockWithItsConnection) {
    offerAll();
    {
        // The scope destroys the inhibitor while its run goes on and the connection stays open, so
        // the release checked below comes from the inhibitor's own end.
        DBusSleepInhibitor inhibitor(kellora, kellora);
        inhibitor.runStarted(runNamed(u("a")));
        ASSERT_TRUE(
            waitFor([&] { return inhibitor.holdsSleepLock() && inhibitor.holdsScreenSaverCookie(); }));
    }
    EXPECT_EQ(login.locksHeld(), 0);
    EXPECT_TRUE(waitFor([&] { return screenSaver.held.isEmpty(); }));
}

TEST_F(DesktopOnDBus, WithoutTheServicesNothingIsHeldAndNothingFails) {
    DBusSleepInhibitor inhibitor(kellora, kellora);
    inhibitor.runStarted(runNamed(u("a")));
    // Leaves time for the bus to answer that no such service exists, so the checks see the state
    // after the failed calls.
    QTest::qWait(300);
    EXPECT_FALSE(inhibitor.holdsSleepLock());
    EXPECT_FALSE(inhibitor.holdsScreenSaverCookie());
    inhibitor.runEnded(runNamed(u("a")), endedAs(TransferEnd::Finished));

    // No bus at all.
    DBusSleepInhibitor unconnected(QDBusConnection(u("none")), QDBusConnection(u("none")));
    // Nothing is checked after these calls; on connections that were never opened they just have
    // to return.
    unconnected.runStarted(runNamed(u("b")));
    unconnected.runEnded(runNamed(u("b")), endedAs(TransferEnd::Finished));
}

TEST_F(DesktopOnDBus, LauncherEntryShowsTheRunsProgressAndAFailureAtTheEnd) {
    LauncherEntryListener dock;
    // The empty service and path match the signal from any sender and any object.
    ASSERT_TRUE(desktop.connect(QString(), QString(), dbus_names::launcherEntryInterface, u("Update"), &dock,
                                SLOT(update(QString, QVariantMap))));
    LauncherEntryProgress launcher(kellora);
    RunsUnderWay runs([&](const DesktopProgress& progress) { launcher.show(progress); });

    struct Step {
        const char* name;
        std::function<void()> act;
        double progress;
        bool visible;
        bool urgent;
    };
    // The expected progress is the mean of the runs under way: 0.5 and 0 give 0.25, then 0.5 and
    // 1.0 give 0.75, and once the first run ends the second alone gives 1.0. An end with errors
    // hides the bar but marks the entry urgent until the next run starts.
    const QList<Step> steps{
        {"FirstRunStarts", [&] { runs.runStarted(runNamed(u("a"))); }, 0.0, true, false},
        {"HalfWay", [&] { runs.runProgressed(u("a"), 0.5); }, 0.5, true, false},
        {"SecondRunCountsAlongside", [&] { runs.runStarted(runNamed(u("b"))); }, 0.25, true, false},
        {"SecondRunAdvances", [&] { runs.runProgressed(u("b"), 1.0); }, 0.75, true, false},
        {"FirstEndsCancelled", [&] { runs.runEnded(runNamed(u("a")), endedAs(TransferEnd::Cancelled)); }, 1.0,
         true, false},
        {"LastEndsWithErrors",
         [&] { runs.runEnded(runNamed(u("b")), endedAs(TransferEnd::FinishedWithErrors)); }, 1.0, false,
         true},
        {"NextRunClearsTheMark", [&] { runs.runStarted(runNamed(u("c"))); }, 0.0, true, false},
        {"ItEndsWell", [&] { runs.runEnded(runNamed(u("c")), endedAs(TransferEnd::Finished)); }, 0.0, false,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = dock.updates.size();
        step.act();
        // Waiting for the update of one step before the next begins keeps signals and steps
        // paired, so each step has to cause a signal.
        ASSERT_TRUE(waitFor([&] { return dock.updates.size() == before + 1; }));
        const QVariantMap& shown = dock.updates.last();
        EXPECT_DOUBLE_EQ(shown.value(u("progress")).toDouble(), step.progress);
        EXPECT_EQ(shown.value(u("progress-visible")).toBool(), step.visible);
        EXPECT_EQ(shown.value(u("urgent")).toBool(), step.urgent);
    }
    // The desktop file name set in main.cpp, as an application URI with .desktop added; the two
    // have to change together.
    EXPECT_EQ(dock.applications.constFirst(), u("application://org.kellora.Kellora.desktop"));
}

TEST(RunsUnderWayTest, StoppingShowsOnceEveryRunWasAskedToStop) {
    QList<DesktopProgress::State> shown;
    RunsUnderWay runs([&](const DesktopProgress& progress) { shown << progress.state; });
    runs.runStarted(runNamed(u("a")));
    runs.runStarted(runNamed(u("b")));
    runs.runStopping(u("a"));
    runs.runStopping(u("b"));
    // An id that was never started must cause no report.
    runs.runProgressed(u("unknown"), 0.5);
    runs.runEnded(runNamed(u("a")), endedAs(TransferEnd::Cancelled));
    runs.runEnded(runNamed(u("b")), endedAs(TransferEnd::Cancelled));
    // Seven calls give three reports, as a report is expected only on a change. The second start
    // and the first stop request leave the state Normal, the second request makes it Stopping, and
    // the end of one run leaves the other still stopping.
    const QList<DesktopProgress::State> expected{DesktopProgress::Normal, DesktopProgress::Stopping,
                                                 DesktopProgress::None};
    EXPECT_EQ(shown, expected);
}

TEST_F(DesktopOnDBus, RunsEndIsNotifiedOnlyWhenTheWindowIsNotInFront) {
    NotificationsStandIn notifications;
    offer(dbus_names::notificationsService, dbus_names::notificationsPath, &notifications);
    // Captured by reference, so changing it between the two runs changes what the notice is told.
    bool inFront = true;
    RunEndNotice notice([&] { return inFront; },
                        [&](const EndNotice& shown) { showDesktopNotification(kellora, shown); });

    // This run must give no notice. It goes first, so a wrong one would be counted with the second
    // run's.
    notice.runEnded(runNamed(u("front")), endedAs(TransferEnd::Finished));
    inFront = false;
    notice.runEnded(runNamed(u("behind")), endedAs(TransferEnd::FinishedWithErrors));
    ASSERT_TRUE(waitFor([&] { return notifications.notices.size() == 1; }));
    // Gives a surplus notice time to arrive before the count is checked again.
    QTest::qWait(100);
    ASSERT_EQ(notifications.notices.size(), 1);
    // Markup in names reaches the desktop as text.
    EXPECT_EQ(
        notifications.notices.first(),
        u("Kellora|org.kellora.Kellora|Transferencia con errores|Playa &lt;2024&gt; → /fotos/Playa &amp; "
          "Sol\n5 nuevos · 1 fallido|org.kellora.Kellora"));
}

#include "dbus_followers_test.moc"
