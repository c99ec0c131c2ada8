// The main window on the desktop: its notifications (one at a time, taken away by a new one and
// by the time-out, clicks reaching the window on the main thread), the state badge on the
// program's icon, and the share menu under the toolbar's Share item.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lusernotificationmanager.h"
#include "platform/appkit/docktile.h"
#include "platform/appkit/image.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/usernotificationcenter.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "support/recordingnotifications.h"
#include "support/sanitizer.h"
#include "support/scratchfiles.h"
#include "support/sessionbus.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/virtualtime.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Stands in for the real application window. Its overrides write what reached them into log, in
// order of arrival, so a test can compare the list exactly. Where tags an entry made off the main
// thread, which makes a callback on the wrong thread fail the same comparison as a missing or
// extra one.
class DesktopMainWindow : public LMainWindow {
public:
    std::vector<std::string> log;
    // Sends a notification of its own when told of a click.
    bool answerClick = false;

    // Destroys the window while this class's part still exists, so virtual calls made during the
    // teardown still find these overrides. By the time the base destructor runs they would be
    // gone. The check lets a test call MainWindowDestroy itself first.
    ~DesktopMainWindow() override
    {
        if (IsWindowValid())
            MainWindowDestroy();
    }
    void InitDialog() override
    {
        // One button ahead of what the call adds; the count passed must match the rows. The share
        // item 9303 that a later test looks up is not in this table.
        static const ToolBarItem rows[] = {ToolBarItem(TBI_BUTTON, 4711, 302, "Grabar", "Grabar", "Grabar")};
        SetToolBarWithShareSuiteAndHelp(this, rows, 1, nullptr, 0);
    }
    bool CmSettings() override { return false; }
    using LMainWindow::EvRunArguments;
    // Swallows the launch arguments, so those of the test program have no effect here. Declaring
    // this overload hides the base's others of the same name, which is why the using-declaration
    // stands above it.
    void EvRunArguments(const char* const*, int) override {}
    void EvNotifyIconContextMenu() override {}
    void EvNotifyBubbleLeftClicked() override
    {
        log.push_back(Where("LeftClicked"));
        // Sent from inside the callback, so the new notification exists before the call that
        // reported the click has returned.
        if (answerClick)
            notificationManager->SendNotification("respuesta", "Kelvaro", "", nullptr, 30);
    }
    void EvNotifyBubbleClosed() override { log.push_back(Where("Closed")); }
    void Command(int command, int detail) override
    {
        // Records commands 9300 to 9399 and passes all commands on to the base: 9310 adds "Command
        // 9310", while 9400 leaves the log as it is.
        if (command >= 9300 && command < 9400)
            log.push_back("Command " + std::to_string(command));
        LMainWindow::Command(command, detail);
    }

private:
    static std::string Where(const char* what)
    {
        // On the main thread the text stays bare, as in "LeftClicked"; elsewhere it becomes
        // "LeftClicked off the main thread" and no longer equals what the tests expect.
        return std::string(what) + (cf::RunLoop::IsMainThread() ? "" : " off the main thread");
    }
};

// The number at the end of a notification's identifier.
uint64_t Number(const std::string& identifier)
{
    // Parses what follows the last underscore: "LNOTIFICATION_Kelvaro_12" gives 12. Without an
    // underscore the position wraps round to 0 and the whole string is parsed; stoull throws if it
    // finds no digits there.
    return std::stoull(identifier.substr(identifier.rfind('_') + 1));
}

