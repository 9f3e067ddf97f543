// The program as a user drives it: started as its own process in a fresh program folder,
// worked only with key presses and mouse clicks (xdotool) at the places its layout dump
// ("--layout-dump") gives, and checked through the files it leaves.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "support/ProgramProcess.h"
#include "support/TempFolder.h"


namespace tarq_e2e {

namespace fs = std::filesystem;


using tarq_test::ProgramBinDir;

// One reading of the layout dump.
struct Layout {
    struct Item {
        QString Kind;      // window, tab, element, pane, view, message, control, row
        QStringList Words; // the words before " | "
        QString Text;      // what follows " | "
        QRect Box;         // for the kinds with a place
    };
    long long Tick = -1;
    std::vector<Item> Items;

    static std::optional<Layout> Parse(const std::string& text)
    {
        Layout layout;
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            const QString line = QString::fromUtf8(raw.c_str());
            const qsizetype bar = line.indexOf(QStringLiteral(" | "));
            Item item;
            item.Words = (bar < 0 ? line : line.left(bar)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            item.Text = bar < 0 ? QString() : line.mid(bar + 3);
            if (item.Words.isEmpty())
                continue;
            item.Kind = item.Words.takeFirst();
            if (item.Kind == QLatin1String("tick")) {
                layout.Tick = item.Words.value(0).toLongLong();
                continue;
            }
            // The place: the four numbers after the leading words of each kind.
            const bool indexed = item.Kind == QLatin1String("control") || item.Kind == QLatin1String("menuitem");
            const bool placed3 = item.Kind == QLatin1String("window") || item.Kind == QLatin1String("row");
            const int at = indexed ? 2 : (placed3 ? 3 : 1);
            if (item.Kind != QLatin1String("pane") && item.Kind != QLatin1String("message") &&
                item.Words.size() >= at + 4)
                item.Box = QRect(item.Words[at].toInt(), item.Words[at + 1].toInt(), item.Words[at + 2].toInt(),
                                 item.Words[at + 3].toInt());
            layout.Items.push_back(item);
        }
        if (layout.Tick < 0)
            return std::nullopt;
        return layout;
    }

    const Item* Find(const QString& kind, const std::function<bool(const Item&)>& match) const
    {
        for (const Item& item : Items) {
            if (item.Kind == kind && match(item))
                return &item;
        }
        return nullptr;
    }
    const Item* Element(int id) const
    {
        return Find(QStringLiteral("element"), [id](const Item& i) { return i.Words.value(0).toInt() == id; });
    }
    const Item* Tab(const QString& text) const
    {
        return Find(QStringLiteral("tab"), [&](const Item& i) { return i.Text == text; });
    }
    QString Pane(int id) const
    {
        const Item* pane = Find(QStringLiteral("pane"), [id](const Item& i) { return i.Words.value(0).toInt() == id; });
        return pane ? pane->Text : QString();
    }
    // The top-level window of that object name (or class); its index names its controls.
    const Item* Window(const QString& name) const
    {
        return Find(QStringLiteral("window"),
                    [&](const Item& i) { return i.Words.value(1) == name || i.Words.value(2) == name; });
    }
    std::vector<const Item*> All(const QString& kind) const
    {
        std::vector<const Item*> all;
        for (const Item& item : Items) {
            if (item.Kind == kind)
                all.push_back(&item);
        }
        return all;
    }
    // The pane's number after its label ("撞击总数: 123"); -1 when it shows none.
    long long PaneNumber(int id) const
    {
        const QString text = Pane(id);
        bool ok = false;
        const long long n = text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1).toLongLong(&ok);
        return ok ? n : -1;
    }
    const Item* Control(const Item* window, const QString& name) const
    {
        if (window == nullptr)
            return nullptr;
        const QString index = window->Words.value(0);
        return Find(QStringLiteral("control"),
                    [&](const Item& i) { return i.Words.value(0) == index && i.Words.value(1) == name; });
    }
    const Item* Button(const Item* window, const QString& text) const
    {
        if (window == nullptr)
            return nullptr;
        const QString index = window->Words.value(0);
        return Find(QStringLiteral("control"),
                    [&](const Item& i) { return i.Words.value(0) == index && QString(i.Text).remove(QLatin1Char('&')) == text; });
    }
    std::vector<QString> Views() const
    {
        std::vector<QString> views;
        for (const Item& item : Items) {
            if (item.Kind == QLatin1String("view"))
                views.push_back(item.Words.value(0));
        }
        std::sort(views.begin(), views.end());
        return views;
    }
};

inline bool Enabled(const Layout::Item* item)
{
    // element: id x y w h enabled; control: window name x y w h enabled checked; menuitem:
    // window id x y w h enabled checked
    if (item == nullptr)
        return false;
    const bool indexed = item->Kind == QLatin1String("control") || item->Kind == QLatin1String("menuitem");
    return item->Words.value(indexed ? 6 : 5) == QLatin1String("1");
}

inline bool Checked(const Layout::Item* item)
{
    return item != nullptr && item->Words.value(7) == QLatin1String("1");
}

// Notices a user just acknowledges whenever they come: the end of a replay.
inline const char* const kNotices[] = {"回放完成."};

// The running program, its dump, and real input through xdotool.
class UserSession {
public:
    // A program that writes no dump for this long has stopped answering.
    static constexpr int kAnswerMs = 20000;
    // The longest wait for anything the program shows (a window, a control, a ribbon element,
    // a count in a pane) while it answers: a busy machine delays each of them, and only a
    // lost input or a fault runs this out.
    static constexpr int kWaitMs = 120000;

