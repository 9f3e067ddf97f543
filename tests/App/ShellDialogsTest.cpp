// The small dialogs of the shell, worked through their controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "App/AboutDlg.h"
#include "App/FileSaveDlg.h"
#include "FileSession.h"
#include "App/TagDialogs.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "SmallControls/HyperLink.h"
#include "support/DialogFit.h"
#include "support/TempFolder.h"
#include "UiKit/CommonInput.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace fs = std::filesystem;

namespace {

// Looks a control up by the object name ui::controlName() makes from its id. findChild gives null
// unless both that name and type T match, and several callers dereference the result at once.
template <typename T>
T* Control(QWidget& dialog, int id)
{
    return dialog.findChild<T*>(ui::controlName(id));
}

// Puts a scripted host in place for the length of each test, so that message boxes, folder
// questions and modal dialogs are answered by m_host and can be read back from it.
class ShellDialogs : public ::testing::Test {
protected:
    // Index 1 is English, the language of the literal texts compared below; TearDown puts the
    // shared index back to 0 for whatever runs next.
    void SetUp() override { g_LanguageIndex.store(1); }
    void TearDown() override { g_LanguageIndex.store(0); }
    // Keeps just the message boxes, in the order they came, so counts stay right when the host
    // also answers other kinds of question.
    QStringList Messages() const
    {
        QStringList texts;
        for (const auto& q : m_host.questions()) {
            if (q.kind == ui::ScriptedHost::Kind::Message)
                texts << q.text;
        }
        return texts;
    }

    // Must be declared before m_scopedHost: members are destroyed in reverse order, so the scope
    // that refers to the host ends while the host still exists.
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
};

} // namespace

TEST_F(ShellDialogs, FileQuestionRefusesUnderscoresAndEmptyFieldsAndMovesIntoTheChosenFolder)
{
    tarq_test::TempFolder folder;
    FileSession session;
    const fs::path before = fs::current_path();
    // Accepting the dialog changes the working folder of the whole process. The destructor puts it
    // back even when an ASSERT leaves the test early, and does so before folder is destroyed, as
    // backHome is declared later. The error_code overload keeps a failure from throwing out of the
    // destructor.
    struct BackHome {
        fs::path to;
        ~BackHome()
        {
            std::error_code ec;
            fs::current_path(to, ec);
        }
    } backHome{before};
    CKEMFileSaveDlg dialog(session);
    EXPECT_EQ(Control<QLineEdit>(dialog, CKEMFileSaveDlg::kEditName)->text(), QStringLiteral("Vorn"));
    EXPECT_EQ(Control<QLabel>(dialog, CKEMFileSaveDlg::kStaticFolder)->text(), QStringLiteral("/data/"));

    auto* name = Control<QLineEdit>(dialog, CKEMFileSaveDlg::kEditName);
    name->setText("run_1");
    // Enter in the name edit runs the OK handling once.
    dialog.show();
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], QStringLiteral("File name cannot contain the character '_'."));
    EXPECT_TRUE(dialog.isVisible());

    name->setText("");
    dialog.accept();
    EXPECT_EQ(Messages().back(), ui::str(613));
    name->setText("../up");
    dialog.accept();
    EXPECT_EQ(Messages().back(), ui::str(664));
    EXPECT_EQ(session.stored, 0);
    EXPECT_EQ(fs::current_path(), before) << "a refused name moves nothing";

    // A chosen folder gets one trailing separator, also when it had one.
    const QString chosen = QString::fromStdString(folder.Path().string());
    for (const QString& answer : {chosen, chosen + "/"}) {
        // The answer is queued before the click that asks for it. For a folder /tmp/x, the answers
        // /tmp/x and /tmp/x/ must both be shown as /tmp/x/.
        m_host.answerFolder(answer);
        Control<QPushButton>(dialog, CKEMFileSaveDlg::kButtonBrowse)->click();
        EXPECT_EQ(Control<QLabel>(dialog, CKEMFileSaveDlg::kStaticFolder)->text(), chosen + "/");
    }
    name->setText("run1");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(session.path, folder.Path().string() + "/");
    EXPECT_EQ(session.name, "run1");
    // current_path() reports the resolved path, so the expected side goes through canonical(); a
    // temporary folder reached by a symbolic link would otherwise compare unequal.
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.Path())) << "the recording folder is the working folder";
}

TEST_F(ShellDialogs, AboutBoxLinksOpenThroughTheDesktopAndSayWhenTheyCannot)
{
    FileSession session;
    std::vector<QString> opened;
    bool opens = false;
    // The opener serves both links and captures locals by reference: flipping opens later changes
    // its answer without installing another, and it must be removed before opened and opens go out
    // of scope.
    CHyperLink::SetOpener([&](const QString& link) {
        opened.push_back(link);
        return opens;
    });
    CAboutDlg about(session);
    auto* mail = dynamic_cast<CHyperLink*>(Control<QWidget>(about, 1094));
    auto* web = dynamic_cast<CHyperLink*>(Control<QWidget>(about, 1095));
    // A missing control and one of another class both end up null here, since dynamic_cast passes
    // null through.
    ASSERT_NE(mail, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(mail->GetLinkUrl().startsWith(QStringLiteral("mailto:")));
    EXPECT_EQ(mail->GetLinkUrl().mid(7), mail->text()) << "the address shown is the one mailed";
    EXPECT_TRUE(web->GetLinkUrl().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(web->toolTip(), web->GetLinkUrl());
    EXPECT_EQ(web->CurrentColour(), 0x00FF0000u);

    // A desktop that cannot open it: the box with the reason, and the link stays unvisited.
    QTest::keyClick(web, Qt::Key_Space);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], web->GetLinkUrl());
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("Can't open link:\n\n")));
    EXPECT_EQ(m_host.questions().back().icon, ui::Icon::Warning);
    EXPECT_FALSE(web->Visited());

    opens = true;
    QTest::keyClick(mail, Qt::Key_Space);
    EXPECT_EQ(opened.back(), mail->GetLinkUrl());
    EXPECT_TRUE(mail->Visited());
    EXPECT_EQ(mail->CurrentColour(), 0x00800080u);
    EXPECT_EQ(Messages().size(), 1);
    CHyperLink::SetOpener(nullptr);
}

