// The more-Y-axes dialog of the correlation graph: its boxes, the rules that open and close
// its controls, and the blocks it hands back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "KEMView/DialogMultiYAxisSetup.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

using Ids = CDialogMultiYAxisSetup::AxisIds;

// The position in the list is the type, so a box that shows "p6" proves it picked type 6. There
// are 32 names, p0 to p31, and a type such as 40 has none.
QStringList Names()
{
    QStringList names;
    for (int type = 0; type < 32; ++type)
        names << QStringLiteral("p%1").arg(type);
    return names;
}

// Style, colour and statistic are the same in each block built here, so a test tells blocks apart
// by type, channel and range.
GraphSeriesConfig Axis(int enabled, int yType, int channel, double maximum, double minimum, int automatic)
{
    GraphSeriesConfig s;
    s.Enabled = enabled;
    s.YValueType = yType;
    s.LineStyle = 1;
    s.ChannelId = channel;
    s.Color = 0x00FF00;
    s.MaxYRange = maximum;
    s.MinYRange = minimum;
    s.DefYRange = automatic;
    s.StatStyle = 1;
    return s;
}

class MultiYAxisDialogTest : public ::testing::Test {
protected:
    // Fills the blocks first and then runs the dialog's set-up, which reads them. A test may call
    // it twice on the same dialog: the exact lists expected after a second call hold only if the
    // set-up refills the boxes instead of appending to them.
    void Open(int xType, const GraphSeriesConfig& y2, const GraphSeriesConfig& y3, const GraphSeriesConfig& y4)
    {
        dialog.m_header.XValueType = xType;
        dialog.m_axes[0] = y2;
        dialog.m_axes[1] = y3;
        dialog.m_axes[2] = y4;
        dialog.OnInitDialog();
    }
    template <typename T>
    T* Control(int id) const
    {
        return dialog.control<T>(id);
    }
    QStringList Texts(int id) const
    {
        QStringList texts;
        auto* box = Control<QComboBox>(id);
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    // The order of these members matters: the scripted host is in place before the dialog is built
    // and outlives it, because members are destroyed in reverse order.
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    CDialogMultiYAxisSetup dialog{Names()};
};

} // namespace

TEST_F(MultiYAxisDialogTest, BoxesShowTheBlocksAndOfferBarsOnlyAlongChannelOrAmplitude)
{
    const Ids& y2 = CDialogMultiYAxisSetup::kAxisIds[0];
    const Ids& y3 = CDialogMultiYAxisSetup::kAxisIds[1];
    // Y2 is a valid block, Y3 is disabled and has a type beyond the 32 names, and Y4 has channel
    // 200, which opens on the first entry, while 128 is still found.
    Open(1, Axis(1, 6, 128, 50.5, -1.25, 0), Axis(0, 40, 0, 0, 0, 1), Axis(0, 3, 200, 0, 0, 0));
    EXPECT_EQ(Texts(y2.mode), (QStringList{ui::str(159), ui::str(160), ui::str(292)}));
    EXPECT_EQ(Control<QComboBox>(y2.yType)->count(), 29);
    EXPECT_EQ(Control<QComboBox>(y2.yType)->currentText(), "p6");
    EXPECT_EQ(Control<QComboBox>(y3.yType)->currentText(), "p3") << "an unknown type opens on the first entry";
    EXPECT_EQ(Control<QComboBox>(y2.channel)->currentText(), "128");
    EXPECT_EQ(Control<QComboBox>(y3.channel)->currentText(), ui::str(163));
    EXPECT_EQ(Control<QComboBox>(CDialogMultiYAxisSetup::kAxisIds[2].channel)->currentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(y2.maximum)->text(), "50.500000");
    EXPECT_EQ(Control<QLineEdit>(y2.minimum)->text(), "-1.250000");
    EXPECT_TRUE(Control<QLineEdit>(y2.maximum)->isEnabled());
    EXPECT_TRUE(Control<QComboBox>(y2.statistic)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(y3.yType)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(y3.automatic)->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>(y3.automatic)->isChecked());
    // The enable box stays usable on a disabled axis, otherwise the axis could not be switched on
    // again.
    EXPECT_TRUE(Control<QCheckBox>(y3.enable)->isEnabled());

    // Along x type 3 the mode box gains one entry, text 161, between 160 and 292.
    Open(3, Axis(1, 6, 0, 1, 0, 0), Axis(1, 6, 0, 1, 0, 0), Axis(1, 6, 0, 1, 0, 0));
    EXPECT_EQ(Texts(y2.mode), (QStringList{ui::str(159), ui::str(160), ui::str(161), ui::str(292)}));
    EXPECT_FALSE(Control<QComboBox>(y2.statistic)->isEnabled()) << "no statistic along amplitude";
}