// Gives each test a built window, a recording notification centre and a clock that the test moves
// by hand. The centre and the trace are members declared first, so they are in place before SetUp
// builds the window and outlast it.
class MainWindowDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs; resetting the
        // two pointers while they are null does nothing.
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        // The virtual clock comes before the window, so the time-outs of its notifications follow
        // AdvanceMs and the tests need not wait real seconds.
        time = std::make_unique<VirtualTime>();
        main = std::make_unique<DesktopMainWindow>();
        main->MainWindowInitCommon();
        // Lets the work that start-up left for a later pass of the run loop finish, so that it
        // does not come up in the middle of a test.
        ui::RunPending();
        ASSERT_NE(main->notificationManager, nullptr);
    }
    void TearDown() override
    {
        // The window goes before the clock it was built under.
        main.reset();
        time.reset();
    }

    // Valid from the check at the end of SetUp until the window is destroyed; after
    // MainWindowDestroy the pointer is null.
    LUserNotificationManager& Manager() { return *main->notificationManager; }

    ScopedRecordingNotificationCenter center;
    TraceCapture trace;
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<DesktopMainWindow> main;
};

TEST_F(MainWindowDesktopTest, ASecondNotificationTakesTheFirstAwayAndHasTheNextNumber)
{
    Manager().SendNotification("Grabación guardada", "Kelvaro", "Grabando", nullptr, 5);
    // Leaves 2000 ms of the first notification's five seconds, so its timer is still pending when
    // the second one is sent.
    time->AdvanceMs(3000);
    // Compared as a difference, so removals made before this point do not matter.
    int removalsBefore = center->Removals();
    Manager().SendNotification("Grabación en pausa", "Kelvaro", "", nullptr, 5);
    EXPECT_EQ(center->Removals(), removalsBefore + 1);
    EXPECT_TRUE(trace.Contains("Cancelling timer"));

    std::vector<appkit::UserNotification> sent = center->Delivered();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0].identifier, StartsWith("LNOTIFICATION_Kelvaro_"));
    EXPECT_THAT(sent[1].identifier, StartsWith("LNOTIFICATION_Kelvaro_"));
    EXPECT_EQ(Number(sent[1].identifier), Number(sent[0].identifier) + 1);
    EXPECT_EQ(sent[0].informativeText, "Grabación guardada");
    EXPECT_EQ(sent[0].title, "Kelvaro");
    EXPECT_EQ(sent[0].subtitle, "Grabando");
    EXPECT_EQ(sent[1].informativeText, "Grabación en pausa");
    EXPECT_THAT(center->Shown(), ElementsAre(sent[1].identifier));
    // Shown also while the program is in front.
    EXPECT_THAT(center->Presented(), ElementsAre(true, true));

    // The first one's time-out no longer counts: the second stays its own five seconds.
    time->AdvanceMs(4999);
    EXPECT_THAT(center->Shown(), ElementsAre(sent[1].identifier));
    // Completes the second notification's 5000 ms. The first one's timer would have run out 2000
    // ms into this stretch, so a second notification still shown at 4999 ms proves that timer was
    // cancelled.
    time->AdvanceMs(1);
    EXPECT_TRUE(center->Shown().empty());
}

TEST_F(MainWindowDesktopTest, TheTimeOutTakesTheNotificationAway)
{
    Manager().SendNotification("Grabación guardada", "Kelvaro", "", nullptr, 10);
    ASSERT_EQ(center->Shown().size(), 1u);
    time->AdvanceMs(9999);
    EXPECT_EQ(center->Shown().size(), 1u);
    time->AdvanceMs(1);
    EXPECT_TRUE(center->Shown().empty());
    EXPECT_TRUE(trace.Contains("Removing notification"));
}