    // The built program in a fresh program folder, or the program of an installed folder
    // whose own folder is its program folder.
    explicit UserSession(const fs::path& installed = fs::path()) : m_installed(installed)
    {
        if (m_installed.empty())
            fs::copy_file(ProgramBinDir() / "libTARQ.resources.so", Home() / "libTARQ.resources.so");
        // Two simulated USB 3.0 cards, 1000 hits and 5 waveforms a second each.
        std::ofstream(Home() / "Config.Ini") << "[Default]\nUsb30Simulation=2,1000,5\n";
    }
    ~UserSession()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    const fs::path& Home() const { return m_installed.empty() ? m_home.Path() : m_installed; }
    fs::path DumpPath() const { return Home() / "layout.txt"; }

    void Start(const std::string& language)
    {
        m_language = language;
        fs::remove(DumpPath());
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (m_installed.empty())
            env.insert("TARQ_HOME", QString::fromStdString(Home().string()));
        else
            env.remove("TARQ_HOME");
        env.remove("TARQ_BIN_DIR");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((Home() / "config").string()));
        env.remove("TARQ_ANSWER_MESSAGES");
        env.remove("XDG_CURRENT_DESKTOP");
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const auto& [name, value] : m_environment)
            env.insert(name, value);
        // The sanitizer run keeps the GL driver loaded in the program until it exits, so that
        // the leak check still sees the memory its globals hold.
        if (const QString preload = env.value("TARQ_E2E_PRELOAD"); !preload.isEmpty())
            env.insert("LD_PRELOAD", preload);
        m_process->setProcessEnvironment(env);
        if (m_fileSizeLimit > 0) {
            // As a disk that fills: every write the program makes past the limit fails.
            const rlim_t limit = m_fileSizeLimit;
            m_process->setChildProcessModifier([limit] {
                rlimit held{};
                ::getrlimit(RLIMIT_FSIZE, &held);
                held.rlim_cur = limit;
                ::setrlimit(RLIMIT_FSIZE, &held);
            });
        }
        m_process->setProgram(QString::fromStdString(((m_installed.empty() ? ProgramBinDir() : m_installed) / "TARQ").string()));
        m_process->setArguments({"--layout-dump", QString::fromStdString(DumpPath().string())});
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->start();
        m_lastTick = -1;
        m_noticeTick = -10;
        m_reportsBefore = CrashReports();
    }

    // The first dump that satisfies done, polled with the program alive, no crash report,
    // no error box and the user-interface thread answering; a failure otherwise, with a
    // screenshot of how it looked. Notices that come on their own are acknowledged.
    Layout WaitFor(const std::string& what, const std::function<bool(const Layout&)>& done, int timeoutMs = kWaitMs)
    {
        std::optional<Layout> layout = TryWaitFor(what, done, timeoutMs);
        if (!layout) {
            Shot("timeout");
            KeepDump("timeout");
            ADD_FAILURE() << "no " << what << " within " << timeoutMs / 1000 << " s";
            return m_last;
        }
        return *layout;
    }
    // The same within timeoutMs; empty when done did not come true in time.
    std::optional<Layout> TryWaitFor(const std::string& what, const std::function<bool(const Layout&)>& done,
                                     int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        Layout last;
        while (!::testing::Test::HasFatalFailure()) {
            if (CrashReported()) {
                ADD_FAILURE() << "a crash report while waiting for " << what;
                break;
            }
            if (m_process->state() == QProcess::NotRunning) {
                ADD_FAILURE() << "the program ended while waiting for " << what << ", exit " << m_process->exitCode();
                break;
            }
            if (std::optional<Layout> layout = Layout::Parse(tarq_test::ReadFile(DumpPath()))) {
                if (layout->Tick != m_lastTick) {
                    m_lastTick = layout->Tick;
                    sinceTick.restart();
                }
                last = *layout;
                // An error box: a warning or a critical message with nothing to choose.
                const Layout::Item* error = last.Find(QStringLiteral("message"), [](const Layout::Item& i) {
                    const int icon = i.Words.value(1).toInt();
                    return (icon == 2 || icon == 3) && i.Words.value(2).toInt() == 1;
                });
                if (error != nullptr) {
                    Shot("error_box");
                    ADD_FAILURE() << "an error box while waiting for " << what << ": " << error->Text.toStdString();
                    break;
                }
                if (done(last)) {
                    m_last = last;
                    return last;
                }
                // A notice is clicked again only when it is still there three dumps (600 ms)
                // after the click: a dump written before the click landed still shows it, and
                // a second click soon after would reach the window under it as a double click.
                for (const char* notice : kNotices) {
                    const Layout::Item* button = MessageButton(last, QString::fromUtf8(notice));
                    if (button != nullptr && last.Tick > m_noticeTick + 3) {
                        Click(button->Box);
                        m_noticeTick = last.Tick;
                        ++m_noticesClicked;
                    }
                }
            }
            // Before its first dump the program is still starting, which a loaded machine or an
            // instrumented build makes slow.
            const int answerMs = m_lastTick < 0 ? kWaitMs : kAnswerMs;
            if (sinceTick.elapsed() > answerMs) {
                Shot("hang");
                SaveStacks();
                ADD_FAILURE() << "the program did not answer for " << answerMs / 1000 << " s while waiting for " << what << " (tick "
                              << m_lastTick << ", now: " << tarq_test::ReadFile(DumpPath()).substr(0, 12) << ")";
                break;
            }
            if (waited.elapsed() > timeoutMs)
                break;
            QThread::msleep(50);
        }
        m_last = last;
        return std::nullopt;
    }

    // How often a notice was acknowledged while waiting (a notice may take two clicks).
    int NoticesClicked() const { return m_noticesClicked; }

    // The crash reports in the program folder.
    std::vector<fs::path> CrashReports() const
    {
        std::vector<fs::path> reports;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(Home(), ec)) {
            if (entry.path().extension() == ".dmp")
                reports.push_back(entry.path());
        }
        return reports;
    }
    // A report this start wrote.
    bool CrashReported() const { return CrashReports().size() > m_reportsBefore.size(); }

    static void Xdo(const QStringList& args)
    {
        EXPECT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
    }
    // One call: the server takes the move before the click. ("--sync" waits for a move that
    // never comes when the pointer is there already.)
    static void Click(const QPoint& at)
    {
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    static void Click(const QRect& box) { Click(box.center()); }
    static void Type(const QString& text) { Xdo({"type", "--delay", "5", text}); }
    static void Key(const QString& key) { Xdo({"key", key}); }

    // The button of the message box that says text (a part of it), or null.
    static const Layout::Item* MessageButton(const Layout& layout, const QString& text)
    {
        const Layout::Item* message =
            layout.Find(QStringLiteral("message"), [&](const Layout::Item& i) { return i.Text.contains(text); });
        if (message == nullptr)
            return nullptr;
        const QString index = message->Words.value(0);
        return layout.Find(QStringLiteral("control"), [&](const Layout::Item& i) {
            return i.Words.value(0) == index && i.Words.value(1) == QLatin1String("-");
        });
    }

    // A ribbon element, brought out of its collapsed panel first when needed; then clicked.
    void ClickElement(int id)
    {
        const Layout now = ShowElement(id);
        ASSERT_TRUE(Enabled(now.Element(id))) << "the ribbon element " << id;
        Click(now.Element(id)->Box);
    }
    // The layout once the element is shown and enabled, out of its collapsed panel.
    Layout ShowElement(int id)
    {
        const std::string what = "the ribbon element " + std::to_string(id);
        const auto shown = [&](const Layout& l) {
            return Enabled(l.Element(id)) || l.Find(QStringLiteral("collapsed"), [&](const Layout::Item& i) {
                return i.Words.value(0).split(QLatin1Char(',')).contains(QString::number(id));
            });
        };
        Layout now = WaitFor(what, shown);
        if (!Enabled(now.Element(id))) {
            const Layout::Item* panel = now.Find(QStringLiteral("collapsed"), [&](const Layout::Item& i) {
                return i.Words.value(0).split(QLatin1Char(',')).contains(QString::number(id));
            });
            EXPECT_NE(panel, nullptr) << what;
            if (panel == nullptr)
                return now;
            Click(panel->Box);
            now = WaitFor(what, [&](const Layout& l) { return Enabled(l.Element(id)); });
        }
        return now;
    }
    void ClickTab(const QString& text)
    {
        const Layout now = WaitFor("the ribbon tab " + text.toStdString(), [&](const Layout& l) { return l.Tab(text); });
        ASSERT_NE(now.Tab(text), nullptr);
        Click(now.Tab(text)->Box);
    }
    // A ribbon element of a category: the tab first, then the element.
    void Command(const QString& tab, int id)
    {
        ClickTab(tab);
        ClickElement(id);
    }
    Layout WaitForWindow(const QString& window)
    {
        return WaitFor("the window " + window.toStdString(), [&](const Layout& l) { return l.Window(window); });
    }
    void WaitForNoWindow(const QString& window)
    {
        WaitFor("the window " + window.toStdString() + " to close", [&](const Layout& l) { return !l.Window(window); });
    }
    // A control of a dialog: a button is clicked in its middle, a check box on its box, an
    // edit gets its text replaced.
    // A control that is enabled and stays where it is over two dumps: a dialog that grows
    // lays its controls out again after they were enabled.
    Layout WaitForSteadyControl(const QString& window, const QString& name)
    {
        QRect before;
        return WaitFor("the control " + name.toStdString(), [&](const Layout& l) {
            const Layout::Item* control = l.Control(l.Window(window), name);
            const QRect box = Enabled(control) ? control->Box : QRect();
            const bool steady = !box.isNull() && box == before;
            before = box;
            return steady;
        });
    }
    void ClickControl(const QString& window, const QString& name)
    {
        const Layout now = WaitForSteadyControl(window, name);
        const Layout::Item* control = now.Control(now.Window(window), name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        Click(control->Box);
    }
    // A button that starts something, pressed again when the press found it moved away
    // (its dialog laid out again late) and nothing started.
    void Press(const QString& window, const QString& name, const std::string& what,
               const std::function<bool(const Layout&)>& started)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickControl(window, name);
            if (TryWaitFor(what, started, 3000))
                return;
        }
        WaitFor(what, started);
    }
    void Tick(const QString& window, const QString& name)
    {
        const Layout now = WaitForSteadyControl(window, name);
        const Layout::Item* box = now.Control(now.Window(window), name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        if (!Checked(box))
            Click(QPoint(box->Box.x() + 8, box->Box.center().y()));
        WaitFor("the check box " + name.toStdString() + " ticked",
                [&](const Layout& l) { return Checked(l.Control(l.Window(window), name)); });
    }
    void Fill(const QString& window, const QString& name, const QString& text)
    {
        const auto filled = [&](const Layout& l) {
            const Layout::Item* edit = l.Control(l.Window(window), name);
            return edit != nullptr && edit->Text == text;
        };
        // On a busy machine a dialog still settling may take the keys before its edit holds
        // the focus, or write its own text over them (a file dialog names the file it found
        // for a typed path): the text is typed again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickControl(window, name);
            Key("ctrl+a");
            Type(text);
            if (TryWaitFor("the text " + text.toStdString(), filled, 3000))
                return;
        }
        WaitFor("the text " + text.toStdString(), filled);
    }
    // Types into the open file dialog: each entry but the last is a folder to go into; the
    // last names the files, and the dialog closes with them.
    void ChooseFiles(const QStringList& entries)
    {
        const QString dialog = QStringLiteral("QFileDialog");
        // The dialog reads its folder before it shows.
        TryWaitFor("the file dialog", [&](const Layout& l) {
            return Enabled(l.Control(l.Window(dialog), QStringLiteral("fileNameEdit")));
        }, kWaitMs);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Fill(dialog, QStringLiteral("fileNameEdit"), entries[i]);
            const auto taken = [&](const Layout& l) {
                if (i + 1 == entries.size())
                    return l.Window(dialog) == nullptr;
                const Layout::Item* edit = l.Control(l.Window(dialog), QStringLiteral("fileNameEdit"));
                return edit != nullptr && edit->Text.isEmpty();
            };
            // The name's completion list, filled late on a busy machine, may take the first
            // Return for itself, and leave the name changed or cleared: it is typed again.
            for (int attempt = 0; attempt < 3; ++attempt) {
                const Layout::Item* edit = m_last.Control(m_last.Window(dialog), QStringLiteral("fileNameEdit"));
                if (attempt > 0 && edit != nullptr && edit->Text != entries[i])
                    Fill(dialog, QStringLiteral("fileNameEdit"), entries[i]);
                Key("Return");
                if (TryWaitFor("the entry " + entries[i].toStdString(), taken, 3000))
                    break;
            }
            WaitFor("the entry " + entries[i].toStdString() + " taken", taken);
        }
    }
    // The first dump that satisfies done within ms; a warning box does not end the wait.
    std::optional<Layout> Poll(const std::function<bool(const Layout&)>& done, int ms = kWaitMs) const
    {
        for (int i = 0; i < ms / 50; ++i) {
            if (std::optional<Layout> layout = Layout::Parse(tarq_test::ReadFile(DumpPath())); layout && done(*layout))
                return layout;
            QThread::msleep(50);
        }
        return std::nullopt;
    }
    // Waits for a message box saying text (a part of it), then presses its button.
    void Acknowledge(const QString& text)
    {
        PressUntilGone("the message " + text.toStdString(),
                       [&](const Layout& l) { return MessageButton(l, text); });
    }
    // Presses the button button() finds once it stays in place for two dumps, and again while
    // its box is still there 3 s later: a box mapped late on a busy machine lets the press
    // reach the window under it.
    void PressUntilGone(const std::string& what, const std::function<const Layout::Item*(const Layout&)>& button)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QRect before;
            // The wait's own press of a notice would take the box away before it is steady.
            m_noticeTick = std::numeric_limits<long long>::max() - 8;
            const Layout now = WaitFor(what, [&](const Layout& l) {
                const Layout::Item* b = button(l);
                const QRect box = b != nullptr ? b->Box : QRect();
                const bool steady = !box.isNull() && box == before;
                before = box;
                return steady;
            });
            m_noticeTick = now.Tick;
            const Layout::Item* pressed = button(now);
            if (pressed == nullptr)
                return;
            Click(pressed->Box);
            if (Poll([&](const Layout& l) { return button(l) == nullptr; }, 3000))
                return;
        }
        ADD_FAILURE() << what << " stayed after three presses";
    }
    // Closes a dialog with the Escape key. Without a window manager nobody hands the keys to
    // the window under the mouse, so it is given the input focus as a window manager would.
    void Escape(const QString& window)
    {
        const Layout now = WaitForWindow(window);
        const Layout::Item* item = now.Window(window);
        ASSERT_NE(item, nullptr);
        Xdo({"mousemove", QString::number(item->Box.x() + 3), QString::number(item->Box.y() + 3)});
        QProcess where;
        where.start("xdotool", {"getmouselocation", "--shell"});
        ASSERT_TRUE(where.waitForFinished(kWaitMs));
        const QString shell = QString::fromUtf8(where.readAllStandardOutput());
        const qsizetype at = shell.indexOf(QStringLiteral("WINDOW="));
        ASSERT_GE(at, 0) << shell.toStdString();
        Xdo({"windowfocus", shell.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed()});
        Key("Escape");
        WaitForNoWindow(window);
    }
    // The class of the view each group tab shows, in tab order.
    std::vector<QString> GroupViews()
    {
        std::vector<QString> views;
        const Layout now = WaitFor("the view groups", [](const Layout& l) { return !l.All("grouptab").empty(); });
        const size_t tabs = now.All("grouptab").size();
        for (size_t i = 0; i < tabs; ++i) {
            const Layout before = WaitFor("the view groups", [](const Layout& l) { return !l.All("grouptab").empty(); });
            Click(before.All("grouptab")[i]->Box);
            // A dump that shows the tab current shows its views.
            const Layout shown = WaitFor("the view of group " + std::to_string(i), [&](const Layout& l) {
                const std::vector<const Layout::Item*> tabs = l.All("grouptab");
                return l.Tick > before.Tick && i < tabs.size() && tabs[i]->Words.value(5) == QLatin1String("1") &&
                       l.All("view").size() >= 2;
            });
            views.push_back(shown.All("view").back()->Words.value(0));
        }
        return views;
    }

    // The view of group tab index (of that class), clicked into selection.
    void SelectGroupView(size_t index, const QString& className)
    {
        const Layout before = WaitFor("the view groups", [index](const Layout& l) { return l.All("grouptab").size() > index; });
        ASSERT_GT(before.All("grouptab").size(), index);
        Click(before.All("grouptab")[index]->Box);
        const auto shown = [&](const Layout& l) {
            return l.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == className; });
        };
        const Layout now = WaitFor("the " + className.toStdString(), [&](const Layout& l) { return shown(l) != nullptr; });
        ASSERT_NE(shown(now), nullptr);
        Click(shown(now)->Box);
    }
    // The popup of a collapsed panel that holds element id stays open after a click on the
    // element; a click on the tab of its category closes it.
    void ClosePanelPopup(int id, const QString& tab)
    {
        const auto inCollapsed = [id](const Layout& l) {
            return l.Find(QStringLiteral("collapsed"), [id](const Layout::Item& i) {
                return i.Words.value(0).split(QLatin1Char(',')).contains(QString::number(id));
            }) != nullptr;
        };
        const Layout now = WaitFor("the ribbon", [](const Layout&) { return true; });
        if (!inCollapsed(now) || now.Element(id) == nullptr)
            return;
        ClickTab(tab);
        WaitFor("the popup of " + std::to_string(id) + " to close", [id](const Layout& l) { return l.Element(id) == nullptr; });
    }
    // A ribbon combo box opened by a click on its box, its next item chosen with the keys.
    void ChooseNextItem(int id)
    {
        const Layout now = ShowElement(id);
        ASSERT_TRUE(Enabled(now.Element(id))) << "the combo box " << id;
        const QRect box = now.Element(id)->Box;
        Click(QPoint(box.right() - 12, box.center().y()));
        const QString list = QStringLiteral("QComboBoxPrivateContainer");
        WaitForWindow(list);
        Key("Down");
        Key("Return");
        WaitForNoWindow(list);
    }

    // Where every thread of a program that stopped answering stands, beside the screenshots.
    void SaveStacks()
    {
        const char* dir = std::getenv("TARQ_ARTIFACT_DIR");
        if (dir == nullptr || QStandardPaths::findExecutable("gdb").isEmpty())
            return;
        QProcess gdb;
        gdb.setStandardOutputFile(QString::fromStdString((fs::path(dir) / ("e2e_" + m_language + "_stacks.txt")).string()));
        gdb.start("gdb", {"-batch", "-p", QString::number(m_process->processId()), "-ex", "thread apply all bt"});
        gdb.waitForFinished(30000);
    }

    // The file it was saved in, for a test that reads the picture.
    std::string Shot(const std::string& step)
    {
        const std::string file = ArtifactPath(step + ".png", ++m_shots);
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", QString::fromStdString(file)}), 0);
        return file;
    }
    // The layout dump beside the last screenshot, for a failure that the picture alone does
    // not explain.
    void KeepDump(const std::string& step)
    {
        std::ofstream(ArtifactPath(step + ".txt", m_shots), std::ios::binary) << tarq_test::ReadFile(DumpPath());
    }
    // Named after the test, so the e2e programs running side by side keep their own files.
    std::string ArtifactPath(const std::string& step, int number) const
    {
        const char* dir = std::getenv("TARQ_ARTIFACT_DIR");
        const fs::path folder = dir != nullptr ? fs::path(dir) : Home();
        fs::create_directories(folder);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        char name[160];
        std::snprintf(name, sizeof(name), "e2e_%s_%s_%02d_", test != nullptr ? test->name() : "session",
                      m_language.c_str(), number);
        return (folder / (name + step)).string();
    }

    // The program closes as when its window is closed (it saves its settings then).
    void Close()
    {
        m_process->terminate();
        WaitForEnd();
    }
    // The program ends by itself, cleanly.
    void WaitForEnd(int endMs = kWaitMs)
    {
        if (!m_process->waitForFinished(endMs)) {
            Shot("not_ended");
            SaveStacks();
            FAIL() << "the program did not end within " << endMs / 1000 << " s; its windows:\n"
                   << tarq_test::ReadFile(DumpPath());
        }
        EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process->exitCode(), 0);
        EXPECT_FALSE(CrashReported());
    }
    qint64 ProcessId() const { return m_process ? m_process->processId() : 0; }
    // The program ended by a signal sent from outside (a kill), with no report to write.
    bool WaitForKilled() { return m_process->waitForFinished(kWaitMs) && m_process->exitStatus() == QProcess::CrashExit; }
    // The program ended by a signal, having written a crash report.
    bool WaitForCrash()
    {
        if (!m_process->waitForFinished(60000))
            return false;
        return m_process->exitStatus() == QProcess::CrashExit && CrashReported();
    }

    // Prepares through the sample settings sheet (the cards looked for, the sheet accepted,
    // the preamplifier supply confirmed), then acquires until the hit-count pane shows hits
    // of the new recording (StartCount: the count shown then).
    void PrepareAndStart(const QString& sampleCategory, long long hits)
    {
        Prepare(sampleCategory);
        if (::testing::Test::HasFatalFailure())
            return;
        StartRecording(hits);
    }
    // Sample with the cards as prepared: acquires until the hit-count pane shows hits of the
    // new recording (StartCount: the count shown then).
    void StartRecording(long long hits)
    {
        ClickElement(32780);
        WaitForWindow("dlg332");
        ClickControl("dlg332", "c1");
        // The pane shows an earlier recording's count until its timer sees a new saved count:
        // a count of this recording is one that differs from what the pane showed when the
        // run was first seen going.
        std::optional<long long> shownAtStart;
        const Layout counted = WaitFor("hits of the new recording", [&](const Layout& l) {
            const long long shown = l.PaneNumber(521);
            if (!shownAtStart) {
                if (Enabled(l.Element(32781)))
                    shownAtStart = shown;
                return false;
            }
            return shown != *shownAtStart && shown >= hits;
        });
        m_startCount = counted.PaneNumber(521);
        Shot("acquiring");
    }
    // Prepares through the sample settings sheet: the cards looked for, what edit types into
    // the sheet, the sheet accepted, the preamplifier supply confirmed.
    void Prepare(const QString& sampleCategory, const std::function<void(const QString& sheet)>& edit = {})
    {
        const QString sheet = QStringLiteral("CKEMSystemSetDlg_Usb30_16Bit");
        Command(sampleCategory, 32779);
        WaitForWindow(sheet);
        ClickControl(sheet, "c9");
        WaitFor("the simulated cards", [](const Layout& l) { return l.Pane(642).contains(" 2 / "); });
        if (edit)
            edit(sheet);
        Shot("settings_sheet");
        ClickControl(sheet, "c1");
        const auto supply = [](const Layout::Item& i) { return i.Words.value(2) == "2"; };
        Layout now = WaitFor("the supply question", [&](const Layout& l) { return l.Find("message", supply); });
        const Layout::Item* question = now.Find("message", supply);
        ASSERT_NE(question, nullptr);
        const Layout::Item* yes = now.Button(
            now.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == question->Words.value(0); }),
            QString::fromUtf8(m_language == "zh" ? "是(Y)" : "Yes"));
        ASSERT_NE(yes, nullptr);
        Click(yes->Box);
        WaitForNoWindow(sheet);
    }
    long long StartCount() const { return m_startCount; }
    void Stop()
    {
        ClickElement(32781);
        WaitFor("the stop", [](const Layout& l) { return Enabled(l.Element(32780)) && !Enabled(l.Element(32781)); });
    }
    // The hit file of the one recording in the program folder's data folder.
    fs::path OnlyRecording() const
    {
        std::vector<fs::path> recordings;
        for (const auto& entry : fs::directory_iterator(Home() / "Data"))
            if (entry.path().extension() == ".pra")
                recordings.push_back(entry.path());
        EXPECT_EQ(recordings.size(), 1u);
        return recordings.empty() ? fs::path() : recordings[0];
    }

    // The file size limit ("ulimit -f") the next Start gives the program; 0 for none.
    void LimitFileSize(long long bytes) { m_fileSizeLimit = bytes; }
    // An environment variable the next Start gives the program.
    void SetEnvironment(const QString& name, const QString& value) { m_environment.emplace_back(name, value); }

