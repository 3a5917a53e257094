// The desktop's input-method services over D-Bus: Fcitx 5 on the session bus and IBus on its own
// bus, played by fakes in this process on a private dbus-daemon that the test starts, for the
// answers the real daemons do not give on demand (an older IBus, nothing enabled, nothing
// running); tests/outside/ime_walk_test.cpp types through the real ones. The client lists, reads
// and switches through whichever answers, builds the exam module's menu from it, and names both
// services when neither runs.
#include "startup/ime/desktop_input_methods.h"
#include "startup/ime/fcitx_input_methods.h"
#include "startup/ime/ibus_input_methods.h"
#include "startup/ime/qx_ime.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <mutex>

// Starts a throwaway dbus-daemon once for the suite and publishes its address through the
// environment, where the input-method clients look for it. A fake service owns a well-known bus
// name, runs on its own thread and passes each method call to a handler that answers from a few
// plain fields. A test builds a fake, lets a client list, read and switch over the bus, then
// compares the results with the fake's fields. The bus has to be up before a fake is built, and a
// fake has to be registered before a client asks for it.
extern char** environ;

// Fcitx 5's records: an input method (ssssssb) and a group item (ss).
struct FcitxIm {
    QString unique, name, native, icon, label, lang;
    bool configurable = false;
};
struct FcitxItem {
    QString im, layout;
};
Q_DECLARE_METATYPE(FcitxIm)
Q_DECLARE_METATYPE(FcitxItem)
QDBusArgument& operator<<(QDBusArgument& a, const FcitxIm& m) {
    // D-Bus structures carry no field names, so position alone gives a value its meaning. Writing
    // order, reading order and the signature above must change together.
    a.beginStructure();
    a << m.unique << m.name << m.native << m.icon << m.label << m.lang << m.configurable;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, FcitxIm& m) {
    a.beginStructure();
    a >> m.unique >> m.name >> m.native >> m.icon >> m.label >> m.lang >> m.configurable;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const FcitxItem& m) {
    a.beginStructure();
    a << m.im << m.layout;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, FcitxItem& m) {
    a.beginStructure();
    a >> m.im >> m.layout;
    a.endStructure();
    return a;
}

namespace qx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A private session bus for this file's suite, started before Qt first reaches for one (the
// folder's other suites share the program and need no bus).
class BusEnvironment {
public:
    // Starts the daemon and waits for its address. On failure address stays empty and app stays
    // null, which the fixture takes as the sign to skip its tests.
    void SetUp() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The write end has no close-on-exec flag, so the daemon inherits it under the same
        // number. That number follows --print-address: if fds[1] is 5, the daemon prints its
        // address to descriptor 5.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"dbus-daemon",     "--session", "--nofork", "--nopidfile",
                              "--print-address", fd.c_str(),  nullptr};
        if (::posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = 0;
        ::close(fds[1]);
        // This process has just closed its own write end, so a daemon that exits early gives end
        // of file here instead of a hang. The loop reads byte by byte up to the newline, waiting
        // at most ten seconds for each byte; with pid 0 it does not run at all.
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(fds[0]);
        if (address.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::unsetenv("IBUS_ADDRESS");
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these must outlive this function; hence static.
        static int argc = 1;
        static char name[] = "ime_services_test";
        static char* args[] = {name, nullptr};
        app = new QCoreApplication(argc, args);
        // QtDBus can marshal a custom type inside a QVariant only after its operators are
        // registered. The list types need their own registration, because the fake's replies carry
        // whole lists.
        qDBusRegisterMetaType<FcitxIm>();
        qDBusRegisterMetaType<FcitxItem>();
        qDBusRegisterMetaType<QList<FcitxIm>>();
        qDBusRegisterMetaType<QList<FcitxItem>>();
    }
    void TearDown() {
        // The wait after the signal reaps the child, so no zombie stays behind. A pid of 0 means
        // nothing was started, and kill with 0 would signal this process's whole group.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Static so that a FakeService can connect without being handed the environment object.
    static inline std::string address;
    static inline QCoreApplication* app = nullptr;
    pid_t pid = 0;
};

// One daemon's object, answering on a connection of its own from a thread of its own (the client
// waits for its answers on the main thread).
class FakeService : public QDBusVirtualObject {
public:
    using Handler = std::function<QList<QVariant>(const QString& method, const QList<QVariant>& args)>;
    // The object must be moved to a thread with a running event loop before the blocking call:
    // queued to the caller's own thread, that call would deadlock. Since it blocks, registered has
    // its final value once the constructor returns.
    FakeService(QString service, QString path, Handler handler)
        : m_service(std::move(service)), m_path(std::move(path)), m_handler(std::move(handler)) {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            this, [this] { registerOnBus(); }, Qt::BlockingQueuedConnection);
    }
    // Undoes the registration on the service's thread, then stops the thread before the members it
    // uses are destroyed. The name is free again when this returns, so a later fake can claim it.
    ~FakeService() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                QDBusConnection bus(m_connection);
                bus.unregisterObject(m_path);
                bus.unregisterService(m_service);
                QDBusConnection::disconnectFromBus(m_connection);
                // An object can be pushed to another thread only from the one it lives in, so this
                // happens inside the lambda. Afterwards the base destructor runs on the thread
                // that owns the object, provided the fake is destroyed on the main thread.
                moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            // Calls() reads this list from the test's thread while messages arrive on the
            // service's thread. The lock covers just the record, not the handler.
            std::lock_guard<std::mutex> l(m_mutex);
            calls.push_back(message.member().toStdString());
        }
        // Each element of the handler's list becomes one output argument. An empty list still
        // sends a reply, so a setter, or a method the handler does not know, ends the caller's
        // wait without an error.
        connection.send(message.createReply(m_handler(message.member(), message.arguments())));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> l(m_mutex);
        return calls;
    }
    bool registered = false;