TEST_F(MainWindowDesktopTest, AClickFromAnotherThreadReachesTheWindowOnTheMainThread)
{
    // The ways a notification can end. Contents clicked counts as a click, the action button
    // counts as closing, and type 3 tells the window nothing. In all four cases the notification
    // is off the desktop afterwards.
    const struct {
        int type; // 0: the person closes the notification
        std::vector<std::string> heard;
        const char* traced;
    } cases[] = {
        {appkit::kUserNotificationActivationTypeContentsClicked, {"LeftClicked"}, "Contents clicked"},
        {0, {"Closed"}, "Close button clicked"},
        {appkit::kUserNotificationActivationTypeActionButtonClicked, {"Closed"}, "Close button clicked"},
        {3, {}, "Type: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traced);
        main->log.clear();
        Manager().SendNotification("Grabación guardada", "Kelvaro", "", nullptr, 30);
        // Delivered keeps the notifications of earlier cases too, so the current one is the last.
        const std::string identifier = center->Delivered().back().identifier;
        bool told = false;
        std::thread person([&] {
            told = c.type == 0 ? center->Dismiss(identifier) : center->Activate(identifier, c.type);
        });
        // The main thread waits here without running its loop, so the hand-over has to be a post.
        // If it waited for the main thread to handle the click, this join would not return. The
        // join also makes it sound to read told without a lock.
        person.join();
        EXPECT_TRUE(told);
        // Handed over, not run on the centre's thread.
        EXPECT_TRUE(main->log.empty());
        ui::RunPending();
        EXPECT_EQ(main->log, c.heard);
        EXPECT_TRUE(trace.Contains(c.traced));
        EXPECT_TRUE(center->Shown().empty());
    }
}

TEST_F(MainWindowDesktopTest, ANotificationTheWindowSendsInAnswerToAClickStays)
{
    main->answerClick = true;
    Manager().SendNotification("Grabación guardada", "Kelvaro", "", nullptr, 30);
    const std::string first = center->Delivered().back().identifier;
    std::thread person([&] { center->Activate(first, appkit::kUserNotificationActivationTypeContentsClicked); });
    person.join();
    // Runs the queued click: the first notification is taken away and the window's answer goes out
    // during the same handling.
    ui::RunPending();
    ASSERT_THAT(main->log, ElementsAre("LeftClicked"));
    ASSERT_EQ(center->Delivered().size(), 2u);
    // The removal belonging to the click must hit the notification that was clicked. If it took
    // away whichever one is current after the callback, the answer would vanish here.
    EXPECT_THAT(center->Shown(), ElementsAre(center->Delivered().back().identifier));
}

TEST_F(MainWindowDesktopTest, AClickAfterTheWindowIsGoneIsDropped)
{
    Manager().SendNotification("Grabación guardada", "Kelvaro", "", nullptr, 30);
    const std::string identifier = center->Delivered().back().identifier;
    // This puts the click in the main thread's queue; nothing has run it yet when the join
    // returns.
    std::thread person([&] { center->Activate(identifier, appkit::kUserNotificationActivationTypeContentsClicked); });
    person.join();
    // The window goes before the click comes up on the main thread.
    main->MainWindowDestroy();
    EXPECT_EQ(main->notificationManager, nullptr);
    EXPECT_TRUE(center->Shown().empty());
    // The pass in which the queued click comes up. It has to notice that its window and manager
    // are gone instead of calling into them.
    ui::RunPending();
    EXPECT_TRUE(main->log.empty());
    // Nobody listens any more.
    EXPECT_FALSE(center->Activate(identifier, appkit::kUserNotificationActivationTypeContentsClicked));
}

TEST_F(MainWindowDesktopTest, WithoutASessionBusNothingIsDeliveredAndTheProgramGoesOn)
{
    // Replaces the fixture's recording centre for the length of this test with the one that talks
    // to the desktop.
    ScopedNotificationCenter desktop(appkit::MakeDesktopUserNotificationCenter());
    appkit::UserNotification notification;
    notification.identifier = "n";
    std::string error;
    EXPECT_FALSE(appkit::DefaultUserNotificationCenter()->DeliverNotification(notification, &error));
    EXPECT_THAT(error, HasSubstr("no session bus"));

    LUserNotificationManager manager(main.get());
    manager.SendNotification("Grabación guardada", "Kelvaro", "", nullptr, 5);
    EXPECT_TRUE(trace.Contains("Notification not delivered"));
    // The time-out is armed even though delivery failed, and its removal must cope with a
    // notification that was not shown.
    time->AdvanceMs(5000);
    EXPECT_TRUE(trace.Contains("Removing notification"));
}

// The icon badge, over pictures the test paints.
class IconBadgeTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        bundle = std::make_unique<ScopedScratchBundle>();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bundle->PictureFolder() + "/png")));
        // Three colours tell the sources apart in a single pixel: blue is picture 300, red is
        // badge 352, green is the program's own icon. On the 128-pixel tile the 256-pixel picture
        // is halved, while the 64-pixel badge fits its quarter exactly.
        Paint("300", Qt::blue, 256);
        Paint("352", Qt::red, 64);
        QPixmap plain(128, 128);
        plain.fill(Qt::green);
        QGuiApplication::setWindowIcon(QIcon(plain));
        // MainWindowInitCommon is not called: the badge is tested on a window object that has not
        // been built.
        window = std::make_unique<DesktopMainWindow>();
    }

    // A failed ASSERT in here returns from this helper, not from its caller; the test is marked as
    // failed but goes on.
    void Paint(const char* name, Qt::GlobalColor colour, int side)
    {
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(bundle->PictureFolder() + "/png/" + name + ".png")));
    }

    // The program's icon as the desktop shows it, at the tile's size.
    static QImage ShownIcon() { return QGuiApplication::windowIcon().pixmap(128, 128).toImage(); }
    static QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

    std::unique_ptr<ScopedScratchBundle> bundle;
    std::unique_ptr<DesktopMainWindow> window;
};