private:
    long long m_fileSizeLimit = 0;
    std::vector<std::pair<QString, QString>> m_environment;
    std::string m_language;
    fs::path m_installed;
    tarq_test::TempFolder m_home{"tarq_e2e"};
    std::unique_ptr<QProcess> m_process;
    long long m_lastTick = -1;
    int m_noticesClicked = 0;
    std::vector<fs::path> m_reportsBefore;
    long long m_noticeTick = -10;
    Layout m_last;
    long long m_startCount = -1;
    int m_shots = 0;
};

// The program's visible top-level X windows and their sizes.
inline std::vector<std::pair<unsigned long, QSize>> WindowsOf(qint64 pid)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(10000);
    std::vector<std::pair<unsigned long, QSize>> windows;
    for (const QString& line : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QProcess geometry;
        geometry.start("xdotool", {"getwindowgeometry", "--shell", line.trimmed()});
        geometry.waitForFinished(10000);
        const QString text = QString::fromUtf8(geometry.readAllStandardOutput());
        const auto value = [&](const char* key) {
            const qsizetype at = text.indexOf(QLatin1String(key));
            return at < 0 ? 0 : text.mid(at + qsizetype(std::strlen(key))).section('\n', 0, 0).toInt();
        };
        windows.emplace_back(line.trimmed().toULong(), QSize(value("WIDTH="), value("HEIGHT=")));
    }
    return windows;
}

