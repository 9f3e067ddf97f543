// Numbers a user types or pastes at or above 2^31, and across the 32-bit wrap, in a recording
// whose waveforms are numbered from 400 below the wrap: the go-to dialog takes them, the
// waveform and all-channel views find the waveform, and the texts print them unsigned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "KEMCommon/EventCodes.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveletDlg.h"
#include "WaveView/KEMWaveletView.h"
#include "support/EditInput.h"

using wave_test::WaitFor;
using wave_test::WaveSession;

namespace {

// 600 waveforms, the first numbered 2^32 - 400: waveform k (k from 0) has the number
// 4294966896 + k, wrapping to 0 at k = 400, and lies on channel 1 + 4 x (k mod 2).
constexpr uint32_t kFirstWave = 0xFFFFFFFFu - 399;
constexpr uint32_t kWaves = 600;

tarq_test::RecordingBuilder::Shape WrapShape()
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(kWaves, 2);
    shape.FirstWave = kFirstWave;
    return shape;
}

// Answers the go-to dialog as a user does: the text typed key by key, or pasted with Ctrl+V
// over the selected text. The prompt the dialog showed is kept.
struct GoToAnswer {
    std::string text;
    bool paste = false;
    QString* prompt = nullptr;

    int operator()(QDialog& dialog) const
    {
        auto* edit = dialog.findChild<QLineEdit*>(ui::controlName(CParamViewGoToDlg::kEditId));
        if (prompt != nullptr)
            *prompt = ui::controlText(dialog.findChild<QLabel*>(ui::controlName(CParamViewGoToDlg::kLabelId)));
        if (paste)
            tarq_test::PasteOver(edit, QString::fromStdString(text));
        else
            tarq_test::TypeOver(edit, QString::fromStdString(text));
        dialog.accept();
        return dialog.result() == QDialog::Accepted ? ui::IdOk : ui::IdCancel;
    }
};

// A stopped recording of hits of which before lie below the wrap, shown in a hit list with
// the default columns; the go-to dialog answered by the host.
std::unique_ptr<WaveSession> HitsBeforeTheWrap(uint32_t hits, uint32_t before)
{
    tarq_test::RecordingBuilder::Shape shape = WrapShape();
    shape.Hits = hits;
    shape.FirstHit = uint32_t(0 - before);
    auto session = std::make_unique<WaveSession>(shape);
    ParamViewConfig columns;
    columns.SetDefaults();
    session->SetColumnConfig(columns);
    session->SetDriver(true, 0, shape.FirstHit + shape.Hits);
    return session;
}
struct HitListAcrossTheWrap {
    HitListAcrossTheWrap(uint32_t hits, uint32_t before) : session(HitsBeforeTheWrap(hits, before)), view(*session)
    {
        view.resize(800, 400);
    }
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    std::unique_ptr<WaveSession> session;
    CKEMParamView view;
};

bool Settled(const CKEMWaveView& view, uint32_t number)
{
    return view.Requested() == CKEMWaveView::kNoRequest && view.LastShown() == number;
}

} // namespace

// The dialog takes every 32-bit number, typed or pasted, and refuses the first one past them
// with the range it takes.
TEST(WrappedNumbers, TheGoToDialogTakesEvery32BitNumberTypedOrPasted)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMWaveView::SetGoToPrompt({});
    struct Case {
        const char* text;
        bool paste;
        bool taken;
        uint32_t value;
    };
    const Case cases[] = {
        {"2147483647", false, true, 2147483647u}, {"2147483648", false, true, 2147483648u},
        {"2147483648", true, true, 2147483648u},  {"4294967295", true, true, 4294967295u},
        {"0", false, true, 0u},                   {"4294967296", false, false, 0u},
        {"4294967296", true, false, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.paste ? " pasted" : " typed"));
        host.answerDialog(GoToAnswer{c.text, c.paste});
        if (!c.taken)
            host.answerMessage(ui::IdOk);
        uint32_t value = 7;
        // A refused text keeps the dialog open: the scripted answer then cancels it.
        EXPECT_EQ(CKEMWaveView::AskNumber("n", value), c.taken);
        if (c.taken) {
            EXPECT_EQ(value, c.value);
        } else {
            ASSERT_FALSE(host.questions().empty());
            EXPECT_EQ(host.questions().back().text, ui::integerRangeMessage(0, 4294967295LL));
        }
    }
}

