/*
 * Drives the merge, extraction and conversion dialogs from end to end on recordings written to
 * temporary folders, and checks their messages, control states and output bytes. A scripted host,
 * put in place for a scope, stands in for the file choosers and message boxes: answers are queued
 * first, and each question asked is kept for the checks. A run works in the background and its end
 * reaches the dialog through this thread's events, so a test starts it, waits with Until, and then
 * reads the results. Helpers near the end take one file through a whole tool, for the tests of
 * damaged recordings and failing disks. The write function of the record writer is shared by the
 * whole process, so a test that replaces it must put it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Tools/DialogMerge.h"
#include "Tools/ExtractEngine.h"
#include "Tools/KEMFileConvertDlg.h"
#include "Tools/KEMWaveSplitDlg.h"
#include "Tools/MergeEngine.h"
#include "Tools/RecordIo.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/EditInput.h"
#include "support/HeldTickClock.h"
#include "support/RefusedText.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "DamagedRecordings.h"
#include "ToolSession.h"
#include "ToolRecordings.h"

using namespace tarq_test;

namespace {

// The registration is the initialiser of a namespace-scope constant, so it happens before main
// starts and the environment is set up ahead of the first test. GoogleTest owns the object and
// deletes it, so it must not be deleted through this pointer.
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ToolsApp);

// Two files of one recording, two waveforms of 32 samples each, on channels 1 and 128.
void WriteTwoWaveFiles(const TempFolder& folder)
{
    // File 0 holds waveforms 0 and 1 at 10:00:00 and 10:00:01, file 1 holds 2 and 3 at 10:00:02
    // and 10:00:03. WaveStart follows the same numbering, so the two headers and the records agree
    // across the pair.
    for (int f = 0; f < 2; ++f) {
        HeaderCounts c;
        c.FileIndex = f;
        c.WaveStart = 2 * f;
        c.WaveCount = 2;
        c.SampleLength = 32;
        // The names differ in one digit, VornData_261214100000000.aed and
        // VornData_261214100001000.aed. The tests choose one of them and expect the dialog to find
        // the other.
        const std::string name = "VornData_26121410000" + std::to_string(f) + "000.aed";
        WriteWaveFile((folder.Path() / name).string(), c,
                      {Wave(2 * f, 1, 32, At(10, 0, 2 * f)), Wave(2 * f + 1, 128, 32, At(10, 0, 2 * f + 1))});
    }
}


// The later file is chosen first. The output takes its name from the first row, hence
// Merge-B_1.pra, while its records follow their times: channel 1 from 10:00 comes before channel 2
// from 11:00.
TEST(DialogMerge, ReplayedMergeClosesWithTheMergedPathInTimeOrder)
{
    TempFolder folder("mergedlg");
    const std::string later = (folder.Path() / "B_1.pra").string();
    const std::string earlier = (folder.Path() / "A_1.pra").string();
    WriteHitFile(later, {}, {Hit(0, 2, At(11, 0, 0))});
    WriteHitFile(earlier, {}, {Hit(0, 1, At(10, 0, 0))});
    ui::ScriptedHost host;
    // The host has to be in place before a dialog asks anything. As the dialog is declared after
    // it, the dialog is destroyed first and does not outlive the host it asks.
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(later), QString::fromStdString(earlier)});

    StubSession session;
    CDialogMerge dialog(session);
    auto* start = dialog.control<QPushButton>(1069);
    EXPECT_FALSE(start->isEnabled());
    dialog.AddFiles();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(dialog.itemText(1067), QString::fromStdString((folder.Path() / "Merge-B_1.pra").string()));
    dialog.control<QCheckBox>(1071)->click();
    start->click();
    dialog.reject();   // refused while the merge runs
    // An accepted result shows two things: the reject() above did not close the running dialog,
    // and the ticked box 1071 makes the finished merge close it.
    ASSERT_TRUE(Until([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.GetMergedFilePath(), QString::fromStdString((folder.Path() / "Merge-B_1.pra").string()));
    const auto out = ReadAll(dialog.GetMergedFilePath().toStdString());
    // Records begin at byte 131072, behind the header, and a hit takes 256 bytes, so two hits make
    // 131072 + 512.
    ASSERT_EQ(out.size(), 131072u + 512);
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072).channel, 1);
    // Both inputs number their only hit 0. The merged file numbers them on, so the second record
    // has to read 1 and not a second 0.
    EXPECT_EQ(RecordAt<HitRecord>(out, 131072 + 256).sequence, 1u);
    EXPECT_EQ(host.unanswered(), 0);
}

// A merge that left a file out says so; asked to replay, it then closes for the replay.
TEST(DialogMerge, MixedKindsReportTheRefusedRowAndSizesAreGrouped)
{
    // Sizes go in as bytes and come out as whole kilobytes: 1234567 * 1024 bytes read "1,234,567
    // KB", and 1023 bytes are cut down to 0 rather than rounded up to 1.
    EXPECT_EQ(CDialogMerge::FormatFileSize(int64_t(1234567) * 1024), QStringLiteral("1,234,567 KB"));
    EXPECT_EQ(CDialogMerge::FormatFileSize(1023), QStringLiteral("0 KB"));

    // Both passes merge the same files and get the same warning. They differ at the end: without
    // replay the dialog stays open and gives an empty path, with replay it is accepted and gives
    // the merged one.
    for (const bool replay : {false, true}) {
        TempFolder folder("mergedlg");
        const std::string hit = (folder.Path() / "A_1.pra").string();
        const std::string wave = (folder.Path() / "B_1.aed").string();
        WriteHitFile(hit, {}, {Hit(0, 1, At(10, 0, 0))});
        // The waveform is an hour older than the hit, yet it is the one refused: the first row
        // decides the kind of the merge, not the earliest time.
        WriteWaveFile(wave, {}, {Wave(0, 1, 16, At(9, 0, 0))});
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFiles({QString::fromStdString(hit), QString::fromStdString(wave)});
        host.answerMessage(ui::IdOk);
        StubSession session;
        CDialogMerge dialog(session);
        dialog.AddFiles();
        if (replay)
            dialog.control<QCheckBox>(1071)->click();
        dialog.OnStartMerge();
        // The file choice counts as the first question and the warning as the second. Both
        // conditions are needed, because the checks below read the last question and would
        // otherwise find the file choice there.
        ASSERT_TRUE(Until([&] { return !dialog.IsMerging() && host.questions().size() == 2; }));
        auto* list = dialog.findChild<QTreeWidget*>(ui::controlName(1065));
        EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("File Type Is Different"));
        // Column 3 holds the state of a row. The refused row and the merged one must get different
        // colour values there, 0x0000FF and 0xFF0000.
        EXPECT_EQ(dialog.GetStateTextColor(1, 3), 0x0000FFu);
        EXPECT_EQ(dialog.GetStateTextColor(0, 3), 0xFF0000u);
        const QString merged = QString::fromStdString((folder.Path() / "Merge-A_1.pra").string());
        EXPECT_EQ(host.questions().back().text,
                  QStringLiteral("These files were left out of the merge:\n") + QString::fromStdString(wave) +
                      QStringLiteral(" (File Type Is Different)\nThe other files were merged into: ") + merged);
        EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
        // Room for one hit behind the header: the refused waveform added no bytes to the output.
        EXPECT_EQ(ReadAll(merged.toStdString()).size(), 131072u + 256);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, replay);
        EXPECT_EQ(dialog.GetMergedFilePath(), replay ? merged : QString());
    }
}

// Whatever a merge ends with, the dialog is idle (start button, no bar, Add enabled) when
// it says so.
TEST(DialogMerge, TheDialogIsIdleWhenItSaysTheMergeEnded)
{
    // One input that can be merged and one that has a header but no hit, so that the merge ends in
    // two different ways. The state seen at the message has to be the same for both.
    TempFolder folder("mergeidle");
    const std::string hit = (folder.Path() / "A_1.pra").string();
    const std::string empty = (folder.Path() / "B_1.pra").string();
    WriteHitFile(hit, {}, {Hit(0, 1, At(10, 0, 0))});
    WriteHitFile(empty, {}, {});
    for (const std::string& input : {hit, empty}) {
        ui::ScriptedHost script;
        script.answerFiles({QString::fromStdString(input)});
        StubSession session;
        CDialogMerge dialog(session);
        // Wraps the scripted host: the script still gives the answers, while the function runs at
        // the moment a message is shown and its text is kept in seen. A look at the controls after
        // the wait would miss a dialog that became idle only after its message.
        SeenAtMessage host(script, [&] {
            return dialog.itemText(1069) + (dialog.control(1073)->isVisible() ? " bar" : " no bar") +
                   (dialog.control(1060)->isEnabled() ? " add" : " no add");
        });
        // The wrapper is installed here, not the script, or nothing would be recorded. It reads
        // the dialog's controls, so it comes after the dialog, and the dialog must not ask
        // anything before this line.
        ui::ScopedHost scoped(host);
        // A child widget counts as visible only while its window is shown. Without this call the
        // text would say "no bar" even with the bar left on.
        dialog.show();
        dialog.AddFiles();
        dialog.OnStartMerge();
        ASSERT_TRUE(Until([&] { return !dialog.IsMerging() && !host.seen.empty(); })) << input;
        // The whole list is compared, so the run must bring exactly one message. The file choice
        // leaves no entry in it.
        EXPECT_EQ(host.seen, std::vector<QString>{QStringLiteral("Start Merge no bar add")}) << input;
    }
}

// Every file chooser of the tools ends its list of types with "All Files (*.*)".
TEST(ToolDialogs, FileChoosersOfferAllFilesByTheirUsualName)
{
    // The two dialogs are shared by the cases, while each case gets a host of its own, so that
    // question 0 is the chooser that this case opened.
    StubSession session;
    CDialogMerge merge(session);
    CKEMFileConvertDlg convert(session);
    // Each case wraps the call that opens its chooser, which lets methods of two different dialogs
    // share one table. The functions refer to the dialogs above and must not outlive them.
    const struct {
        std::function<void()> ask;
        QString filter;
    } cases[] = {
        {[&] { merge.AddFiles(); }, QStringLiteral("Aed File(*.aed);;Para File(*.pra);;All Files (*.*)(*)")},
        {[&] { convert.OpenDataFiles(); },
         QStringLiteral("Aed File(*.aed);;Para File(*.pra);;FFT File(*.fft);;All Files (*.*)(*)")},
        {[&] { convert.OnBrowseSetupFile(); }, QStringLiteral("Set File(*.aes);;All Files (*.*)(*)")},
    };
    for (const auto& c : cases) {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        c.ask();
        // An ASSERT and not an EXPECT: the next line reads question 0, which does not exist if the
        // chooser never opened.
        ASSERT_EQ(host.questions().size(), 1u);
        EXPECT_EQ(host.questions()[0].file.filter, c.filter);
    }
}

// Enter anywhere in an idle tool dialog closes it with OK; it presses no button that lacks
// the focus (the first one adds or opens files).
TEST(ToolDialogs, EnterClosesAnIdleDialogWithOk)
{
    TempFolder folder("toolenter");
    const std::string file = (folder.Path() / "A_1.pra").string();
    WriteHitFile(file, {}, {Hit(0, 1, At(10, 0, 0))});
    StubSession session;
    // The merge dialog is given a file first, and its start button is enabled from then on, so
    // Enter has a button it could wrongly press. The other two are made without files. The ids
    // name the controls that get the key in turn.
    const struct {
        std::function<std::unique_ptr<ui::Dialog>()> make;
        std::vector<int> ids;
    } cases[] = {
        {[&] {
             auto merge = std::make_unique<CDialogMerge>(session);
             merge->AddFiles();
             return merge;
         },
         {1065, 1067, 1071}},
        {[&] { return std::make_unique<CKEMFileConvertDlg>(session); }, {1188, 1211, 1206, 1193}},
        {[&] { return std::make_unique<CKEMWaveSplitDlg>(session); }, {1188, 1211, 1206, 1062}},
    };
    for (const auto& c : cases) {
        for (const int id : c.ids) {
            ui::ScriptedHost host;
            ui::ScopedHost scoped(host);
            // Queued for each case, though only the merge dialog asks for files while it is made.
            // For the others the answer stays unused.
            host.answerFiles({QString::fromStdString(file)});
            const std::unique_ptr<ui::Dialog> dialog = c.make();
            // One question so far for the merge dialog and none for the others. The same number
            // after the key shows that Enter opened no chooser and started nothing that talks to
            // the user.
            const size_t asked = host.questions().size();
            dialog->show();
            QWidget* control = dialog->control(id);
            control->setFocus();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // The event goes straight to the control, so the test does not depend on the window
            // being active. A key press that the control does not accept is passed on to its
            // parents, which is how it can reach the dialog.
            QApplication::sendEvent(control, &enter);
            const std::string where = dialog->objectName().toStdString() + " c" + std::to_string(id);
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << where;
            EXPECT_EQ(host.questions().size(), asked) << where;
        }
    }
}

// A cancel that comes before any file was accepted still tells that nothing was mergeable,
// and the refused rows keep why.
TEST(DialogMerge, ACancelBeforeAnyFileIsAcceptedEndsWithTheNothingToMergeWarning)
{
    // The three rows stand for three stages at the time of the cancel: the first is already
    // refused, the second is being checked, and the third has not been looked at.
    TempFolder folder("mergecancel");
    const std::string garbage = (folder.Path() / "A_1.pra").string();
    const std::string held = (folder.Path() / "B_1.pra").string();
    const std::string good = (folder.Path() / "C_1.pra").string();
    // With 140008 bytes the file is longer than the 131072 of a header, so it is refused for what
    // it holds and not for being short.
    std::ofstream(garbage, std::ios::binary) << "garbage " << std::string(140000, 'g');
    WriteHitFile(good, {}, {Hit(0, 1, At(10, 0, 0))});
    // The check of a pipe waits until the test opens its other end: the cancel is asked then.
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(garbage), QString::fromStdString(held), QString::fromStdString(good)});
    // Messages come in this order: the question whether to cancel, answered with Yes, and then the
    // closing warning, answered with OK.
    host.answerMessage(ui::IdYes);
    host.answerMessage(ui::IdOk);
    StubSession session;
    CDialogMerge dialog(session);
    dialog.AddFiles();
    dialog.OnStartMerge();
    auto* list = dialog.findChild<QTreeWidget*>(ui::controlName(1065));
    // Once the second row says that it is being checked, the first row has its result and the
    // worker is at the pipe, where it cannot go on by itself. A cancel asked earlier could meet
    // another row.
    ASSERT_TRUE(Until([&] { return list->topLevelItem(1)->text(3) == QStringLiteral("◆ Checking..."); }));
    dialog.OnStartMerge();   // Yes: cancel
    // Opening a pipe for writing waits for a reader, so the call returns once the check has the
    // pipe open. Closing it again gives the check the end of the file after no bytes, and the
    // worker is free to see the cancel.
    const int fd = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);   // lets the check read an empty pipe
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(Until([&] { return !dialog.IsMerging(); }));
    ASSERT_EQ(host.questions().size(), 3u);   // files, cancel, then the warning
    EXPECT_EQ(host.questions().back().text,
              QStringLiteral("There is no convertible data file, or the file is of the wrong type."));
    EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
    // The garbage file was refused before the cancel and keeps string 316 with the colour of a
    // refused row; ending the merge early must not clear it.
    EXPECT_EQ(list->topLevelItem(0)->text(3), ui::str(316));
    EXPECT_EQ(dialog.GetStateTextColor(0, 3), 0x0000FFu);
    // For the row caught by the cancel the test asks for some reason and the refused colour, and
    // leaves the wording open.
    EXPECT_FALSE(list->topLevelItem(1)->text(3).isEmpty());
    EXPECT_EQ(dialog.GetStateTextColor(1, 3), 0x0000FFu);
    EXPECT_TRUE(list->topLevelItem(2)->text(3).isEmpty());   // never checked
}

TEST(ToolDialogs, MergeAndExtractionArePaintedOnWhite)
{
    // Neither dialog is shown: grab() paints a widget into an image without that, once resize()
    // has given it a size.
    StubSession session;
    CDialogMerge merge(session);
    CKEMWaveSplitDlg split(session);
    // Both elements are cast because a braced list in a range-based for needs one common type.
    for (QDialog* dialog : {static_cast<QDialog*>(&merge), static_cast<QDialog*>(&split)}) {
        dialog->resize(dialog->sizeHint());
        const QImage image = dialog->grab().toImage();
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white)) << dialog->objectName().toStdString();
        // Check boxes and labels draw their texts straight on the dialog's white.
        for (const QWidget* control : dialog->findChildren<QWidget*>()) {
            if (qobject_cast<const QCheckBox*>(control) != nullptr || qobject_cast<const QLabel*>(control) != nullptr) {
                // With autoFillBackground set, Qt would paint a rectangle in the control's own
                // colour behind its text. The palette is checked as well, since a control or style
                // that paints with the Window colour must also get white.
                EXPECT_FALSE(control->autoFillBackground()) << control->objectName().toStdString();
                EXPECT_EQ(control->palette().color(QPalette::Window), QColor(Qt::white));
            }
        }
    }
}

// The second file of the pair is chosen, and the whole recording is extracted from it. The output
// is named after the first file, with "to" in front, and not after the one that was chosen.
TEST(KEMWaveSplitDlg, DefaultRangesExtractTheWholeGroupAndReportCompletion)
{
    TempFolder folder("splitdlg");
    WriteTwoWaveFiles(folder);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString((folder.Path() / "VornData_261214100001000.aed").string()));
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].file.fileName, QStringLiteral("*.pra;*.aed"));
    // The first type lists the hit files and the waveform files.
    EXPECT_EQ(host.questions()[0].file.filter, QStringLiteral("ae data file(*.pra *.aed);;All(*.*)(*)"));
    EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());
    // The offered bounds run from the first number to one past the last: the waveforms 0 to 3 give
    // 0 and 4.
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("0"));
    EXPECT_EQ(dialog.itemText(1113), QStringLiteral("4"));
    dialog.OnExtract();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && dialog.Completed(); }));
    ASSERT_TRUE(Until([&] { return !host.questions().empty(); }));
    EXPECT_EQ(host.questions().back().text, ui::str(376));
    const std::string out = (folder.Path() / "toVornData_261214100000000.aed").string();
    EXPECT_EQ(dialog.OutputPath(), QString::fromStdString(out));
    // Four waveforms behind the header: both files and both channels, 1 and 128, went in without
    // any setting being touched.
    EXPECT_EQ(ReadAll(out).size(), 131072 + 4 * WaveRecordSize(32));
}

// The settings sit in their group with the batch note; the wait cursor shows while the
// recording's files are gathered; a frame bound that is no integer starts nothing.
TEST(KEMWaveSplitDlg, FrameBoundsAreIntegersAndTheGroupIsGatheredUnderTheWaitCursor)
{
    TempFolder folder("splitbounds");
    WriteTwoWaveFiles(folder);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString((folder.Path() / "VornData_261214100001000.aed").string()));
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    const auto groups = dialog.findChildren<QGroupBox*>();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](QGroupBox* g) { return g->title() == ui::L("设置", "Setting"); }));
    const auto labels = dialog.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("you can batch convert"); }));

    std::vector<bool> waiting;
    // The lambda is called directly while a row is being inserted, so it samples the cursor in the
    // middle of the gathering and not after it. Each insertion adds one entry, so two files must
    // give two.
    QObject::connect(dialog.findChild<QListWidget*>(ui::controlName(1188))->model(), &QAbstractItemModel::rowsInserted,
                     [&] { waiting.push_back(QApplication::overrideCursor() != nullptr &&
                                             QApplication::overrideCursor()->shape() == Qt::WaitCursor); });
    dialog.OpenDataFiles();
    EXPECT_EQ(waiting, (std::vector<bool>{true, true}));
    // The override cursor belongs to the whole application, so one left behind would show in every
    // window after the files are listed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QString notInteger = NotAnInteger();
    // Each case has the field, the text and the expected message. -1 and 4294967296 are integers
    // just outside 0 to 4294967295 and get the range message; "1e5" and "12a" are no integers and
    // get the other one, although a floating point parser would take "1e5".
    const RefusedText cases[] = {
        {1099, "-1", ui::integerRangeMessage(0, UINT32_MAX)},
        {1113, "4294967296", ui::integerRangeMessage(0, UINT32_MAX)},
        {1113, "1e5", notInteger},
        {1099, "12a", notInteger},
    };
    for (const auto& c : cases) {
        // Both bounds are set back to good values before one is spoiled, so that a refusal can
        // come only from the field of this case and not from the one before.
        dialog.setItemText(1099, QStringLiteral("0"));
        dialog.setItemText(1113, QStringLiteral("4"));
        dialog.setItemText(c.id, QString::fromUtf8(c.text));
        const size_t asked = host.questions().size();
        dialog.OnExtract();
        EXPECT_FALSE(dialog.IsRunning()) << c.text;
        // Exactly one more message: the refusal must be said, and only once, even though the
        // dialog is reused for all cases.
        ASSERT_EQ(host.questions().size(), asked + 1) << c.text;
        EXPECT_EQ(host.questions().back().text, c.said) << c.text;
    }
    // List 1189 holds the outputs. That it is empty after the last case shows that none of the
    // refused starts got as far as making a file.
    EXPECT_TRUE(dialog.findChild<QListWidget*>(ui::controlName(1189))->count() == 0) << "no output was made";
}

// A recording numbered across the wrap, waveforms 4294967294, 4294967295, 0 and 1 in two files:
// the bounds offered are its first number and one past its last, unsigned, and bounds typed
// and pasted past 2^31 and across the wrap extract the waveforms from one to the other.
TEST(KEMWaveSplitDlg, FrameBoundsAcrossTheWrapAreTypedOrPastedAndExtractTheirWaveforms)
{
    TempFolder folder("splitwrap");
    for (int f = 0; f < 2; ++f) {
        HeaderCounts c;
        c.FileIndex = f;
        c.WaveStart = f == 0 ? -2 : 0;   // the field holds 4294967294 as the program writes it
        c.WaveCount = 2;
        c.SampleLength = 32;
        // The same number as WaveStart, unsigned as the records hold it. File 0 gets 4294967294
        // and 4294967295, file 1 gets 0 and 1.
        const uint32_t at = f == 0 ? 4294967294u : 0u;
        const std::string name = "VornData_26121410000" + std::to_string(f) + "000.aed";
        WriteWaveFile((folder.Path() / name).string(), c,
                      {Wave(at, 1, 32, At(10, 0, 2 * f)), Wave(at + 1, 128, 32, At(10, 0, 2 * f + 1))});
    }
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString((folder.Path() / "VornData_261214100001000.aed").string()));
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_EQ(dialog.itemText(1099), QStringLiteral("4294967294"));
    EXPECT_EQ(dialog.itemText(1113), QStringLiteral("2"));
    // The values go in the way a user enters them, because a line edit's validator acts on typing
    // and pasting but not on setText(). A validator for signed numbers would refuse 4294967295
    // here.
    tarq_test::TypeOver(dialog.control<QLineEdit>(1099), QStringLiteral("4294967295"));
    auto* last = dialog.control<QLineEdit>(1113);
    tarq_test::PasteOver(last, QStringLiteral("0"));
    // Checked before the run, so that a refused paste shows as such and not as a wrong number of
    // waveforms.
    ASSERT_EQ(last->text(), QStringLiteral("0"));
    dialog.OnExtract();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && dialog.Completed(); }));
    const auto out = ReadAll((folder.Path() / "toVornData_261214100000000.aed").string());
    // The last bound is itself extracted: from 4294967295 to 0 gives two waveforms. The first
    // bound is the larger number here, so the range has to be walked across the wrap; a plain
    // comparison of the two would find it empty.
    ASSERT_EQ(out.size(), 131072 + 2 * WaveRecordSize(32));
    // 4294967295 is channel 128's, 0 channel 1's.
    EXPECT_EQ(RecordAt<WaveRecord>(out, 131072).channel, 128u);
    EXPECT_EQ(RecordAt<WaveRecord>(out, 131072 + WaveRecordSize(32)).channel, 1u);
}

// The Delete key in the source list removes the highlighted source only: with the current
// row not highlighted (the list tabbed into) it removes nothing.
TEST(KEMWaveSplitDlg, TheDeleteKeyRemovesOnlyTheHighlightedSource)
{
    TempFolder folder("splitdelete");
    WriteTwoWaveFiles(folder);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString((folder.Path() / "VornData_261214100001000.aed").string()));
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    auto* sources = dialog.control<QListWidget>(1188);
    ASSERT_EQ(sources->count(), 2);
    const QString second = sources->item(1)->text();
    // The key is sent to the list itself, so neither focus nor an active window is needed.
    const auto pressDelete = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(sources, &press);
    };
    // NoUpdate moves the current row without selecting it, which is the state of a list that was
    // reached with the Tab key. The assertion after it makes sure that the test really starts from
    // there.
    sources->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(sources->selectedItems().isEmpty());
    pressDelete();
    EXPECT_EQ(sources->count(), 2);

    // The same row again, now current and selected, so the selection is the only difference
    // between the two key presses.
    sources->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    pressDelete();
    ASSERT_EQ(sources->count(), 1);
    // The count alone would not tell which row went; the one left must be the former second.
    EXPECT_EQ(sources->item(0)->text(), second);
}

// With no channel ticked, the button asks before it stops a run as it asks before it starts
// one; Cancel leaves the run going.
TEST(KEMWaveSplitDlg, StopWithNoChannelTickedAsksFirst)
{
    TempFolder folder("splitstop");
    HeaderCounts c;
    c.WaveCount = 1;
    c.SampleLength = 32;
    const std::string file = (folder.Path() / "VornData_261214100000000.aed").string();
    WriteWaveFile(file, c, {Wave(0, 1, 32, At(10, 0, 0))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(file));
    host.answerMessage(ui::IdOk);       // start with no channel
    host.answerMessage(ui::IdCancel);   // the first stop
    host.answerMessage(ui::IdOk);       // the second stop
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    dialog.control<QCheckBox>(1208)->click();   // every channel unticked
    // The first call asks because no channel is ticked, gets OK and starts the run. The same
    // method is the stop button while a run is on, so the two calls below ask to stop it.
    dialog.OnExtract();
    // The end of the run is posted to this thread, so until events are handled it runs.
    ASSERT_TRUE(dialog.IsRunning());
    dialog.OnExtract();
    // The file choice, the start without channels and the first stop make three. Cancel was the
    // answer to the last, so the run goes on and the button keeps the text it has during a run.
    ASSERT_EQ(host.questions().size(), 3u);
    EXPECT_EQ(host.questions().back().text, ui::str(372));
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_EQ(dialog.itemText(1103), ui::str(383));
    dialog.OnExtract();
    ASSERT_EQ(host.questions().size(), 4u);
    EXPECT_EQ(host.questions().back().text, ui::str(372));
    // The second stop has taken effect when the call returns, before any event is handled: the run
    // is over and the button is back to its idle text. The message about the end comes later,
    // through the events.
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(dialog.itemText(1103), ui::str(378));
    ASSERT_TRUE(Until([&] { return host.questions().size() == 5u; }));   // how the run ended
}

// Each way in which a chosen file can be of no use has its own message, followed by the path. The
// message comes when the file is chosen, not when the extraction is started.
TEST(KEMWaveSplitDlg, AChosenFileThatGivesNothingToExtractIsNamedWithItsReason)
{
    TempFolder folder("splitrefused");
    auto at = [&](const char* name) { return (folder.Path() / name).string(); };
    std::ofstream(at("VornData_1.pra"), std::ios::binary) << "garbage " << std::string(140000, 'g');
    std::ofstream(at("VornData_2.aed"), std::ios::binary);
    WriteHitFile(at("VornData_3.pra"), {}, {});
    // The content is that of a good hit file and only the ending is .fft, so the refusal shows
    // that the kind is taken from the name.
    WriteHitFile(at("VornData_4.fft"), {}, {Hit(0, 1, At(10, 0, 0))});
    // A good hit file as well, but its name has no underscore and label that would tie it to a
    // recording.
    WriteHitFile(at("VornData.pra"), {}, {Hit(0, 1, At(10, 0, 0))});
    const struct {
        std::string path;
        QString why;
    } cases[] = {
        {at("VornData_0.pra"), ui::L("文件无法打开：", "The file cannot be opened: ")},   // gone since it was chosen
        {at("VornData_1.pra"), ui::L("该文件不是记录文件：", "The file is not a recording: ")},
        {at("VornData_2.aed"), ui::L("该文件不是记录文件：", "The file is not a recording: ")},   // empty
        {at("VornData_3.pra"), ui::L("该文件中没有记录：", "The file holds no records: ")},
        {at("VornData_4.fft"),
         ui::L("该文件不是参数文件或波形文件：", "The file is neither a hit file nor a waveform file: ")},
        {at("VornData.pra"), ui::L("该文件不属于任何记录：", "The file belongs to no recording: ")},   // no label
    };
    for (const auto& c : cases) {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFile(QString::fromStdString(c.path));
        StubSession session;
        CKEMWaveSplitDlg dialog(session);
        dialog.OpenDataFiles();
        ASSERT_EQ(host.questions().size(), 2u) << c.path;   // the file, then the message
        EXPECT_EQ(host.questions().back().kind, ui::ScriptedHost::Kind::Message);
        EXPECT_EQ(host.questions().back().text.toStdString(), (c.why + QString::fromStdString(c.path)).toStdString());
        EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
        // Nothing to extract: the start button starts nothing and says nothing more.
        dialog.OnExtract();
        EXPECT_FALSE(dialog.IsRunning());
        EXPECT_EQ(host.questions().size(), 2u) << c.path;
    }
    // The three are VornData_1.pra, VornData_3.pra and VornData.pra, all written above.
    // VornData_0.pra was never made, so a fourth one would be an output.
    EXPECT_EQ(FilesOf(folder.Path(), ".pra").size(), 3u);   // no "to..." output was made
}

// An extraction that skipped damage says so, and says it ended, with the dialog idle (start
// button, no bar, the inputs enabled) at each message.
TEST(KEMWaveSplitDlg, TheDialogIsIdleAtEveryMessageAtTheEndOfARun)
{
    TempFolder folder("splitidle");
    const std::string input = (folder.Path() / "VornData_261214100000000.aed").string();
    WriteWaveFile(input, {}, {Wave(0, 1, 32, At(10, 0, 0)), Wave(1, 2, 32, At(10, 0, 1)), Wave(2, 1, 32, At(10, 0, 2))});
    // One byte more in the first waveform shifts everything behind it, so the second and third
    // records no longer start where the record size puts them. The reader has to find them again,
    // and the damage has to count as one stretch.
    ASSERT_TRUE(InsertByte(input, 131072 + 60));   // in the samples of the first waveform
    ui::ScriptedHost script;
    script.answerFile(QString::fromStdString(input));
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    SeenAtMessage host(script, [&] {
        return dialog.itemText(1103) + (dialog.control(1198)->isVisible() ? " bar" : " no bar") +
               (dialog.control(1109)->isEnabled() ? " inputs" : " no inputs");
    });
    ui::ScopedHost scoped(host);
    dialog.show();
    dialog.OpenDataFiles();
    dialog.OnExtract();
    // Three questions: the file choice, the report of the skipped stretch and the end of the run.
    // Waiting for the third makes sure that both messages were shown before their states are
    // compared.
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && script.questions().size() == 3; }));
    EXPECT_EQ(script.questions()[1].text, ui::L("跳过了 1 段损坏的波形数据。", "Skipped 1 damaged stretches of waveform data."));
    EXPECT_EQ(script.questions()[2].text, ui::str(376));
    // Two entries, one for each message. The dialog must already be idle at the first, which is
    // not yet the last word about the run.
    EXPECT_EQ(host.seen, (std::vector<QString>(2, ui::str(378) + " no bar inputs")));
}

TEST(KEMWaveSplitDlg, TheStartStopButtonStaysWhereItWasWhenARunStarts)
{
    TempFolder folder("splitbutton");
    // Build gives the name of the first file without its folder, or an empty string when it fails;
    // the path is put together below.
    const std::string first = RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(100, 0));
    ASSERT_FALSE(first.empty());
    // As the dialog opens, and filling the room it has on the 1280 x 800 and 1600 x 1000
    // screens the dialog tests use (less the 80 pixels a desktop takes).
    for (const QSize size : {QSize(), QSize(1280, 720), QSize(1600, 920)}) {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFile(QString::fromStdString((folder.Path() / first).string()));
        StubSession session;
        CKEMWaveSplitDlg dialog(session);
        dialog.show();
        if (size.isValid())
            dialog.resize(size);
        dialog.OpenDataFiles();
        const auto* button = dialog.control<QPushButton>(1103);
        // Position and size as one text, relative to the dialog and not to the direct parent, so a
        // move of any container in between is noticed too.
        auto where = [&] {
            const QPoint at = button->mapTo(&dialog, QPoint(0, 0));
            return ui::fmt("%d,%d %dx%d", at.x(), at.y(), button->width(), button->height()).toStdString();
        };
        // Layout changes wait for an event, and no events are handled between the two
        // measurements. Activating the layout by hand applies them now; without it the button
        // would seem to stay in place whatever the bar did to the layout.
        dialog.layout()->activate();
        const std::string idle = where();
        dialog.OnExtract();
        // The end of the run is posted to this thread: until events are handled the dialog
        // shows the run, whenever the worker finishes.
        ASSERT_TRUE(dialog.control<QProgressBar>(1198)->isVisible());
        dialog.layout()->activate();
        EXPECT_EQ(where(), idle) << dialog.width() << "x" << dialog.height();
        // The last question is still the file choice until the run has reported, so its kind has
        // to be looked at, not only whether the run is over.
        ASSERT_TRUE(Until([&] {
            return !dialog.IsRunning() && host.questions().back().kind == ui::ScriptedHost::Kind::Message;
        }));
        EXPECT_EQ(host.questions().back().text.toStdString(), ui::str(376).toStdString());
    }
}

TEST(KEMFileConvertDlg, ConvertsTheChosenFileAndSaysWhenItIsDone)
{
    TempFolder folder("convertdlg");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0)), Hit(1, 2, At(10, 0, 1))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    // Two messages are answered: the refusal to start without an output format, and the report at
    // the end.
    host.answerMessage(ui::IdOk);
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());   // one file: the time range is offered
    // The output folder is filled in with the folder of the chosen file, so the table lands beside
    // the input.
    EXPECT_EQ(dialog.itemText(1211), QString::fromStdString(folder.Path().string()));

    const size_t asked = host.questions().size();
    dialog.OnConvert();   // neither .txt nor .csv
    ASSERT_EQ(host.questions().size(), asked + 1);
    EXPECT_EQ(host.questions().back().text, ui::str(381));

    dialog.control<QCheckBox>(1193)->setChecked(true);
    // The clock is held before the run starts, so that the start time it takes is 5000 and the
    // time shown below can be exact.
    HeldTickClock clock(5000);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    ASSERT_EQ(host.questions().size(), asked + 2);
    // Only the beginning is compared: what stands in the brackets is left open here.
    EXPECT_TRUE(host.questions().back().text.startsWith(ui::str(376) + QStringLiteral("\r\n(")));
    auto* outputs = dialog.findChild<QListWidget*>(ui::controlName(1189));
    ASSERT_EQ(outputs->count(), 1);
    EXPECT_EQ(outputs->item(0)->text(), QString::fromStdString((folder.Path() / "Param_1.csv").string()));
    const std::string csv = ReadText((folder.Path() / "Param_1.csv").string());
    // One line of headings and one for each of the two hits.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);

    // The time taken counts on the monotonic clock, which the PC's clock being set back or
    // forward does not move.
    HeldTickClock::Set(5000 + 3725000);
    dialog.OnTimer();
    EXPECT_EQ(dialog.itemText(1086).toStdString(), "01:02:05");
}

// A recording's files are gathered under the wait cursor, which goes when they are listed.
TEST(KEMFileConvertDlg, TheAssociatedFilesAreGatheredUnderTheWaitCursor)
{
    TempFolder folder("convertwait");
    for (int f = 0; f < 2; ++f) {
        HeaderCounts c;
        c.FileIndex = f;
        // Each file holds one hit, numbered 0 and 1 in step with its header, so the two read as
        // one continuous recording.
        c.ParamStart = f;
        WriteHitFile((folder.Path() / ("VornData_26121410000" + std::to_string(f) + "000.pra")).string(), c,
                     {Hit(static_cast<uint32_t>(f), 1, At(10, 0, f))});
    }
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString((folder.Path() / "VornData_261214100000000.pra").string())});
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    // This option brings in the other files of the recording. It is ticked before the files are
    // opened because the gathering happens during that call. One file is chosen, and two rows are
    // expected.
    dialog.control<QCheckBox>(1083)->setChecked(true);
    std::vector<bool> waiting;
    QObject::connect(dialog.findChild<QListWidget*>(ui::controlName(1188))->model(), &QAbstractItemModel::rowsInserted,
                     [&] { waiting.push_back(QApplication::overrideCursor() != nullptr &&
                                             QApplication::overrideCursor()->shape() == Qt::WaitCursor); });
    dialog.OpenDataFiles();
    EXPECT_EQ(waiting, (std::vector<bool>{true, true}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The filter's order and the size limit are whole numbers and the band edges are numbers:
// other text is refused with the usual message and nothing starts.
TEST(KEMFileConvertDlg, FilterFieldsThatAreNoNumbersStartNothing)
{
    TempFolder folder("convertfields");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0))});
    const QString notInteger = NotAnInteger();
    const QString notNumber = NotANumber();
    // "1e2" is refused for the order, where a whole number is needed. "2,5" has a comma in place
    // of the decimal point, and "50MB" has a unit behind a good number: a field is taken as a
    // whole or not at all.
    const RefusedText cases[] = {{1226, "12a", notInteger}, {1226, "1e2", notInteger}, {1099, "x", notNumber},
                                 {1113, "2,5", notNumber}, {1085, "50MB", notInteger}};
    for (const auto& c : cases) {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFiles({QString::fromStdString(input)});
        StubSession session;
        // A new dialog for each case, so the other fields hold their defaults and only the one set
        // below can be refused.
        CKEMFileConvertDlg dialog(session);
        dialog.OpenDataFiles();
        // With an output format ticked, the message about a missing format cannot come first and
        // hide the one that is tested.
        dialog.control<QCheckBox>(1193)->setChecked(true);
        dialog.setItemText(c.id, QString::fromUtf8(c.text));
        const size_t asked = host.questions().size();
        dialog.OnConvert();
        EXPECT_FALSE(dialog.IsRunning()) << c.text;
        ASSERT_EQ(host.questions().size(), asked + 1) << c.text;
        EXPECT_EQ(host.questions().back().text, c.said) << c.text;
    }
    EXPECT_TRUE(FilesOf(folder.Path(), ".csv").empty());
}

// However a conversion ends, the dialog is idle (start button, no bar, the inputs enabled)
// when it says so.
TEST(KEMFileConvertDlg, TheDialogIsIdleWhenItSaysTheConversionEnded)
{
    TempFolder folder("convertidle");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0)), Hit(1, 2, At(10, 0, 1))});
    // The second pass calls OnConvert again at once, and during a run that call stops it. The end
    // message and the idle state are checked alike for a conversion that finished and one that was
    // stopped.
    for (const bool stop : {false, true}) {
        ui::ScriptedHost script;
        script.answerFiles({QString::fromStdString(input)});
        StubSession session;
        CKEMFileConvertDlg dialog(session);
        SeenAtMessage host(script, [&] {
            return dialog.itemText(1103) + (dialog.control(1198)->isVisible() ? " bar" : " no bar") +
                   (dialog.control(1109)->isEnabled() ? " inputs" : " no inputs");
        });
        ui::ScopedHost scoped(host);
        dialog.show();
        dialog.OpenDataFiles();
        dialog.control<QCheckBox>(1191)->setChecked(true);
        dialog.OnConvert();
        if (stop)
            dialog.OnConvert();
        ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
        // The file choice and one message: a stop must not bring a second one.
        ASSERT_EQ(script.questions().size(), 2u) << stop;
        EXPECT_TRUE(script.questions().back().text.contains(QStringLiteral("\r\n("))) << stop;
        EXPECT_EQ(host.seen.back(), ui::str(378) + " no bar inputs") << stop;
    }
}

// One chosen file that is no recording is dropped with message 316; the time range stays
// offered for the next choice.
TEST(KEMFileConvertDlg, OneChosenFileThatIsNoRecordingIsDropped)
{
    TempFolder folder("convertnone");
    const std::string garbage = (folder.Path() / "A_1.pra").string();
    const std::string headerOnly = (folder.Path() / "B_1.pra").string();
    std::ofstream(garbage, std::ios::binary) << "garbage " << std::string(140000, 'g');
    // The text begins like a header but is only 21 + 131000 = 131021 bytes long, 51 short of the
    // 131072 where records begin. It therefore has to be refused although its first bytes look
    // right.
    std::ofstream(headerOnly, std::ios::binary) << "<?xml version=\"1.0\"?>" << std::string(131000, ' ');
    for (const std::string& file : {garbage, headerOnly}) {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFiles({QString::fromStdString(file)});
        host.answerMessage(ui::IdOk);
        StubSession session;
        CKEMFileConvertDlg dialog(session);
        dialog.OpenDataFiles();
        ASSERT_EQ(host.questions().size(), 2u) << file;
        EXPECT_EQ(host.questions().back().text, ui::str(316));
        EXPECT_EQ(dialog.findChild<QListWidget*>(ui::controlName(1188))->count(), 0);
        // With two files the time range is not offered. A dropped file must not have that effect:
        // the check stays on and both pickers stay usable.
        EXPECT_TRUE(dialog.control(1200)->isEnabled());
        EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());
        EXPECT_TRUE(dialog.control(1202)->isEnabled());
        EXPECT_TRUE(dialog.control(1204)->isEnabled());
    }
}

// After a run every input is enabled again, then the options decide: the channel combo and the
// pickers by their checks, the filter edits by the type even while the filter is off.
TEST(KEMFileConvertDlg, AfterARunTheInputsAreEnabledAsTheirOptionsGive)
{
    TempFolder folder("convertdlg");
    const std::string first = (folder.Path() / "C_1.pra").string();
    const std::string second = (folder.Path() / "D_1.pra").string();
    WriteHitFile(first, {}, {Hit(0, 1, At(10, 0, 0))});
    WriteHitFile(second, {}, {Hit(0, 1, At(10, 0, 1))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(first), QString::fromStdString(second)});
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_FALSE(dialog.control(1200)->isEnabled()); // two files: no time range offered
    dialog.control<QCheckBox>(1193)->setChecked(true);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    // Box 1200 was disabled before the run, with two files, and is enabled after it, while the
    // pickers 1202 and 1204 stay disabled. The two band edges differ as well: 1099 can be edited
    // and 1113 cannot.
    const struct {
        int id;
        bool enabled;
    } expected[] = {
        {1200, true},  {1202, false}, {1204, false}, {1223, true}, {1158, false}, {1224, true},  {1275, false},
        {1226, true},  {1099, true},  {1113, false}, {1109, true}, {1083, true},  {1188, true},  {1206, true},
        {1208, true},  {1191, true},  {1193, true},  {1085, true}, {1196, true},  {1211, true},
    };
    for (const auto& e : expected)
        EXPECT_EQ(dialog.control(e.id)->isEnabled(), e.enabled) << e.id;
}

// A waveform file of two record lengths (cards of other sample lengths): the window the
// dialog offers ends behind its last record, and the conversion takes every record in it.
TEST(KEMFileConvertDlg, TheDefaultWindowOfAFileOfTwoRecordLengthsEndsBehindItsLastRecord)
{
    TempFolder folder("convertlengths");
    const std::string input = (folder.Path() / "C_1.aed").string();
    // The first record is shorter than the other two, so the place of the last one cannot be
    // worked out from the file size and a single record length.
    WriteWaveFile(input, {}, {Wave(0, 1, 32, At(10, 0, 0)), Wave(1, 2, 64, At(10, 0, 4)), Wave(2, 2, 64, At(10, 0, 9, 500))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    EXPECT_EQ(dialog.findChild<QDateTimeEdit*>(ui::controlName(1202))->dateTime(), QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));
    // The last record is at 10:00:09.500 and the window ends at 10:00:10. An end cut down to the
    // full second, 10:00:09, would leave that record out of the conversion.
    EXPECT_EQ(dialog.findChild<QDateTimeEdit*>(ui::controlName(1204))->dateTime(), QDateTime(QDate(2026, 12, 14), QTime(10, 0, 10)));
    EXPECT_TRUE(dialog.itemText(1214).endsWith(QStringLiteral(" to 14:10:00:09:500 000000)"))) << dialog.itemText(1214).toStdString();
    dialog.control<QCheckBox>(1193)->setChecked(true);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    auto* outputs = dialog.findChild<QListWidget*>(ui::controlName(1189));
    // A waveform conversion makes one file for each channel, here for 1 and 2, and the second has
    // the channel in its name as CH02.
    ASSERT_EQ(outputs->count(), 2);
    EXPECT_EQ(outputs->item(1)->text(), QString::fromStdString((folder.Path() / "CH02_Data_1.csv").string()));
}

TEST(KEMFileConvertDlg, AnOutputThatCannotBeMadeIsReportedAsAFailure)
{
    TempFolder folder("convertdlg");
    const std::string input = (folder.Path() / "C_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0))});
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    host.answerMessage(ui::IdOk);
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    // The folder is not created, so opening the output fails with ENOENT. The message has to give
    // the path that was tried, Param_1.txt in that folder, and the system's words for the error.
    dialog.setItemText(1211, QString::fromStdString((folder.Path() / "missing").string()));
    dialog.control<QCheckBox>(1191)->setChecked(true);
    dialog.OnConvert();
    ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    ASSERT_FALSE(host.questions().empty());
    EXPECT_TRUE(host.questions().back().text.startsWith(QStringLiteral("转换失败！")));
    EXPECT_TRUE(host.questions().back().text.contains(
        QString::fromStdString((folder.Path() / "missing/Param_1.txt").string() + ": " + std::strerror(ENOENT))))
        << host.questions().back().text.toStdString();
    EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
}

// Converts one file with the dialog's defaults (a single file gets the time range of its
// records) into CSV and gives the number of lines of the hit table; said: the last message.
size_t ConvertedLines(const std::string& input, QString* said = nullptr)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    StubSession session;
    CKEMFileConvertDlg dialog(session);
    dialog.OpenDataFiles();
    // The checks in these helpers are EXPECTs because ASSERT macros return without a value, which
    // a function with a result does not allow. After a failure the helper therefore goes on.
    EXPECT_TRUE(dialog.control<QCheckBox>(1200)->isChecked());
    dialog.control<QCheckBox>(1193)->setChecked(true);
    dialog.OnConvert();
    EXPECT_TRUE(Until([&] { return !dialog.IsRunning(); }));
    if (said != nullptr && !host.questions().empty())
        *said = host.questions().back().text;
    const std::filesystem::path table = std::filesystem::path(input).parent_path() / "Param_1.csv";
    const std::string csv = ReadText(table.string());
    // Removed so that another conversion in the same folder does not find this table, and no
    // caller counts the lines of an earlier run.
    std::filesystem::remove(table);
    // The line of headings is counted too, so a file with 61 hits gives 62.
    return static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n'));
}

// Extracts the group of one file with the dialog's default ranges; the output's bytes (none
// unless it completes).
std::vector<unsigned char> Extracted(const std::string& input, QString* said = nullptr, bool completes = true)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFile(QString::fromStdString(input));
    StubSession session;
    CKEMWaveSplitDlg dialog(session);
    dialog.OpenDataFiles();
    // Counted after the files are opened, so that the wait below is for a message of the run
    // itself and not for the file choice or something said while opening.
    const size_t asked = host.questions().size();
    dialog.OnExtract();
    EXPECT_TRUE(Until([&] { return !dialog.IsRunning() && host.questions().size() > asked; }));
    EXPECT_EQ(dialog.Completed(), completes);
    if (said != nullptr)
        *said = host.questions().back().text;
    const std::string out = dialog.OutputPath().toStdString();
    // A failed run may have deleted its output, so the result is empty and the path is not read.
    if (!completes)
        return {};
    auto bytes = ReadAll(out);
    // The output lies in the folder of the input, so it is taken away again once its bytes are
    // read.
    std::filesystem::remove(out);
    return bytes;
}

// Merges one file through the dialog; the last thing it told the user.
ui::ScriptedHost::Question Merged(const std::string& input)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerFiles({QString::fromStdString(input)});
    StubSession session;
    CDialogMerge merge(session);
    merge.AddFiles();
    merge.OnStartMerge();
    EXPECT_TRUE(Until([&] { return !merge.IsMerging(); }));
    // Without any question an empty one is returned, since back() on an empty list is not allowed.
    // The merged file is left in the folder.
    return host.questions().empty() ? ui::ScriptedHost::Question{} : host.questions().back();
}

TEST(DamagedRecordingDialogs, AKilledRecordingConvertsAndExtractsEveryCountedRecord)
{
    KilledRecording recording;
    std::string why;
    ASSERT_TRUE(recording.Make(why)) << why;
    // No pair was closed: each file is preallocated, zeros behind the hits its header counts.
    const std::string newest = recording.HitFiles().back();
    const size_t counted = std::stoul(Attribute(HeaderOf(ReadAll(newest)), "ParamCount"));
    // Makes sure of the test's premise: there is room for more than 1000 records behind the
    // counted ones. A tool that went by the file size would take the zeros there for hits.
    ASSERT_GT(std::filesystem::file_size(newest), 131072 + 256 * (counted + 1000));
    // The line of headings plus the hits that the header counts, and nothing from the zeros behind
    // them.
    EXPECT_EQ(ConvertedLines(newest), 1 + counted);

    // Given the first hit file, the extraction has to bring the hits of the whole recording. The
    // new header must count what was written, not what one of the sources counted.
    const auto hitFile = Extracted(recording.HitFiles().front());
    EXPECT_EQ(hitFile.size(), 131072 + 256 * size_t{kKilledHits});
    EXPECT_EQ(Attribute(HeaderOf(hitFile), "ParamCount"), std::to_string(kKilledHits));
    const auto waveFile = Extracted(recording.WaveFiles().front());
    EXPECT_EQ(waveFile.size(), 131072 + WaveRecordSize(2000) * kKilledWaves);
    EXPECT_EQ(Attribute(HeaderOf(waveFile), "WaveCount"), std::to_string(kKilledWaves));
}

TEST(DamagedRecordingDialogs, AHitFileCutInsideARecordConvertsAndExtractsItsWholeHits)
{
    TempFolder folder("cutdlg");
    const std::string cut = CutHitFile(folder.Path());
    ASSERT_FALSE(cut.empty());
    // Each tool's last message (string 376 says it is done) names the file with what it held
    // of what its header counts.
    const QString shortLines =
        ui::L("以下文件中的记录少于其文件头所记，只用了文件中的记录：",
              "These files hold fewer records than their headers count; only the records they hold were used:") +
        QStringLiteral("\n") + QString::fromStdString(cut) +
        ui::L("：文件头记 100 条记录，文件中有 61 条。", ": 61 of the 100 records its header counts.");
    QString said;
    // 61 hits and the line of headings: the record that was cut in two is left out, not converted
    // in part.
    EXPECT_EQ(ConvertedLines(cut, &said), 1u + 61);
    // The conversion adds more text behind this, so only the start is compared. The extraction
    // says nothing more and is compared in full.
    EXPECT_TRUE(said.startsWith(ui::str(376) + QStringLiteral("\n") + shortLines)) << said.toStdString();
    const auto file = Extracted(cut, &said);
    EXPECT_EQ(said.toStdString(), (ui::str(376) + QStringLiteral("\n") + shortLines).toStdString());
    EXPECT_EQ(file.size(), 131072u + 61 * 256);
    // The output's header counts the 61 hits it holds; copying the 100 of the source would make
    // the new file look cut as well.
    EXPECT_EQ(Attribute(HeaderOf(file), "ParamCount"), "61");

    const ui::ScriptedHost::Question merged = Merged(cut);
    EXPECT_EQ(merged.text.toStdString(), (QStringLiteral("Merge Completed.\n") + shortLines).toStdString());
    // The merge was completed, but the icon is a warning because records were missing.
    EXPECT_EQ(merged.icon, ui::Icon::Warning);
}

// Each block takes one tool through an input it has to refuse, and checks the last message. The
// session is shared, while host and dialog are made anew, so the blocks do not see each other's
// questions.
TEST(ToolOutcomes, NoToolReportsSuccessAfterRefusingAnInput)
{
    TempFolder folder("outcomes");
    const std::string good = (folder.Path() / "A_1.pra").string();
    const std::string garbage = (folder.Path() / "B_1.pra").string();
    WriteHitFile(good, {}, {Hit(0, 1, At(10, 0, 0))});
    std::ofstream(garbage, std::ios::binary) << "garbage " << std::string(140000, 'g');
    StubSession session;
    {
        // Refused when chosen; the conversion then has nothing to convert.
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFiles({QString::fromStdString(garbage)});
        CKEMFileConvertDlg dialog(session);
        dialog.OpenDataFiles();
        EXPECT_EQ(host.questions().back().text, ui::str(316));
        dialog.control<QCheckBox>(1193)->setChecked(true);
        dialog.OnConvert();
        ASSERT_TRUE(Until([&] { return !dialog.IsRunning(); }));
        EXPECT_EQ(host.questions().back().text, ui::L("没有可转换的数据文件，或者文件类型错误。",
                                                      "There is no convertible data file, or the file is of the wrong type."));
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Param_1.csv"));
    }
    {
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFiles({QString::fromStdString(good), QString::fromStdString(garbage)});
        CDialogMerge dialog(session);
        dialog.AddFiles();
        dialog.OnStartMerge();
        ASSERT_TRUE(Until([&] { return !dialog.IsMerging(); }));
        EXPECT_EQ(host.questions().back().text,
                  QStringLiteral("These files were left out of the merge:\n") + QString::fromStdString(garbage) +
                      QStringLiteral(" (") + ui::str(316) + QStringLiteral(")\nThe other files were merged into: ") +
                      QString::fromStdString((folder.Path() / "Merge-A_1.pra").string()));
    }
    {
        // A waveform source that is no longer a recording when its turn comes ends the run.
        TempFolder group("outcomes_split");
        HeaderCounts c;
        c.SampleLength = 32;
        const std::string first = (group.Path() / "VornData_261214100000000.aed").string();
        const std::string second = (group.Path() / "VornData_261214100001000.aed").string();
        WriteWaveFile(first, c, {Wave(0, 1, 32, At(10, 0, 0))});
        c.WaveStart = 1;
        WriteWaveFile(second, c, {Wave(1, 1, 32, At(10, 0, 1))});
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerFile(QString::fromStdString(first));
        CKEMWaveSplitDlg dialog(session);
        dialog.OpenDataFiles();
        // The file is spoiled after the dialog has listed it and before the run reads it, so the
        // check made on opening cannot catch it.
        std::ofstream(second, std::ios::binary | std::ios::trunc) << "no settings";
        const size_t asked = host.questions().size();
        dialog.OnExtract();
        ASSERT_TRUE(Until([&] { return !dialog.IsRunning() && host.questions().size() > asked; }));
        EXPECT_FALSE(dialog.Completed());
        // One message has to say it all: the reason, the file at fault, and where the records
        // taken so far are.
        ASSERT_EQ(host.questions().size(), asked + 1);
        const QString out = QString::fromStdString((group.Path() / "toVornData_261214100000000.aed").string());
        EXPECT_EQ(host.questions().back().text, ui::str(316) + QStringLiteral("\r\n") + QString::fromStdString(second) +
                                                   QStringLiteral("\r\n") +
                                                   ui::L("已提取的 1 条记录保存在：", "The 1 records extracted so far are in: ") + out);
        EXPECT_EQ(host.questions().back().icon, ui::Icon::Warning);
        // The waveform of the first file stays in the output: a source that is refused in mid-run
        // does not undo what was written before it.
        EXPECT_EQ(ReadAll(out.toStdString()).size(), 131072 + WaveRecordSize(32));
    }
}

TEST(ToolOutcomes, AFullDiskIsNamedAndTheTableKeepsOnlyWholeLines)
{
    TempFolder folder("fulldlg");
    const std::string first = RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(100, 0));
    ASSERT_FALSE(first.empty());
    const std::string input = (folder.Path() / first).string();
    const std::string table = (folder.Path() / "Param_1.csv").string();
    QString said;
    {
        // The limit lives in a block of its own, so it is lifted again before the one for the
        // merge is set.
        DiskFullAfter disk(300);
        ConvertedLines(input, &said);
    }
    // The table is named twice, as the file that could not be written and as the file whose
    // unfinished last line was cut off. Further text may follow, so only the start is compared.
    EXPECT_TRUE(said.startsWith(ui::L("转换失败！磁盘已满，无法写入文件：",
                                      "Conversion failed! The disk is full; the file could not be written: ") +
                                QString::fromStdString(table) + QStringLiteral("\n") +
                                ui::L("已截去未写完的最后一行：", "The unfinished last line was cut off: ") +
                                QString::fromStdString(table)))
        << said.toStdString();

    // With nothing left from the start, the merge fails at its first write. Its message gives the
    // full disk as the reason and does not claim a merged file.
    DiskFullAfter disk(0);
    EXPECT_EQ(Merged(input).text.toStdString(), "The disk is full; the merge was not completed.");
}

// A disk that refuses a write for another cause: the merge and the extraction name the file
// and the system's words for it.
TEST(ToolOutcomes, AFailedWriteIsNamedWithItsFileAndWhy)
{
    TempFolder folder("faileddlg");
    const std::string first = RecordingBuilder::Build(folder.Path().string() + "/", DamagedShape(100, 0));
    ASSERT_FALSE(first.empty());
    const std::string input = (folder.Path() / first).string();
    // The replacement fails as the system call does, with -1 and the cause in errno. It holds for
    // the whole process and for both tools below, so nothing between here and the reset may leave
    // the test early; an ASSERT there would let the failure reach the tests that follow.
    tools::CRecordWriter::SetWriteFunction([](int, const void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    });
    const QString why = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EIO));
    EXPECT_EQ(Merged(input).text.toStdString(),
              (QStringLiteral("An exception occurred in the data merge.\n") +
               QString::fromStdString(tools::CMergeEngine::MergedName(input)) + why)
                  .toStdString());
    QString said;
    // Told not to expect completion, the helper checks that the run did not complete and returns
    // no bytes; the message is what counts here.
    Extracted(input, &said, false);
    // Put back before the last comparison, so the normal write function is in place again however
    // that turns out.
    tools::CRecordWriter::SetWriteFunction(nullptr);
    EXPECT_EQ(said.toStdString(),
              (ui::L("写入文件失败，提取的文件已删除。", "Writing the file failed; the extracted file was deleted.") +
               QStringLiteral("\r\n") +
               QString::fromStdString(tools::ExtractOutputPath(folder.Path().string(), input)) + why)
                  .toStdString());
}

} // namespace