TEST_F(IconBadgeTest, TheBadgeCoversTheBottomRightQuarterAnd300RestoresThePlainIcon)
{
    window->SetIconState(352);
    ASSERT_NE(appkit::DockTile::ContentImage(), nullptr);
    QImage shown = ShownIcon();
    ASSERT_EQ(shown.size(), QSize(128, 128));
    // Rows from the top: the badge's quarter is x and y from 64 on.
    const struct {
        // The points sit on both sides of the edge: (64,64) is the badge's first pixel, while
        // (63,64) and (64,63), one step left and one step up, still show the picture beneath.
        int x, y;
        QColor colour;
    } points[] = {
        {64, 64, Qt::red}, {127, 127, Qt::red}, {96, 100, Qt::red},  {63, 64, Qt::blue}, {64, 63, Qt::blue},
        {0, 0, Qt::blue},  {127, 0, Qt::blue},  {0, 127, Qt::blue},  {63, 63, Qt::blue},
    };
    for (const auto& p : points)
        EXPECT_EQ(At(shown, p.x, p.y), p.colour) << p.x << "," << p.y;

    window->SetIconState(300);
    EXPECT_EQ(appkit::DockTile::ContentImage(), nullptr);
    // Green, not blue: state 300 brings back the icon the program had before, not picture 300,
    // which serves as the ground under a badge.
    EXPECT_EQ(At(ShownIcon(), 100, 100), QColor(Qt::green));
}

// Recording blinks the badge once a second: the same two pictures go to the desktop in turn,
// each made and converted once, and a state shown again is not sent again.
TEST_F(IconBadgeTest, ABlinkingBadgeShowsTheSamePicturesInTurn)
{
    window->SetIconState(352);
    // Kept to compare by address: the same pointer in later rounds means the badged picture was
    // reused and not composed again.
    appkit::Image* badged = appkit::DockTile::ContentImage();
    // Qt's cache key identifies an icon's contents, and icons made separately get different keys.
    // An equal key therefore shows that the converted icon was reused, which comparing pixels
    // could not.
    const qint64 badgedKey = QGuiApplication::windowIcon().cacheKey();
    window->SetIconState(300);
    const qint64 plainKey = QGuiApplication::windowIcon().cacheKey();
    EXPECT_NE(plainKey, badgedKey);
    for (int i = 0; i < 3; i++) {
        window->SetIconState(352);
        EXPECT_EQ(appkit::DockTile::ContentImage(), badged);
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), badgedKey);
        // The same state twice in a row must leave the icon alone.
        window->SetIconState(352);
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), badgedKey);
        window->SetIconState(300);
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), plainKey);
    }
    EXPECT_EQ(At(ShownIcon(), 100, 100), QColor(Qt::green));
}