// The program's largest visible top-level window: its main window.
inline unsigned long MainWindowOf(qint64 pid)
{
    unsigned long best = 0;
    long long bestArea = -1;
    for (const auto& [window, size] : WindowsOf(pid)) {
        const long long area = static_cast<long long>(size.width()) * size.height();
        if (area > bestArea) {
            bestArea = area;
            best = window;
        }
    }
    return best;
}

// The hits of a recording as the recording store reads them back; bad counts the records
// whose channel is out of 1..128.
// The hit files in a folder, in name order.
inline std::vector<fs::path> HitFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".pra")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The newest recording's hit file in the program folder's data folder, once it is closed.
inline fs::path NewestRecording(UserSession& user)
{
    const std::vector<fs::path> files = HitFiles(user.Home() / "Data");
    EXPECT_FALSE(files.empty());
    if (files.empty())
        return fs::path();
    const fs::path newest = files.back();
    user.WaitFor("the recording closed", [&](const Layout&) { return fs::file_size(newest) < (uintmax_t{100} << 20); });
    return newest;
}

// Every hit of a closed recording as the recording store reads it back, in order: the hits it
// holds, those that could not be read in unread.
inline uint32_t ReadStoredHits(const fs::path& firstHitFile, const std::function<void(const HitRecord&)>& each,
                               uint32_t& unread)
{
    CKEMDataFileManager store;
    unread = 0;
    if (store.CreateDataFiles(firstHitFile.parent_path().string() + "/", firstHitFile.filename().string(), 1) != 1)
        return 0;
    uint32_t total = 0;
    for (int i = 0; i < store.GetPairCount(); ++i)
        total += store.Pair(i).ParamCount.load();
    // Read by number from the first pair's first hit, which is 0 only until the numbers wrap.
    const uint32_t start = store.GetPairCount() > 0 ? store.Pair(0).ParamStartIndex : 0;
    for (uint32_t done = 0; done < total;) {
        uint32_t count = total - done;
        const HitRecord* hits = store.MapParamView(start + done, count, CKEMDataFileManager::kViewRead);
        if (hits == nullptr || count == 0) {
            unread = total - done;
            break;
        }
        for (uint32_t k = 0; k < count; ++k)
            each(hits[k]);
        store.UnmapView(hits);
        done += count;
    }
    store.CloseAll(1);
    return total;
}

