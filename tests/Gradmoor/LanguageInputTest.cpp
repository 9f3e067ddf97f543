// The program started in a language, as the main program starts it, speaks it in Qt's own
// dialogs as well: the analyzer's file dialog, opened with a real click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "DialogStrengthActivityAnalyzer.h"
#include "GradmoorApp.h"
#include "RatingData.h"
#include "support/XInput.h"

namespace {

// The texts are compared as one value, so a mismatch shows the whole dialog at once.
struct FileDialogTexts {
    QString lookIn, fileName, fileType, open, cancel;
    bool operator==(const FileDialogTexts&) const = default;
};

// gtest prints both sides of a failed EXPECT_EQ through this operator; without it they would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const FileDialogTexts& t)
{
    return out << (QStringList{t.lookIn, t.fileName, t.fileType, t.open, t.cancel}.join(QStringLiteral(" / ")).toStdString());
}

// A label that is not found yields "(none)", which fails the comparison with a readable text
// instead of a null access.
QString LabelText(const QFileDialog& dialog, const char* name)
{
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("(none)");
}

// Starts the program with the language argument, clicks "Analyze file" and reads the file
// dialog that opens; then both dialogs are closed.
FileDialogTexts OpenFileDialogAfterStart(const char* language)
{
    FileDialogTexts seen;
    int step = 0;
    QTimer probe;
    // RunGradmoor returns only after its dialogs have closed, so the work is done from timer ticks
    // inside their event loops. The step moves from 0 (waiting for the analyzer) to 1 (clicked), 2
    // (texts read) and 3 (analyzer closed).
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* analyzer = dynamic_cast<CDialogStrengthActivityAnalyzer*>(modal);
        if (step == 0 && analyzer != nullptr && analyzer->isVisible()) {
            QWidget* button = analyzer->control(CDialogStrengthActivityAnalyzer::IdAnalyze);
            // The step stays 0, so the next tick tries again once the button can be clicked.
            if (button == nullptr || !button->isVisible())
                return;
            // Set before the click, so that a tick arriving while the click is delivered does not
            // click again.
            step = 1;
            tarq_test::ClickAt(button, button->rect().center());
        } else if (auto* files = qobject_cast<QFileDialog*>(modal); step == 1 && files != nullptr && files->isVisible()) {
            step = 2;
            const auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            seen = {LabelText(*files, "lookInLabel"), LabelText(*files, "fileNameLabel"),
                    LabelText(*files, "fileTypeLabel"),
                    buttons != nullptr ? buttons->button(QDialogButtonBox::Open)->text() : QString(),
                    buttons != nullptr ? buttons->button(QDialogButtonBox::Cancel)->text() : QString()};
            // Once the file dialog is gone the analyzer is the active modal window again, which
            // the last step waits for.
            files->reject();
        } else if (step == 2 && analyzer != nullptr) {
            step = 3;
            // Stopped before the analyzer closes, so no later tick acts on a window that is going
            // away.
            probe.stop();
            analyzer->reject();
        }
    });
    probe.start(50);
    char name[] = "Gradmoor";
    // Holds up to seven characters and the terminating null; snprintf cuts anything longer.
    char argument[8] = {};
    std::snprintf(argument, sizeof argument, "%s", language);
    char* argv[] = {name, argument, nullptr};
    RunGradmoor(2, argv);
    // A run that ended early leaves a lower step, and the texts may then be empty.
    EXPECT_EQ(step, 3) << "the file dialog did not open";
    return seen;
}

} // namespace

TEST(GradmoorLanguage, TheFileDialogSpeaksTheLanguageTheProgramWasStartedIn)
{
    const struct {
        const char* argument;
        FileDialogTexts texts;
    } cases[] = {
        {"1", {QString::fromUtf8("查找范围："), QString::fromUtf8("文件名称(&N)："), QString::fromUtf8("文件类型："),
               QString::fromUtf8("打开(&O)"), QString::fromUtf8("取消")}},
        {"0", {QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("Files of type:"),
               QStringLiteral("&Open"), QStringLiteral("Cancel")}},
    };
    // Language 0 runs after language 1 in the same process, so the second case also shows that the
    // first translation does not linger.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(OpenFileDialogAfterStart(c.argument), c.texts);
    }
    // Language and rating data belong to the process, so both go back to their defaults for the
    // tests that follow.
    SetGradmoorLanguage(0);
    LoadDefaultRatingData(RatingData());
}