TEST_F(IconBadgeTest, AMissingPictureKeepsTheIconAsItWas)
{
    window->SetIconState(352);
    appkit::Image* badged = appkit::DockTile::ContentImage();
    ASSERT_NE(badged, nullptr);
    const qint64 shownKey = QGuiApplication::windowIcon().cacheKey();

    const struct {
        const char* missing; // removed from the bundle first (may be null)
        int state;
        const char* error;
    } cases[] = {
        {nullptr, 999, "Invalid icon: 999"},
        // A badge not shown before (a badge once made is kept).
        {"300", 353, "Invalid icon: cICON_STD_APP"},
    };
    // With badge 353 present, the removed picture 300 is the one thing missing in the second case.
    Paint("353", Qt::yellow, 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        if (c.missing) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(bundle->PictureFolder() + "/png/" + c.missing + ".png")));
        }
        // A fresh capture for each case, so that the error lines counted below belong to this
        // state change.
        TraceCapture trace;
        window->SetIconState(c.state);
        EXPECT_EQ(appkit::DockTile::ContentImage(), badged);
        EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), shownKey);
        EXPECT_TRUE(trace.Contains(c.error));
        EXPECT_FALSE(trace.ErrorLines().empty());
    }
    // The plain icon needs no picture.
    window->SetIconState(300);
    EXPECT_EQ(appkit::DockTile::ContentImage(), nullptr);
    EXPECT_EQ(At(ShownIcon(), 100, 100), QColor(Qt::green));
}

TEST_F(MainWindowDesktopTest, TheShareMenuDropsDownUnderTheShareItemAndSendsTheChoice)
{
    appkit::Window* window = main->wndw;
    ASSERT_NE(window, nullptr);
    LCocoaToolbarItemImpl* share = main->GetManager()->findItem(9303);
    ASSERT_NE(share, nullptr);
    // Starts at a point no menu would be expected at, so a script that was not called also shows
    // in the position checks.
    appkit::Point opened{-1, -1};
    appkit::Menu* shown = nullptr;
    // Plays the person: it notes which menu opened and where, then returns 9310 as the chosen
    // command.
    appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point& at) {
        opened = at;
        shown = &menu;
        return 9310;
    });
    main->ShowShareLinkButtonMenu();
    // The script refers to local variables of this test, so it has to be taken out before they go.
    appkit::Menu::SetPopUpScript(nullptr);
    EXPECT_EQ(shown, main->GetShareMenu().GetMenu());
    // Screen points from the bottom: the item's left edge and the toolbar's bottom edge, where
    // the content view begins.
    const appkit::Rect content = window->ContentRectForFrameRect(window->Frame());
    EXPECT_NEAR(opened.x, content.origin.x + window->ToolbarItemFrame(share).origin.x, 1.0);
    // Y grows upwards, so origin plus height is the content view's top edge: an origin of 100 and
    // a height of 400 put the menu at 500.
    EXPECT_NEAR(opened.y, content.origin.y + window->ContentView()->Frame().size.height, 1.0);
    EXPECT_THAT(main->log, ElementsAre("Command 9310"));
}

// The desktop's notification service as a peer on a private bus: it writes down what it is
// asked and hands out ids from 7 on.
class FakeNotificationService : public QDBusVirtualObject {
public:
    struct Notify {
        QString app, summary, body;
        // Starts at a value the program is not expected to send, so the later check for 0 shows
        // that the argument really arrived.
        uint replaces = 99;
        QStringList actions;
        int timeout = 0;
        int imageWidth = 0, imageHeight = 0, imageChannels = 0;
        QByteArray imageBytes;
    };