inline uint32_t StoredHits(const fs::path& firstHitFile, uint32_t& bad)
{
    uint32_t unread = 0;
    bad = 0;
    const uint32_t total = ReadStoredHits(
        firstHitFile, [&](const HitRecord& hit) { bad += hit.channel < 1 || hit.channel > 128 ? 1 : 0; }, unread);
    bad += unread;
    return total;
}

// The waveforms of a closed recording as the recording store counts them.
inline uint32_t StoredWaves(const fs::path& firstHitFile)
{
    CKEMDataFileManager store;
    if (store.CreateDataFiles(firstHitFile.parent_path().string() + "/", firstHitFile.filename().string(), 1) != 1)
        return 0;
    uint32_t total = 0;
    for (int i = 0; i < store.GetPairCount(); ++i)
        total += store.Pair(i).WaveCount.load();
    store.CloseAll(1);
    return total;
}

struct StoredTag {
    long long ParamNo = -1;
    long long WaveNo = -1;
};

// The tags the header of a recording file holds, read as text (of code page 936 on disk).
inline std::vector<StoredTag> HeaderTags(const fs::path& file)
{
    const std::string text = tarq_test::ReadFile(file).substr(0, recording_file::kDataOffset);
    std::vector<StoredTag> tags;
    const std::regex item("<TagItem [^>]*ParamNo=\"([0-9]+)\" WaveNo=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it)
        tags.push_back(StoredTag{std::stoll((*it)[1].str()), std::stoll((*it)[2].str())});
    return tags;
}

// Every file of a folder with its bytes, by name.
inline std::map<std::string, std::string> FolderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = tarq_test::ReadFile(entry.path());
    return files;
}