private:
    void registerOnBus() {
        m_connection = "fake-" + m_service;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(BusEnvironment::address), m_connection);
        // The object goes up before the name is claimed, so a client that sees the name finds
        // something behind it. If the first step fails, the name is not requested and registered
        // stays false.
        registered = bus.registerVirtualObject(m_path, this) && bus.registerService(m_service);
    }
    QString m_service, m_path, m_connection;
    Handler m_handler;
    QThread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> calls;
};

// Fcitx 5's controller: its input methods, the group "Default" and the current one.
struct FakeFcitx {
    // Declared before service, which starts answering as soon as it is constructed and whose
    // handler uses this field. Members are destroyed in reverse, so the service also stops first.
    std::string current = "pinyin";
    FakeService service{"org.fcitx.Fcitx5", "/controller",
                        [this](const QString& m, const QList<QVariant>& a) {
                            QList<QVariant> out;
                            if (m == "AvailableInputMethods") {
                                out << fcitxMethods();
                            } else if (m == "CurrentInputMethodGroup") {
                                out << QString("Default");
                            } else if (m == "InputMethodGroupInfo") {
                                // Two output arguments, a string and then the item list, not one
                                // structure.
                                out << QString("us") << fcitxGroup();
                            } else if (m == "CurrentInputMethod") {
                                out << QString::fromStdString(current);
                            } else if (m == "SetCurrentIM") {
                                current = a.value(0).toString().toStdString();
                            }
                            return out;
                        }};
    static QVariant fcitxMethods() {
        // The order differs on purpose of lookup from the group's: pinyin comes first here,
        // keyboard-us first in fcitxGroup(). A client has to take order from the group and names
        // from this list to meet the test's expectation.
        QList<FcitxIm> list;
        for (auto [id, name, lang] :
             {std::tuple{"pinyin", "拼音", "zh_CN"}, std::tuple{"keyboard-us", "英语(美国)", "en"},
              std::tuple{"keyboard-de", "德语", "de"}})
            list.push_back({id, name, {}, {}, {}, lang, false});
        return QVariant::fromValue(list);
    }
    static QVariant fcitxGroup() {
        QList<FcitxItem> list;
        for (const char* id : {"keyboard-us", "pinyin", "keyboard-de"}) list.push_back({id, {}});
        return QVariant::fromValue(list);
    }
};

