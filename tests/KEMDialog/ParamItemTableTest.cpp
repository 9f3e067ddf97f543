// The parameter item table, offscreen: the default record, where the in-place editor opens,
// what an edit stores, and the two items that can never become columns.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMDialog/ParamItemTable.h"

namespace {

// Goes through the dialog's own handlers: a double click opens the editor, and losing the focus
// commits the text. A failed ASSERT leaves only this helper, not the calling test.
void Edit(CKEMParamItemSet& dialog, int row, int column, const QString& text)
{
    dialog.OnListDblClk(row, column);
    ASSERT_EQ(dialog.EditRow(), row);
    dialog.InPlaceEdit()->setText(text);
    dialog.OnEditKillFocus();
}

TEST(ParamItemTable, DefaultRecordAndRows)
{
    CKEMParamItemSet dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), "dlg183");
    const ParamViewConfig& r = dialog.Config();
    for (int i = 0; i < ParamViewConfig::kColumnCount; ++i)
        EXPECT_EQ(r.IsCheck[i], i <= 8 ? 1 : 0) << i;
    // The external inputs start at row 11, so index k in the record belongs to row 11 + k; unit 11
    // is therefore that of row 22.
    EXPECT_EQ(r.ParamAlias[0], g_ParamDescriptors[11].name);
    EXPECT_EQ(r.ParamUnit[11], "V");
    EXPECT_EQ(r.LineSum, 50u);

    QTableWidget* list = dialog.List();
    ASSERT_EQ(list->rowCount(), 32);
    EXPECT_EQ(list->item(12, 2)->text(), "1.0000");
    EXPECT_EQ(list->item(12, 3)->text(), "0.0000");
    EXPECT_EQ(list->item(3, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(9, 0)->checkState(), Qt::Unchecked);
    // An invalid check state means the item has no check box at all, unlike row 9, which has an
    // empty one.
    EXPECT_FALSE(list->item(23, 0)->data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(list->item(24, 0)->data(Qt::CheckStateRole).isValid());
}

TEST(ParamItemTable, EditorOpensOnlyOnExternalInputValues)
{
    CKEMParamItemSet dialog(nullptr);
    // The refused cells lie on both sides of rows 11 to 22, and row 12 is refused in column 0; the
    // accepted ones include the first and last of these rows.
    const struct {
        int row, column;
        bool opens;
    } cases[] = {{5, 1, false}, {10, 2, false}, {23, 1, false}, {31, 4, false}, {12, 0, false},
                 {11, 1, true},  {22, 4, true},  {15, 3, true}};
    for (const auto& c : cases) {
        dialog.OnListDblClk(c.row, c.column);
        EXPECT_EQ(dialog.EditRow() == c.row && dialog.EditColumn() == c.column, c.opens) << c.row << "," << c.column;
        EXPECT_EQ(dialog.InPlaceEdit()->isVisibleTo(&dialog), c.opens) << c.row << "," << c.column;
        if (c.opens) {
            EXPECT_EQ(dialog.InPlaceEdit()->text(), dialog.List()->item(c.row, c.column)->text());
            // Closes the editor, so the next case does not start with it still open.
            dialog.OnEditKillFocus();
        }
    }
}

TEST(ParamItemTable, EditsStoreValuesAndANonNumberKeepsTheOldRatio)
{
    ParamViewConfig config = CKEMParamItemSet::DefaultRecord();
    // Differs from the default of 1, so keeping the old ratio can be told from falling back to the
    // default.
    config.ParamFactor[1] = 2.5f;
    CKEMParamItemSet dialog(&config);
    Edit(dialog, 12, 2, "abc");
    // The cell shows the text as typed although the record keeps 2.5, so the two can differ after
    // a bad entry.
    EXPECT_EQ(dialog.List()->item(12, 2)->text(), "abc");
    EXPECT_FLOAT_EQ(dialog.Config().ParamFactor[1], 2.5f);
    Edit(dialog, 12, 2, " 0.125");
    EXPECT_FLOAT_EQ(dialog.Config().ParamFactor[1], 0.125f);
    // The leading number counts and the rest is dropped: "-3.5mV" stores -3.5.
    Edit(dialog, 12, 3, "-3.5mV");
    EXPECT_FLOAT_EQ(dialog.Config().ParamOffset[1], -3.5f);
    Edit(dialog, 13, 1, "Pressure");
    EXPECT_EQ(dialog.Config().ParamAlias[2], "Pressure");
    // Of 100 characters 63 are kept, and the cell is cut to match the record.
    Edit(dialog, 13, 4, QString(100, QLatin1Char('u')));
    EXPECT_EQ(dialog.Config().ParamUnit[2], std::string(63, 'u'));
    EXPECT_EQ(dialog.List()->item(13, 4)->text().size(), 63);
    EXPECT_EQ(dialog.EditRow(), -1);
    // The caller's record is untouched.
    EXPECT_FLOAT_EQ(config.ParamFactor[1], 2.5f);
}

TEST(ParamItemTable, HitRateAndCountNeverBecomeColumns)
{
    ParamViewConfig config = CKEMParamItemSet::DefaultRecord();
    // Ticked in the incoming record on purpose: accept has to clear both, while the ticks set in
    // the list for rows 9 and 0 are taken over.
    config.IsCheck[23] = 1;
    config.IsCheck[24] = 1;
    CKEMParamItemSet dialog(&config);
    dialog.List()->item(9, 0)->setCheckState(Qt::Checked);
    dialog.List()->item(0, 0)->setCheckState(Qt::Unchecked);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Config().IsCheck[9], 1);
    EXPECT_EQ(dialog.Config().IsCheck[0], 0);
    EXPECT_EQ(dialog.Config().IsCheck[23], 0);
    EXPECT_EQ(dialog.Config().IsCheck[24], 0);
}

} // namespace