// The program started once in its fresh folder, which writes the settings file, and ended; the
// file edited, and the program started again on it. Each start waits for the main window.
inline void StartWithSettings(UserSession& user, const std::function<void(std::string& settings)>& edit)
{
    const auto started = [](const Layout& l) { return l.Tab(QString::fromUtf8("硬件与采集")) != nullptr; };
    user.Start("zh");
    user.WaitFor("the main window", started);
    user.Close();
    std::string settings = tarq_test::ReadFile(user.Home() / "default.aec");
    edit(settings);
    if (::testing::Test::HasFatalFailure())
        return;
    std::ofstream(user.Home() / "default.aec", std::ios::binary) << settings;
    user.Start("zh");
    user.WaitFor("the main window", started);
}

// The view groups of a settings file's text replaced by groups (an empty group list is written
// as one element closed in itself); false when the text holds none.
inline bool ReplaceViewGroups(std::string& settings, const std::string& groups)
{
    const size_t at = settings.find("<ViewGroup");
    const size_t end = at == std::string::npos ? at : settings.find('>', at);
    if (end == std::string::npos)
        return false;
    size_t stop = end + 1;
    if (settings[end - 1] != '/') {
        const size_t close = settings.find("</ViewGroup>", at);
        if (close == std::string::npos)
            return false;
        stop = close + std::string_view("</ViewGroup>").size();
    }
    settings.replace(at, stop - at, groups);
    return true;
}