// IBus: its engines as IBus serialises them, the global engine.
QDBusArgument ibusEngine(const QString& name, const QString& longName, const QString& language) {
    // Fields are found by position: the type name and a map come first, so name is third, longName
    // fourth and language sixth. Adding or dropping a field shifts those after it.
    QDBusArgument d;
    d.beginStructure();
    d << QString("IBusEngineDesc") << QVariantMap() << name << longName << QString("description") << language
      << QString("GPL") << QString("author") << QString("icon") << QString("us") << uint(0) << QString()
      << QString() << QString() << QString() << QString() << QString("1.0") << QString() << QString();
    d.endStructure();
    return d;
}

struct FakeIBus {
    QString global = "xkb:us::eng";
    struct Engine {
        const char *name, *longName, *language;
    };
    bool current = false;  // answers the old call with nothing, as IBus 1.5 does
    std::vector<Engine> engines = {{"xkb:us::eng", "English (US)", "en"},
                                   {"libpinyin", "Intelligent Pinyin", "zh_CN"},
                                   {"xkb:de::ger", "German", "de"}};
    // A name missing from engines still gets a descriptor, with the name repeated as long name and
    // no language, so GetGlobalEngine can answer after any SetGlobalEngine.
    QDBusArgument desc(const QString& name) const {
        for (const Engine& e : engines)
            if (name == e.name) return ibusEngine(e.name, e.longName, e.language);
        return ibusEngine(name, name, "");
    }
    FakeService service{
        "org.freedesktop.IBus", "/org/freedesktop/IBus", [this](const QString& m, const QList<QVariant>& a) {
            QList<QVariant> out;
            if (m == "ListActiveEngines" || m == "GetEnginesByNames") {
                const QStringList names = a.value(0).toStringList();
                QDBusArgument list;
                // Giving the element type up front keeps the array typed when nothing is listed,
                // as for the old call when current is true or for names that match no engine.
                list.beginArray(QMetaType::fromType<QDBusVariant>());
                // By name, in the order asked, as the daemon does; unknown names left out.
                std::vector<const Engine*> listed;
                if (m == "GetEnginesByNames") {
                    for (const QString& n : names)
                        for (const Engine& e : engines)
                            if (n == e.name) listed.push_back(&e);
                } else if (!current) {
                    for (const Engine& e : engines) listed.push_back(&e);
                }
                for (const Engine* e : listed)
                    list << QDBusVariant(QVariant::fromValue(ibusEngine(e->name, e->longName, e->language)));
                list.endArray();
                out << QVariant::fromValue(list);
            } else if (m == "GetGlobalEngine") {
                // The descriptor travels inside a D-Bus variant, like the elements of the list
                // above.
                out << QVariant::fromValue(QDBusVariant(QVariant::fromValue(desc(global))));
            } else if (m == "SetGlobalEngine") {
                global = a.value(0).toString();
            }
            return out;
        }};
};

struct ImeServices : ::testing::Test {
    static void SetUpTestSuite() { s_bus.SetUp(); }
    static void TearDownTestSuite() { s_bus.TearDown(); }
    static inline BusEnvironment s_bus;
    // Sets the address afresh for each test, since some tests remove it to try other ways of
    // finding the bus.
    void SetUp() override {
        if (!BusEnvironment::app)
            GTEST_SKIP() << "dbus-daemon could not be started: no session bus for the fakes";
        ::setenv("IBUS_ADDRESS", BusEnvironment::address.c_str(), 1);  // IBus's bus: the same daemon here
    }
    void TearDown() override { ::unsetenv("IBUS_ADDRESS"); }
    // Joins id, name and language into one string, such as "pinyin/拼音/zh_CN", so a single matcher
    // checks all three fields and the order of the list.
    static std::vector<std::string> ids(const std::vector<platform::InputMethodInfo>& l) {
        std::vector<std::string> out;
        for (const auto& m : l) out.push_back(m.id + "/" + m.name + "/" + m.language);
        return out;
    }
};