TEST_F(ShellDialogs, TagRemarkTakesAtMost512Characters)
{
    CKEMAddTagDlg dialog(nullptr, nullptr);
    auto* remark = Control<QTextEdit>(dialog, CKEMAddTagDlg::kEditRemark);
    remark->setPlainText(QString(512, QLatin1Char('a')));
    EXPECT_TRUE(Messages().isEmpty());
    remark->moveCursor(QTextCursor::End);
    // The 513th character is taken out again and reported once; undoing the insertion must not
    // raise a second message.
    remark->insertPlainText("b");
    EXPECT_EQ(remark->toPlainText(), QString(512, QLatin1Char('a')));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], ui::fmtRes(362, 512u));

    Control<QLineEdit>(dialog, CKEMAddTagDlg::kEditUs)->setText("-1");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "a number beyond 999 keeps the dialog open";
    // A fourth digit typed is kept and refused, not dropped into another number.
    Control<QLineEdit>(dialog, CKEMAddTagDlg::kEditUs)->setText("5");
    auto* ms = Control<QLineEdit>(dialog, CKEMAddTagDlg::kEditMs);
    // The text the dialog opened with is kept, so that the last accept() runs with a valid
    // millisecond field again.
    const QString shown = ms->text();
    ms->clear();
    QTest::keyClicks(ms, "1234");
    EXPECT_EQ(ms->text(), QStringLiteral("1234"));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Messages().back(), QStringLiteral("Please enter an integer between 0 and 999."));
    ms->setText(shown);
    Control<QLineEdit>(dialog, CKEMAddTagDlg::kEditUs)->setText("5");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Remark().size(), 512);
    // Five microseconds are 5,000 ns. The remainder drops whole milliseconds, which depend on the
    // text that field opened with.
    EXPECT_EQ(dialog.Offset() % 1'000'000, 5'000u);
}

TEST_F(ShellDialogs, CommonInputTrimsAndRefusesBlanks)
{
    CDialogCommonInput dialog;
    dialog.SetPrompt("Count:");
    dialog.SetInitialText("12");
    // Runs inside DoModal() in place of the user. accept() refuses the blank text, which leaves
    // the one message checked at the end; returning IdOk then ends the dialog with "  250 " in the
    // edit, which comes back as "250".
    m_host.answerDialog([](QDialog& d) {
        EXPECT_EQ(Control<QLineEdit>(d, CDialogCommonInput::kEdit)->text(), QStringLiteral("12"));
        EXPECT_EQ(Control<QLabel>(d, CDialogCommonInput::kPrompt)->text(), QStringLiteral("Count:"));
        Control<QLineEdit>(d, CDialogCommonInput::kEdit)->setText("   ");
        static_cast<ui::Dialog&>(d).accept();
        EXPECT_NE(d.result(), QDialog::Accepted);
        Control<QLineEdit>(d, CDialogCommonInput::kEdit)->setText("  250 ");
        return ui::IdOk;
    });
    EXPECT_EQ(dialog.DoModal(), ui::IdOk);
    EXPECT_EQ(dialog.EnteredText(), QStringLiteral("250"));
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Nothing was entered.")});
}

// The shell's dialogs opened through the modal host, in both languages, show every control.
TEST_F(ShellDialogs, EveryDialogOpensShowingAllItsControls)
{
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    FileSession session;
    session.path = "/tmp/";
    session.name = "VornData";
    // Index 0 runs without loading a resource library, index 1 loads the one from TARQ_BIN_DIR.
    // The dialogs are built anew in each pass, after the language has been set.
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex.store(language);
        if (language == 1) {
            ASSERT_EQ(LoadResourceLibraryFrom(fs::path(bin) / kResourceLibraryFileName), 1);
        }
        const std::string lang = language == 0 ? " zh" : " en";
        const auto open = [&](ui::Dialog& dialog, const std::string& where) {
            // The script must be in place before doModal() asks for it. Showing the dialog and
            // processing events lets Qt finish the layout before the controls are checked, and
            // IdCancel ends it without accepting anything.
            m_host.answerDialog([&](QDialog& opened) {
                opened.show();
                QApplication::processEvents();
                tarq_test::ExpectEveryControlShown(opened, where);
                opened.hide();
                return ui::IdCancel;
            });
            dialog.doModal();
        };
        CDialogCommonInput input;
        open(input, "common input" + lang);
        CKEMFileSaveDlg file(session);
        open(file, "file" + lang);
        CKEMAddTagDlg tag(nullptr, nullptr);
        open(tag, "add tag" + lang);
        CAboutDlg about;
        open(about, "about" + lang);
        UnloadResourceLibrary();
    }
}