TEST_F(MultiYAxisDialogTest, HitCountAsYSumsAndCannotBeAdded)
{
    const Ids& y2 = CDialogMultiYAxisSetup::kAxisIds[0];
    Open(1, Axis(1, 6, 0, 1, 0, 0), Axis(0, 6, 0, 1, 0, 0), Axis(0, 6, 0, 1, 0, 0));
    EXPECT_TRUE(Control<QCheckBox>(y2.added)->isEnabled());
    auto* y = Control<QComboBox>(y2.yType);
    // The entry is looked up by the type kept as its data. The box starts at p3, so an index is
    // not a type. The handler is then called with 0, the index of the Y2 block.
    y->setCurrentIndex(y->findData(24));
    dialog.OnYTypeChanged(0);
    EXPECT_EQ(Control<QComboBox>(y2.statistic)->currentText(), ui::str(167));
    EXPECT_FALSE(Control<QCheckBox>(y2.added)->isEnabled());
    EXPECT_EQ(dialog.m_axes[0].YValueType, 24);

    // Along channels nothing is added up, whatever y shows.
    Open(2, Axis(1, 6, 0, 1, 0, 0), Axis(0, 6, 0, 1, 0, 0), Axis(0, 6, 0, 1, 0, 0));
    EXPECT_FALSE(Control<QCheckBox>(y2.added)->isEnabled());
}

TEST_F(MultiYAxisDialogTest, TogglesFollowTheBlockAndRestoreTheStoredRange)
{
    const Ids& y3 = CDialogMultiYAxisSetup::kAxisIds[1];
    Open(1, Axis(0, 6, 0, 1, 0, 0), Axis(1, 6, 0, 80, 20, 0), Axis(0, 6, 0, 1, 0, 0));
    // This goes only into the edit; the block keeps 80. Switching the axis off and on again fills
    // the edits from the block, so the typed 999 is lost and 80.000000 comes back.
    Control<QLineEdit>(y3.maximum)->setText("999");
    dialog.OnEnableClicked(1);
    EXPECT_EQ(dialog.m_axes[1].Enabled, 0);
    EXPECT_FALSE(Control<QLineEdit>(y3.maximum)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(y3.color)->isEnabled());
    dialog.OnEnableClicked(1);
    EXPECT_TRUE(Control<QLineEdit>(y3.maximum)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(y3.maximum)->text(), "80.000000");
    EXPECT_EQ(Control<QLineEdit>(y3.minimum)->text(), "20.000000");

    // The range edits are open only while the axis is enabled and its automatic range is off, so
    // two clicks bring them back.
    dialog.OnAutomaticClicked(1);
    EXPECT_EQ(dialog.m_axes[1].DefYRange, 1);
    EXPECT_FALSE(Control<QLineEdit>(y3.maximum)->isEnabled());
    dialog.OnAutomaticClicked(1);
    EXPECT_TRUE(Control<QLineEdit>(y3.minimum)->isEnabled());
}

TEST_F(MultiYAxisDialogTest, OkReadsTheControlsAndMovesTheEnabledAxesForward)
{
    // Types 4, 5 and 7 mark the blocks, so their new places can be read after OK. With only Y4
    // enabled, 4, 5, 7 becomes 7, 5, 4; moving the disabled ones along in their old order would
    // give 7, 4, 5.
    Open(1, Axis(0, 4, 0, 1, 0, 0), Axis(0, 5, 0, 1, 0, 0), Axis(0, 7, 0, 1, 0, 0));
    const Ids& y4 = CDialogMultiYAxisSetup::kAxisIds[2];
    // The axis is enabled first because a click on a disabled button does nothing, and the colour
    // button is closed while the axis is off.
    Control<QCheckBox>(y4.enable)->click();
    Control<QComboBox>(y4.channel)->setCurrentIndex(12);
    Control<QLineEdit>(y4.maximum)->setText("42.5");
    Control<QLineEdit>(y4.minimum)->setText("low");
    // Queued before the click, which asks the host for a colour at once.
    host.answerColor(0x123456u);
    Control<QPushButton>(y4.color)->click();
    // Runs inside doModal, so it has to be queued before that call. If accept() leaves the dialog
    // unaccepted, the answer is cancel and the assertion below fails.
    host.answerDialog([](QDialog& d) {
        d.accept();
        return d.result() == QDialog::Accepted ? ui::IdOk : ui::IdCancel;
    });
    ASSERT_EQ(dialog.doModal(), ui::IdOk);

    const GraphSeriesConfig& first = dialog.m_axes[0];
    EXPECT_EQ(first.Enabled, 1);
    EXPECT_EQ(first.YValueType, 7);
    EXPECT_EQ(first.ChannelId, 12);
    EXPECT_DOUBLE_EQ(first.MaxYRange, 42.5);
    EXPECT_DOUBLE_EQ(first.MinYRange, 0.0) << "a text that is no number reads 0";
    EXPECT_EQ(first.Color, 0x123456u);
    EXPECT_EQ(dialog.m_axes[1].Enabled, 0);
    EXPECT_EQ(dialog.m_axes[1].YValueType, 5);
    EXPECT_EQ(dialog.m_axes[2].YValueType, 4) << "the disabled Y3 and Y2 follow in this order";
}