// The waveform view goes to a number typed above 2^31 before the wrap, to 0 (the last waveform
// before it) and to one after it, and steps over the wrap with the arrow keys. Its prompt
// gives the numbers held, unsigned and across the wrap.
TEST(WrappedNumbers, TheWaveformViewGoesToTypedNumbersAcrossTheWrap)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMWaveView::SetGoToPrompt({});
    WaveSession session(WrapShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, session.Shape().Hits);
    // Before the wrap first: 300 saved, so the saved count is 4294967196.
    session.savedWaves = kFirstWave + 300;
    CKEMWaveView view(session);
    // A strip on each card's channel: every waveform asked for is one drawn.
    const int32_t two = 2;
    ASSERT_EQ(view.SetOptions(&two, 3), 1);
    view.Strip(1).channel = 5;

    QString prompt;
    host.answerDialog(GoToAnswer{"4294967000", false, &prompt});
    view.KeyDown(Qt::Key_G, false);
    EXPECT_EQ(prompt, QString::fromUtf8("参数序号（4294966897 - 4294967196）"));
    view.Poll();
    ASSERT_TRUE(WaitFor([&] { return Settled(view, 4294967000u); }));
    // The hundred waveforms up to number 4294967000: 4294966900 to 4294966999.
    ASSERT_EQ(view.SlotCount(), 100);
    EXPECT_EQ(view.ShownNumber(), 4294967000u);
    EXPECT_EQ(view.SlotHeader(0).index, 4294966900u);
    EXPECT_EQ(view.SlotHeader(99).index, 4294966999u);

    // All 600 saved: the saved count is 200, past the wrap.
    session.savedWaves = kFirstWave + kWaves;
    struct Step {
        const char* how;
        std::function<void()> act;
        uint32_t number; // the view's number afterwards: one past its newest waveform
        uint32_t newest; // that waveform's own number
    };
    const Step steps[] = {
        {"go to 0, pasted",
         [&] { host.answerDialog(GoToAnswer{"0", true, &prompt}); view.KeyDown(Qt::Key_G, false); }, 0u,
         4294967295u},
        {"right over the wrap", [&] { view.KeyDown(Qt::Key_Right, false); }, 1u, 0u},
        {"left back over it", [&] { view.KeyDown(Qt::Key_Left, false); }, 0u, 4294967295u},
        {"left again", [&] { view.KeyDown(Qt::Key_Left, false); }, 4294967295u, 4294967294u},
        {"go to 150", [&] { host.answerDialog(GoToAnswer{"150", false}); view.KeyDown(Qt::Key_G, false); }, 150u,
         149u},
        {"ribbon: go to 2147483648",
         [&] { EXPECT_FALSE(view.NavigateWave(2, 2147483648u).has_value()); }, 150u, 149u},
        {"ribbon: go to 4294967100", [&] { EXPECT_EQ(view.NavigateWave(2, 4294967100u), 4294967100u); },
         4294967100u, 4294967099u},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.how);
        s.act();
        view.Poll();
        ASSERT_TRUE(WaitFor([&] { view.Poll(); return Settled(view, s.number); }));
        // The hundred waveforms up to the number, the oldest first, the wrap between them.
        ASSERT_EQ(view.SlotCount(), 100);
        EXPECT_EQ(view.ShownNumber(), s.number);
        EXPECT_EQ(view.SlotHeader(99).index, s.newest);
        EXPECT_EQ(view.SlotHeader(0).index, uint32_t(s.newest - 99));
    }
    // Held once all 600 are saved: numbers 4294966897 to 200, across the wrap.
    EXPECT_EQ(prompt, QString::fromUtf8("参数序号（4294966897 - 200）"));
}

// The texts with a record number print it unsigned, from 2^31 on and up to 2^32 - 1.
TEST(WrappedNumbers, RecordNumberTextsPrintNumbersUnsigned)
{
    EXPECT_EQ(ui::fmtRes(119, 2147483648u), QString::fromUtf8("第 2147483648 次"));
    EXPECT_EQ(ui::fmtRes(119, 4294967295u), QString::fromUtf8("第 4294967295 次"));
    EXPECT_EQ(ui::fmtRes(113, 3000000000u), QString::fromUtf8("参数序号（1 - 3000000000）"));
}

// A spectrum view handed an event's records on both sides of 2^31, a plot on each channel,
// numbers it by the latest of them: waveform 2147483648 is the newest, one-based number
// 2147483649.
TEST(WrappedNumbers, TheSpectrumViewNumbersAnEventByItsLatestRecord)
{
    WaveSession session(wave_test::WaveShape(4, 1));
    ASSERT_TRUE(session.Ready());
    CKEMWaveFFTView view(session);
    const int32_t two = 2;
    ASSERT_EQ(view.SetOptions(&two, 3), 1);
    view.Plot(1).channel = 5;
    SessionNotification event;
    event.Code = kEventNewWave;
    event.Waves = {wave_test::MakeWave(2147483647u, 1, 256, 2000), wave_test::MakeWave(2147483648u, 5, 256, 2000)};
    view.OnBusEvent(event);
    EXPECT_EQ(view.ShownNumber(), 2147483649u);
}