TEST_F(ImeServices, Fcitx5ListsItsGroupAndSwitches) {
    FakeFcitx fcitx;
    ASSERT_TRUE(fcitx.service.registered);
    TDesktopInputMethods desktop;
    // The order is the group's, while the display names and languages come from the list of
    // available methods.
    EXPECT_THAT(ids(desktop.List()),
                ElementsAre("keyboard-us/英语(美国)/en", "pinyin/拼音/zh_CN", "keyboard-de/德语/de"));
    EXPECT_EQ(desktop.Service(), "Fcitx 5");
    EXPECT_EQ(desktop.Current(), "pinyin");
    EXPECT_TRUE(desktop.Activate("keyboard-de"));
    EXPECT_EQ(desktop.Current(), "keyboard-de");
    EXPECT_THAT(fcitx.service.Calls(), ::testing::Contains("SetCurrentIM"));
}

TEST_F(ImeServices, IBusListsItsEnginesAndSwitchesTheGlobalEngine) {
    FakeIBus ibus;
    ASSERT_TRUE(ibus.service.registered);
    TDesktopInputMethods desktop;
    EXPECT_THAT(ids(desktop.List()),
                ElementsAre("xkb:us::eng/English (US)/en", "libpinyin/Intelligent Pinyin/zh_CN",
                            "xkb:de::ger/German/de"));
    EXPECT_EQ(desktop.Service(), "IBus");
    EXPECT_EQ(desktop.Current(), "xkb:us::eng");
    EXPECT_TRUE(desktop.Activate("libpinyin"));
    EXPECT_EQ(desktop.Current(), "libpinyin");
    EXPECT_EQ(ibus.global, "libpinyin");

    // The German module's menu: Chinese and German, not English; switching by the menu's index.
    TQXIme ime(desktop);
    // The engine with language "en" is left out, so German is second in the menu but third in the
    // service's list. The switch below goes through the item's tag, and ending on xkb:de::ger
    // shows that the tag leads to the right engine.
    const TImeMenu menu = QX_BuildImeMenu(ime, QX_DefaultImeTable(), "050", 0);
    std::vector<std::string> captions;
    for (const auto& i : menu.items) captions.push_back(i.caption);
    EXPECT_THAT(captions, ElementsAre("Intelligent Pinyin", "German"));
    EXPECT_EQ(menu.moduleIDLanguageID, 6);
    EXPECT_EQ(menu.currentName, "Intelligent Pinyin");
    ASSERT_TRUE(ime.QX_Ime_Switch(menu.items[1].tag));
    EXPECT_EQ(ibus.global, "xkb:de::ger");
    EXPECT_EQ(ime.QX_CurrentInputName(), "German");
}

// A current IBus lists nothing for the old call: the enabled engines come from its settings, and
// each way of finding none is named.
TEST_F(ImeServices, CurrentIBusEnginesComeFromItsSettings) {
    FakeIBus ibus;
    ibus.current = true;
    struct Case {
        std::vector<std::string> preload;
        std::vector<std::string> listed;
        const char* error;
    };
    // The first case asks for libpinyin before xkb:us::eng, the reverse of the fake's own order,
    // so it also checks that the order of the settings is kept. In the last, anthy is enabled but
    // the fake has no such engine, so the reply is an empty array.
    const std::vector<Case> cases = {{{"libpinyin", "xkb:us::eng"},
                                      {"libpinyin/Intelligent Pinyin/zh_CN", "xkb:us::eng/English (US)/en"},
                                      ""},
                                     {{}, {}, "IBus: no engine enabled (none in the settings)"},
                                     {{"anthy"}, {}, "IBus: none of the enabled engines is installed"}};
    for (const Case& c : cases) {
        // A new client for each case, so an error from one cannot show up in the next.
        TIBusInputMethods methods;
        methods.preloadEngines = [&](std::string* why) {
            // The reason written here is expected in parentheses in the client's error, as the
            // second case shows.
            if (c.preload.empty()) *why = "none in the settings";
            return c.preload;
        };
        EXPECT_THAT(ids(methods.List()), ::testing::ElementsAreArray(c.listed));
        EXPECT_EQ(methods.LastError(), c.error);
    }
}