    bool Register(const std::string& address)
    {
        // Uses a named connection of its own, apart from the program's. The steps below stop at
        // the first failure, and the object is registered before the service name is claimed, so a
        // caller that finds the name also finds the object.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), "fake-notification-service"));
        return connection->isConnected() &&
               connection->registerVirtualObject(kPath, this, QDBusConnection::SingleNode) &&
               connection->registerService("org.freedesktop.Notifications");
    }
    ~FakeNotificationService() override
    {
        // Without a call to Register there is no connection to undo.
        if (connection) {
            connection->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus("fake-notification-service");
        }
    }

    QString introspect(const QString&) const override { return QString(); }
    // Answers the two calls the tests need and returns false for others. The lock covers both
    // lists, which Notified and Closed read under the same mutex.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        const QList<QVariant> a = message.arguments();
        if (message.member() == "Notify" && a.size() == 8) {
            Notify n;
            n.app = a[0].toString();
            n.replaces = a[1].toUInt();
            n.summary = a[3].toString();
            n.body = a[4].toString();
            n.actions = a[5].toStringList();
            n.timeout = a[7].toInt();
            const QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
            if (hints.contains("image-data")) {
                const QDBusArgument image = hints["image-data"].value<QDBusArgument>();
                int stride = 0, bits = 0;
                bool alpha = false;
                image.beginStructure();
                // The fields must be read in the order the notification specification lays them
                // out; stride, alpha and bits are read just to get to the later ones.
                image >> n.imageWidth >> n.imageHeight >> stride >> alpha >> bits >> n.imageChannels >> n.imageBytes;
                image.endStructure();
            }
            notified.push_back(n);
            // The record is already in the list, so the first notification gets 6 + 1 = 7 and the
            // second 8, the ids the test uses in its signals.
            bus.send(message.createReply(QVariant::fromValue(uint(6 + notified.size()))));
            return true;
        }
        if (message.member() == "CloseNotification" && a.size() == 1) {
            closed.push_back(a[0].toUInt());
            bus.send(message.createReply());
            return true;
        }
        return false;
    }

    std::vector<Notify> Notified()
    {
        // Returns a copy made under the lock, so the caller can look through it while further
        // messages come in.
        std::lock_guard<std::mutex> hold(mutex);
        return notified;
    }
    std::vector<uint> Closed()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return closed;
    }
    // The argument types must match the signal's, hence the unsigned literals in the callers.
    void Emit(const char* signal, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(kPath, "org.freedesktop.Notifications", signal);
        message.setArguments(arguments);
        connection->send(message);
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    std::unique_ptr<QDBusConnection> connection;
    std::mutex mutex;
    std::vector<Notify> notified;
    std::vector<uint> closed;
};

// Emits the signal until the window has heard of it: the program knows a notification's id only
// once the service's answer to Notify has come, and ignores signals of ids it does not know.
bool EmitUntilHeard(FakeNotificationService& service, const char* signal, const QVariantList& arguments,
                    DesktopMainWindow& window)
{
    // The log has to be empty on entry: otherwise the loop does not run and the function returns
    // true without having sent anything. Gives up after 200 attempts.
    for (int i = 0; i < 200 && window.log.empty(); i++) {
        service.Emit(signal, arguments);
        cf::RunLoop::RunUntil([&] { return !window.log.empty(); }, 100);
    }
    return !window.log.empty();
}

