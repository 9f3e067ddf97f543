// The frame's wave navigation (first, previous, the number edit, next, last and the slider)
// on a waveform view selected in the frame, over a recording of 500 waveforms that the
// store has open and a stopped driver that reports them saved.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

#include <memory>
#include <string>
#include <vector>

#include "HardDrive/KEMDriveManager.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "NamedView.h"
#include "ReplayFrameFixture.h"
#include "UiKit/RibbonElements.h"
#include "WaveView/KEMWaveView.h"
#include "support/FakeDrive.h"
#include "support/RecordingBuilder.h"

using namespace replay_frame_test;

namespace {

constexpr int kFirst = 33055;
constexpr int kPrevious = 33056;
constexpr int kNumber = 33057;
constexpr int kNext = 33058;
constexpr int kLast = 33059;
constexpr int kSlider = 33060;
constexpr uint32_t kWaves = 500;

class WaveNavigationTest : public ReplayFrameTest {
protected:
    void SetUp() override
    {
        ReplayFrameTest::SetUp();
        tarq_test::RecordingBuilder::Shape shape;
        shape.Hits = 50;
        shape.Waves = kWaves;
        shape.Plan.WavePeriodNs = 10000000;
        shape.FirstWave = m_firstWave;
        const std::string first = tarq_test::RecordingBuilder::Build(m_dataFolder, shape);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(g_DataFileManager.CreateDataFiles(m_dataFolder, first, 1), 1);
        m_drive = GetDriveManager().CreateLiveDriver();
        ASSERT_TRUE(m_drive);
        m_drive->SetSavedWaveCount(m_firstWave + kWaves);
        RegisterWaveViewClasses();
        Select(CKEMWaveView::kClassName);
        m_view = dynamic_cast<CKEMWaveView*>(Top()->ChildAt(0, 0));
        ASSERT_NE(m_view, nullptr);
    }

    CKEMViewSplitter* Top() const { return m_frame->viewGroups()->GetActiveGroup()->TopSplitter(); }
    void Select(const char* className)
    {
        ASSERT_TRUE(Top()->ReplacePane(0, 0, className));
        Top()->SetSelected(Top()->ChildAt(0, 0), 1);
    }
    ui::RibbonEdit* NumberEdit() const { return m_frame->ribbon()->find<ui::RibbonEdit>(kNumber, false); }
    int Slider() const { return m_frame->ribbon()->find<ui::RibbonSlider>(kSlider, false)->pos(); }
    QString Number() const { return NumberEdit()->editText(); }
    // The view has no number waiting (-1 taken, 0 none asked) and shows the waveforms up to
    // number.
    bool Shows(uint32_t number)
    {
        return WaitFor([&] { return m_view->Requested() <= 0 && m_view->LastShown() == number; });
    }
    // A text typed, the number the view then shows, and what the edit and the slider read.
    struct Entry {
        const char* typed;
        uint32_t shown;
        const char* number;
        int slider;
    };
    void EnterEach(const std::vector<Entry>& entries)
    {
        for (const Entry& c : entries) {
            Enter(QString::fromLatin1(c.typed));
            ASSERT_TRUE(Shows(c.shown)) << '"' << c.typed << '"';
            EXPECT_EQ(Number(), QString::fromLatin1(c.number)) << '"' << c.typed << '"';
            EXPECT_EQ(Slider(), c.slider) << '"' << c.typed << '"';
        }
    }
    // Types into the number edit and presses Enter there.
    void Enter(const QString& text)
    {
        QLineEdit* line = NumberEdit()->edit();
        line->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &press);
    }

    uint32_t m_firstWave = 0;
    tarq_test::ScopedFakeDrivers m_drivers{{driver_class::kUsb30_16Bit}};
    std::shared_ptr<CKEMDrive> m_drive;
    CKEMWaveView* m_view = nullptr;
};

// The slider stands at trunc(number / 500 x 200).
TEST_F(WaveNavigationTest, ButtonsStepThroughTheRecordingAndTheEditAndSliderFollow)
{
    for (int id = kFirst; id <= kSlider; ++id)
        EXPECT_TRUE(m_frame->router().update(id).enable.value_or(false)) << id;

    const struct {
        int command;
        uint32_t shown;
        const char* number;
        int slider;
    } steps[] = {
        {kLast, 500, "500", 200},
        {kPrevious, 499, "499", 199},
        {kNext, 500, "500", 200},
        {kNext, 500, "0", 0}, // past the end: the view stays, the edit and slider read 0
        {kFirst, 1, "1", 0},
        {kPrevious, 1, "0", 0}, // before the first: likewise
        {kNext, 2, "2", 0},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(Run(s.command)) << s.command;
        ASSERT_TRUE(Shows(s.shown)) << s.command << " to " << s.shown;
        EXPECT_EQ(Number(), QString::fromLatin1(s.number)) << s.command << " to " << s.shown;
        EXPECT_EQ(Slider(), s.slider) << s.command << " to " << s.shown;
    }
    // Number 250 shows the hundred waveforms up to sequence number 249.
    NumberEdit()->setEditText(QStringLiteral("250"));
    ASSERT_TRUE(Run(kNumber));
    ASSERT_TRUE(Shows(250));
    EXPECT_EQ(m_view->SlotHeader(m_view->SlotCount() - 1).index, 249u);
    EXPECT_EQ(Slider(), 100);
}