// The analysis dialogs step through the recording's waveforms over the wrap and go to numbers
// typed past 2^31 and after the wrap; the number field shows the one-based number unsigned,
// 0 for the last waveform before the wrap.
TEST(WrappedNumbers, AnAnalysisDialogStepsAndGoesToNumbersAcrossTheWrap)
{
    RegisterWaveViewClasses();
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(WrapShape());
    ASSERT_TRUE(session.Ready());
    std::vector<unsigned char> record;
    ASSERT_TRUE(session.ReadWave(4294967294u, record));
    CKEMWaveletDlg dialog(session);
    dialog.TakeWave(reinterpret_cast<const WaveRecord*>(record.data()));
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.itemText(1064), "4294967295");
    QWidget* number = dialog.control(1064);
    struct Step {
        const char* how;
        std::function<void()> act;
        int64_t index;
        const char* shown;
    };
    const auto go = [&](const char* text) {
        dialog.setItemText(1064, QString::fromUtf8(text));
        dialog.control<QPushButton>(1061)->click();
    };
    const Step steps[] = {
        {"next", [&] { QTest::keyClick(number, Qt::Key_Right); }, 4294967295LL, "0"},
        {"next over the wrap", [&] { QTest::keyClick(number, Qt::Key_Right); }, 0, "1"},
        {"previous back over it", [&] { QTest::keyClick(number, Qt::Key_Left); }, 4294967295LL, "0"},
        {"typed 4294967000", [&] { go("4294967000"); }, 4294966999LL, "4294967000"},
        {"typed 150", [&] { go("150"); }, 149, "150"},
        {"typed 0", [&] { go("0"); }, 4294967295LL, "0"},
        // Told and forgotten: the field names the waveform still shown.
        {"typed 201: not held", [&] { go("201"); }, 4294967295LL, "0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.how);
        s.act();
        EXPECT_EQ(dialog.CurrentIndex(), s.index);
        EXPECT_EQ(dialog.itemText(1064), QString::fromUtf8(s.shown));
        EXPECT_EQ(dialog.Wave()->index, uint32_t(s.index));
    }
}

// The hit list goes to a hit number typed past 2^31 and to one pasted after the wrap, in a
// recording of 9000 hits from 6000 below the wrap (4294961296 to 2999).
TEST(WrappedNumbers, TheHitListGoesToNumbersTypedAcrossTheWrap)
{
    HitListAcrossTheWrap list(9000, 6000);
    ASSERT_TRUE(list.session->Ready());
    ui::ScriptedHost& host = list.host;
    CKEMParamView& view = list.view;
    QString prompt;
    const struct {
        GoToAnswer answer;
        uint32_t first;
    } cases[] = {{{"4294967000", false, &prompt}, 4294966999u}, {{"1500", true}, 1499u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.text);
        const int pages = view.PagesShown();
        host.answerDialog(c.answer);
        ASSERT_TRUE(view.GoTo());
        ASSERT_TRUE(WaitFor([&] { return view.PagesShown() == pages + 1; }));
        EXPECT_EQ(view.FirstShown(), c.first);
    }
    EXPECT_EQ(prompt, QString::fromUtf8("参数序号（4294961297 - 3000）"));
}

// Pages of 2000 hits across hit 4294967295 in a recording of 6000 from 3000 below the wrap
// (4294964296 to 2999): paging reaches each page from both sides, go-to "0" starts the list at
// hit 4294967295, and the number column calls that hit 0 as the go-to does.
TEST(WrappedNumbers, TheHitListPagesAcrossHit4294967295AndGoToZeroStartsThere)
{
    HitListAcrossTheWrap list(6000, 3000);
    ASSERT_TRUE(list.session->Ready());
    ui::ScriptedHost& host = list.host;
    CKEMParamView& view = list.view;
    ASSERT_EQ(view.Capacity(), 2000);
    const auto page = [&](const std::function<void()>& ask) {
        const int pages = view.PagesShown();
        ask();
        EXPECT_TRUE(WaitFor([&] { return view.PagesShown() == pages + 1; }));
        return view.ShownRecords().toStdString();
    };
    const auto goTo = [&](const char* typed) {
        return page([&] {
            host.answerDialog(GoToAnswer{typed});
            view.GoTo();
        });
    };
    const auto down = [&] { return page([&] { view.ShowNextPage(); }); };
    const auto up = [&] { return page([&] { view.ShowPreviousPage(); }); };

    EXPECT_EQ(goTo("4294965297"), "hits 4294965296-4294967295");
    EXPECT_EQ(down(), "hits 0-1999");
    EXPECT_EQ(up(), "hits 4294965296-4294967295");
    EXPECT_EQ(down(), "hits 0-1999");

    EXPECT_EQ(goTo("0"), "hits 4294967295-1998");
    EXPECT_EQ(view.CellText(0, 0).toStdString(), "       0");
    EXPECT_EQ(view.CellText(1, 0).toStdString(), "       1");
    EXPECT_EQ(up(), "hits 4294965295-4294967294");
    EXPECT_EQ(view.CellText(1999, 0).toStdString(), "4294967295");
    EXPECT_EQ(down(), "hits 4294967295-1998");
}