TEST(DesktopNotificationServiceTest, ShowsTheNotificationAndBringsClicksAndClosesBack)
{
    // Everything of ours here runs on the main thread; the bus library's own thread hands its
    // connections and messages over through QtCore's futex locks.
    SKIP_UNDER_THREAD_SANITIZER("the bus library's thread hands over through locks the tool does not see");
    // Declared first and so destroyed last, after the window, the centre and the service that use
    // the bus.
    SessionBus bus;
    ASSERT_TRUE(bus.Start()) << "dbus-daemon did not start";
    if (!ui::Start())
        GTEST_SKIP() << "no window system in this process";
    FakeNotificationService service;
    ASSERT_TRUE(service.Register(bus.Address()));
    ScopedNotificationCenter desktop(appkit::MakeDesktopUserNotificationCenter());
    DesktopMainWindow main;
    main.MainWindowInitCommon();
    ui::RunPending();
    ASSERT_NE(main.notificationManager, nullptr);

    // A picture of two pixels, red then half-transparent blue.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixelColor(0, 0, QColor(255, 0, 0));
    // Alpha 128 is what tells straight colours from premultiplied ones: premultiplied, this blue
    // would arrive as about 128 instead of 255.
    picture.setPixelColor(1, 0, QColor(0, 0, 255, 128));
    const std::string path = ScratchPath("picture.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    appkit::Image* image = appkit::Image::CreateWithContentsOfFile(path);
    ASSERT_NE(image, nullptr);
    main.notificationManager->SendNotification("a<b & c", "Kelvaro", "Grabando", image, 30);
    // The test gives up its reference right after sending, so the notification must not depend on
    // it for the picture.
    image->Release();
    ASSERT_TRUE(cf::RunLoop::RunUntil([&] { return service.Notified().size() == 1; }, 20000));
    const FakeNotificationService::Notify n = service.Notified()[0];
    EXPECT_EQ(n.replaces, 0u);
    EXPECT_EQ(n.summary, "Kelvaro");
    // The service may read the body as markup.
    EXPECT_EQ(n.body, "Grabando\na&lt;b &amp; c");
    // An action with the key "default" is how the desktop specification reports a click on the
    // notification itself; its label is left empty.
    EXPECT_EQ(n.actions, QStringList({"default", ""}));
    // -1 leaves the expiry to the service; the 30 seconds are not passed on to it.
    EXPECT_EQ(n.timeout, -1);
    EXPECT_EQ(n.imageWidth, 2);
    EXPECT_EQ(n.imageHeight, 1);
    EXPECT_EQ(n.imageChannels, 4);
    // Two pixels of four channels need at least 8 bytes; the checks below index up to byte 7.
    ASSERT_GE(n.imageBytes.size(), 8);
    // Straight red, green, blue, alpha bytes.
    auto byte = [&](int i) { return (int)(uint8_t)n.imageBytes[i]; };
    EXPECT_EQ(std::vector<int>({byte(0), byte(1), byte(2), byte(3)}), std::vector<int>({255, 0, 0, 255}));
    EXPECT_EQ(byte(4), 0);
    // The blue of the second pixel. The margin allows for rounding if the colour was premultiplied
    // and converted back.
    EXPECT_GE(byte(6), 250);
    EXPECT_EQ(byte(7), 128);

    // A click on it reaches the window, and the notification is taken off the desktop.
    ASSERT_TRUE(EmitUntilHeard(service, "ActionInvoked", {7u, QString("default")}, main));
    EXPECT_THAT(main.log, ElementsAre("LeftClicked"));
    // The close request arrives some time after the click, and comparing the whole list also shows
    // that nothing but id 7 was closed.
    EXPECT_TRUE(cf::RunLoop::RunUntil([&] { return service.Closed() == std::vector<uint>{7}; }, 20000));

    // The next one is closed by the person.
    main.log.clear();
    main.notificationManager->SendNotification("otra", "Kelvaro", "", nullptr, 30);
    ASSERT_TRUE(cf::RunLoop::RunUntil([&] { return service.Notified().size() == 2; }, 20000));
    // Id 8 is the second notification, and reason 2 in the specification means dismissed by the
    // user.
    ASSERT_TRUE(EmitUntilHeard(service, "NotificationClosed", {8u, 2u}, main));
    EXPECT_THAT(main.log, ElementsAre("Closed"));
}

} // namespace