TEST_F(ImeServices, IBusFoundThroughItsAddressFile) {
    QFile idFile("/etc/machine-id");
    if (!idFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no machine id here: IBus names no address file";
    const QString id = QString::fromLatin1(idFile.readAll()).trimmed();
    ::unsetenv("IBUS_ADDRESS");
    const char* oldDisplay = std::getenv("DISPLAY");
    // Copied into a string because the setenv below may invalidate the pointer from getenv. An
    // empty value and an unset one are treated alike when it is put back.
    const std::string keepDisplay = oldDisplay ? oldDisplay : "";
    char tmpl[] = "/tmp/qxibus.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string config = tmpl;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("DISPLAY", ":57.0", 1);
    QDir().mkpath(QString::fromStdString(config) + "/ibus/bus");
    // The file name joins the machine id and the display number: ":57.0" gives 57, without the
    // screen part. A temporary config directory keeps the user's own IBus files out of the test.
    QFile f(QString::fromStdString(config) + "/ibus/bus/" + id + "-unix-57");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The address sits between a comment line and another setting, so the reader has to pick out
    // its line. A D-Bus address contains equals signs itself, as in unix:path=..., so only the
    // first one separates key from value.
    f.write(("# written by ibus-daemon\nIBUS_ADDRESS=" + BusEnvironment::address + "\nIBUS_DAEMON_PID=1\n")
                .c_str());
    // Closing flushes QFile's buffer; the lookup on the next line opens the file by path and needs
    // the text on disk.
    f.close();
    EXPECT_EQ(QX_IBusAddress().toStdString(), BusEnvironment::address);
    FakeIBus ibus;
    TIBusInputMethods methods;
    EXPECT_EQ(methods.List().size(), 3u);
    if (keepDisplay.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", keepDisplay.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    QDir(QString::fromStdString(config)).removeRecursively();
}

TEST_F(ImeServices, NeitherServiceRunningNamesBoth) {
    ::unsetenv("IBUS_ADDRESS");
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string keepDisplay = oldDisplay ? oldDisplay : "";
    ::unsetenv("DISPLAY");
    // No fake exists in this test, and neither IBUS_ADDRESS nor DISPLAY is set, so the IBus half
    // is expected to fail at finding an address, before any call.
    TDesktopInputMethods desktop;
    EXPECT_TRUE(desktop.List().empty());
    EXPECT_EQ(desktop.Service(), "");
    EXPECT_THAT(desktop.LastError(), HasSubstr("Fcitx 5 ("));
    EXPECT_THAT(desktop.LastError(), HasSubstr("org.fcitx.Fcitx5"));
    EXPECT_THAT(desktop.LastError(), HasSubstr("IBus (IBus: no bus address"));
    EXPECT_FALSE(desktop.Activate("pinyin"));
    TQXIme ime(desktop);
    EXPECT_TRUE(QX_BuildImeMenu(ime, QX_DefaultImeTable(), "050", 0).items.empty());
    // The menu comes back empty, without a reason of its own; the reason is read from the wrapper,
    // which must report the same text as the client.
    EXPECT_EQ(ime.LastError(), desktop.LastError());
    if (!keepDisplay.empty()) ::setenv("DISPLAY", keepDisplay.c_str(), 1);
}

// With both running, Fcitx 5 is asked first; IBus answers when Fcitx has nothing enabled.
TEST_F(ImeServices, FcitxFirstThenIBus) {
    FakeIBus ibus;
    {
        // Leaving this block destroys the Fcitx fake, which gives up its bus name, so the second
        // client below finds IBus alone. Both fakes list three methods, so it is Service() that
        // tells which one answered.
        FakeFcitx fcitx;
        TDesktopInputMethods desktop;
        EXPECT_EQ(desktop.List().size(), 3u);
        EXPECT_EQ(desktop.Service(), "Fcitx 5");
    }
    TDesktopInputMethods desktop;
    EXPECT_EQ(desktop.List().size(), 3u);
    EXPECT_EQ(desktop.Service(), "IBus");
}

}  // namespace
}  // namespace qx