// The typed text is read as far as it is a number; one outside 1 to 500 leaves the view as
// it was, and the edit and the slider read 0.
TEST_F(WaveNavigationTest, TheNumberEditGoesWhereItsTextSaysOnEnter)
{
    EnterEach({
        {"125", 125, "125", 50}, {" 42 waves", 42, "42", 16}, {"501", 42, "0", 0},
        {"-3", 42, "0", 0},      {"", 42, "0", 0},           {"0", 42, "0", 0},
        {"500", 500, "500", 200},
    });
}

// The same 500 waveforms numbered from 4294966896, 400 below the 32-bit wrap: their one-based
// numbers run 4294966897 to 4294967295, 0 (the last before the wrap) and 1 to 100. The edit
// takes numbers past 2^31 and after the wrap; the slider stands at trunc(place / 500 x 200)
// by place from the first.
class WrappedWaveNavigationTest : public WaveNavigationTest {
protected:
    WrappedWaveNavigationTest() { m_firstWave = 4294966896u; }
};

TEST_F(WrappedWaveNavigationTest, TheNumberEditGoesToNumbersAcrossTheWrap)
{
    EnterEach({
        {"4294967000", 4294967000u, "4294967000", 41}, // place 104
        {"0", 0, "0", 160},                             // place 400
        {"50", 50, "50", 180},                          // place 450
        {"2147483648", 50, "0", 0},                     // not held: the view stays
        {"4294967296", 50, "0", 0},                     // beyond 32 bits
        {"4294966897", 4294966897u, "4294966897", 0},   // the first
    });
    // Next and previous step over the wrap.
    Enter(QStringLiteral("4294967295"));
    ASSERT_TRUE(Shows(4294967295u));
    ASSERT_TRUE(Run(kNext));
    ASSERT_TRUE(Shows(0));
    ASSERT_TRUE(Run(kNext));
    ASSERT_TRUE(Shows(1));
    EXPECT_EQ(Number(), QStringLiteral("1"));
    ASSERT_TRUE(Run(kPrevious));
    ASSERT_TRUE(Shows(0));
    ASSERT_TRUE(Run(kLast));
    ASSERT_TRUE(Shows(100));
    EXPECT_EQ(Slider(), 200);
}

TEST_F(WaveNavigationTest, OnlyAWaveformViewThatTakesInputMoves)
{
    ASSERT_TRUE(Run(kLast));
    ASSERT_TRUE(Shows(500));

    // The slider only shows where the view stands.
    m_frame->ribbon()->find<ui::RibbonSlider>(kSlider, false)->setPos(40);
    ASSERT_TRUE(Run(kSlider));
    EXPECT_EQ(m_view->Requested(), -1);
    EXPECT_EQ(Number(), "500");
    EXPECT_EQ(Slider(), 40);

    // A view embedded in an analysis dialog ignores the ribbon.
    m_view->EnableContextMenu(false);
    ASSERT_TRUE(Run(kFirst));
    EXPECT_EQ(m_view->Requested(), -1);
    EXPECT_EQ(Number(), "500");
    m_view->EnableContextMenu(true);

    // Nothing stored: last has nowhere to go.
    m_drive->SetSavedWaveCount(0);
    ASSERT_TRUE(Run(kLast));
    EXPECT_EQ(Number(), "0");
    EXPECT_EQ(Slider(), 0);
    m_drive->SetSavedWaveCount(kWaves);

    // Another kind of view selected: the commands leave the ribbon alone.
    RegisterViewClass("CKEMWaveNavigationProbe", CKEMView::kClassName, [](IAcquisitionSession& s, QWidget* parent) {
        return new app_test::NamedView(s, parent, "CKEMWaveNavigationProbe");
    });
    Select("CKEMWaveNavigationProbe");
    ASSERT_TRUE(Run(kFirst));
    EXPECT_EQ(Number(), "0");
    EXPECT_EQ(Slider(), 0);
}

} // namespace