// The first and last number "hits a-b" or "wave n" of a view's dump says; -1 when it shows none.
inline std::pair<long long, long long> Shown(const Layout& l, const QString& viewClass)
{
    const Layout::Item* view =
        l.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == viewClass; });
    if (view == nullptr || view->Text.isEmpty())
        return {-1, -1};
    const QStringList numbers = view->Text.section(QLatin1Char(' '), 1).split(QLatin1Char('-'));
    return {numbers.value(0).toLongLong(), numbers.value(numbers.size() - 1).toLongLong()};
}

// The pairs of the next recordings in a settings file's text: of maxMb MB each, at most count
// of them, cycling or not; false when the text names one of the three not.
inline bool SetPairs(std::string& settings, int maxMb, int count, bool cycle)
{
    for (const auto& [name, value] : {std::pair{"SaveFileMaxSize", maxMb}, std::pair{"SaveFileMaxCount", count},
                                      std::pair{"SaveFileCycle", cycle ? 1 : 0}}) {
        const std::regex attribute(std::string(name) + "=\"[0-9]+\"");
        if (!std::regex_search(settings, attribute))
            return false;
        settings = std::regex_replace(settings, attribute, std::string(name) + "=\"" + std::to_string(value) + "\"");
    }
    return true;
}

// The sampling of channel id (0-based) in a settings file's text set to rate and length.
inline bool SetSampling(std::string& settings, int id, int rate, int length)
{
    const std::string start = "<Channel ChannelId=\"" + std::to_string(id) + "\" ";
    const size_t at = settings.find(start);
    if (at == std::string::npos)
        return false;
    const size_t end = settings.find("/>", at);
    for (const auto& [name, value] : {std::pair{"SampleFreq", rate}, std::pair{"SampleLength", length}}) {
        const std::string attribute = std::string(" ") + name + "=\"";
        const size_t from = settings.find(attribute, at);
        if (from == std::string::npos || from > end)
            return false;
        const size_t v = from + attribute.size();
        settings.replace(v, settings.find('"', v) - v, std::to_string(value));
    }
    return true;
}

// Answers the question of a box whose text holds part with the first of answers it offers.
inline void Answer(UserSession& user, const QString& part, const QStringList& answers)
{
    const auto asking = [&](const Layout::Item& i) { return i.Text.contains(part); };
    user.PressUntilGone("the question " + part.toStdString(), [&](const Layout& l) -> const Layout::Item* {
        const Layout::Item* message = l.Find("message", asking);
        if (message == nullptr)
            return nullptr;
        const Layout::Item* box =
            l.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == message->Words.value(0); });
        const Layout::Item* button = nullptr;
        for (const QString& a : answers)
            if (button == nullptr)
                button = l.Button(box, a);
        return button;
    });
}

inline void AnswerOk(UserSession& user, const QString& part)
{
    Answer(user, part, {QString::fromUtf8("确定"), QStringLiteral("OK")});
}

// Chooses the recording on the USB 3.0 replay sheet, with the recomputation ticked or not and
// at speed records a second when one is given, and runs it.
inline void ReplayRecording(UserSession& user, const fs::path& hitFile, bool recompute, int speed = 0)
{
    const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USBT5120");
    user.Command(QString::fromUtf8("数据回放"), 32788);
    user.ChooseFiles({QString::fromStdString(hitFile.string())});
    user.WaitForWindow(sheet);
    if (speed > 0)
        user.Fill(sheet, "c1012", QString::number(speed));
    const Layout now = user.WaitForSteadyControl(sheet, "c1018");
    const Layout::Item* box = now.Control(now.Window(sheet), "c1018");
    ASSERT_NE(box, nullptr);
    if (Checked(box) != recompute)
        UserSession::Click(QPoint(box->Box.x() + 8, box->Box.center().y()));
    user.WaitFor("the recomputation set",
                 [&](const Layout& l) { return Checked(l.Control(l.Window(sheet), "c1018")) == recompute; });
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.ClickElement(32789);
}

// Waits up to ms for the message that the replay is done, takes a shot named step and
// acknowledges the message.
inline void AcknowledgeReplayEnd(UserSession& user, const std::string& step, int ms = 120000)
{
    const QString finished = QString::fromUtf8("回放完成.");
    const auto shown = [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; };
    const auto end = user.TryWaitFor("the end of the replay (" + step + ")", shown, ms);
    if (!end) {
        user.Shot(step + "_no_end");
        user.KeepDump(step + "_no_end");
    }
    ASSERT_TRUE(end.has_value()) << step;
    user.Shot(step);
    user.Acknowledge(finished);
}

// Tags the present moment with remark through the tag dialog of the ribbon's tag panel.
inline void AddTag(UserSession& user, const QString& remark)
{
    user.ClickElement(32816);
    user.ClickControl("dlg327", "c1292");
    UserSession::Type(remark);
    user.ClickControl("dlg327", "c1");
    user.WaitForNoWindow("dlg327");
}

// Double-clicks tag number row (from 0) of the tag view, at its place in the list.
inline void DoubleClickTag(UserSession& user, int row)
{
    const auto item = [row](const Layout& l) -> const Layout::Item* {
        const Layout::Item* window = l.Window("dlg218");
        return window == nullptr ? nullptr : l.Find("row", [&](const Layout::Item& i) {
            return i.Words.value(0) == window->Words.value(0) && i.Words.value(2).toInt() == row;
        });
    };
    const Layout listed = user.WaitFor("tag " + std::to_string(row + 1) + " listed",
                                       [&](const Layout& l) { return item(l) != nullptr; });
    const QRect box = item(listed)->Box;
    UserSession::Xdo({"mousemove", QString::number(box.x() + 20), QString::number(box.center().y()), "click",
                      "--repeat", "2", "--delay", "40", "1"});
}

inline void DoubleClickFirstTag(UserSession& user)
{
    DoubleClickTag(user, 0);
}

// The hits of a closed recording that arrived by the first sample of its waveform numbered
// wave, as a reader of its files counts them; -1 when the waveform cannot be read.
inline long long HitsByWaveform(const fs::path& firstHitFile, uint32_t wave)
{
    CKEMDataFileManager store;
    if (store.CreateDataFiles(firstHitFile.parent_path().string() + "/", firstHitFile.filename().string(), 1) != 1)
        return -1;
    uint32_t bytes = 0;
    const void* view = store.MapWaveView(wave, bytes, CKEMDataFileManager::kViewRead);
    if (view == nullptr) {
        store.CloseAll(1);
        return -1;
    }
    const uint64_t timeNs = static_cast<const WaveRecord*>(view)->timeNs;
    store.UnmapView(view);
    uint32_t total = 0;
    for (int i = 0; i < store.GetPairCount(); ++i)
        total += store.Pair(i).ParamCount.load();
    const uint32_t start = store.GetPairCount() > 0 ? store.Pair(0).ParamStartIndex : 0;
    long long hits = 0;
    for (uint32_t done = 0; done < total;) {
        uint32_t count = total - done;
        const HitRecord* h = store.MapParamView(start + done, count, CKEMDataFileManager::kViewRead);
        if (h == nullptr || count == 0)
            break;
        for (uint32_t k = 0; k < count; ++k)
            hits += h[k].arrivalNs <= timeNs ? 1 : 0;
        store.UnmapView(h);
        done += count;
    }
    store.CloseAll(1);
    return hits;
}

inline size_t CountLines(const fs::path& file)
{
    std::ifstream in(file);
    size_t lines = 0;
    std::string line;
    while (std::getline(in, line))
        lines += line.empty() ? 0 : 1;
    return lines;
}

inline QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// In the open merge dialog: the file added and merged, the completion acknowledged.
inline void MergeWithoutReplay(UserSession& user, const fs::path& file)
{
    const QString merged = QString::fromUtf8("文件合并完毕");
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(file)});
    user.Press("dlg628", "c1069", "the merge of " + file.filename().string(),
               [&](const Layout& l) { return UserSession::MessageButton(l, merged) != nullptr; });
    user.Acknowledge(merged);
}

} // namespace tarq_e2e
