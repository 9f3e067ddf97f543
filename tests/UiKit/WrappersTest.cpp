#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMimeDatabase>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "UiKit/FolderDialog.h"
#include "UiKit/Host.h"
#include "UiKit/MemBitmap.h"

namespace {

class ScriptedHostScope {
public:
    ScriptedHostScope() { ui::setHost(&host); }
    ~ScriptedHostScope() { ui::setHost(nullptr); }
    ui::ScriptedHost host;
};

TEST(FolderDialog, ChosenFolderComesBackOnlyWithOk)
{
    ScriptedHostScope scope;
    scope.host.answerFolder("/data/recordings");
    CFolderDialog dialog("/data");
    dialog.SetTitle("Save folder");
    EXPECT_EQ(dialog.DoModal(), ui::IdOk);
    EXPECT_EQ(dialog.GetFolderPath(), "/data/recordings");
    ASSERT_EQ(scope.host.questions().size(), 1u);
    EXPECT_EQ(scope.host.questions()[0].kind, ui::ScriptedHost::Kind::Folder);
    EXPECT_EQ(scope.host.questions()[0].text, "Save folder");
    EXPECT_EQ(scope.host.questions()[0].file.directory, "/data");

    // Cancelled: the folder is the initial one again.
    EXPECT_EQ(dialog.DoModal(), ui::IdCancel);
    EXPECT_EQ(dialog.GetFolderPath(), "/data");
}

// While the picker is open its status line shows the selected folder, shortened: first the
// initial folder, then each folder the user selects.
TEST(FolderDialog, StatusLineFollowsTheSelectionShortened)
{
    QTemporaryDir root(QStringLiteral("/tmp/fd-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QString start = root.path();
    ASSERT_EQ(start.size(), 14);
    const QString sub = start + QStringLiteral("/recordings of the third vessel test");
    ASSERT_TRUE(QDir().mkpath(sub));
    // 35 characters and "...".
    const QStringList expected = {start, start + QStringLiteral("/recordings of the th...")};

    // Through the scripted host: the lines shown for the start and for the answer.
    {
        ScriptedHostScope scope;
        scope.host.answerFolder(sub);
        CFolderDialog dialog(start);
        EXPECT_EQ(dialog.DoModal(), ui::IdOk);
        ASSERT_EQ(scope.host.questions().size(), 1u);
        EXPECT_EQ(scope.host.questions()[0].status, expected);
    }

    // The program's picker: a status line under the folder view.
    QStringList seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* line = picker != nullptr ? picker->findChild<QLabel*>(QStringLiteral("status")) : nullptr;
        auto* view = picker != nullptr ? picker->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        if (view == nullptr)
            return;
        if (line == nullptr) {
            picker->reject(); // no status line to follow
            return;
        }
        if (seen.isEmpty())
            seen << line->text();
        if (line->text() != seen.back()) {
            seen << line->text();
            poll.stop();
            static_cast<QDialog*>(picker)->accept(); // "Choose" on the folder shown
            return;
        }
        // The user goes into the subfolder once the folder view lists it.
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex item = model->index(r, 0, view->rootIndex());
            if (item.data().toString() == QStringLiteral("recordings of the third vessel test"))
                emit view->activated(item);
        }
    });
    poll.start();
    CFolderDialog dialog(start);
    EXPECT_EQ(dialog.DoModal(), ui::IdOk);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(QDir(dialog.GetFolderPath()), QDir(sub));
}

TEST(FolderDialog, ShortensLongPathsForTheStatusLine)
{
    const QString p35(35, QChar('a'));
    const QString p36 = p35 + "b";
    EXPECT_EQ(CFolderDialog::ShortenPath(""), "");
    EXPECT_EQ(CFolderDialog::ShortenPath(p35), p35);
    EXPECT_EQ(CFolderDialog::ShortenPath(p36), p35 + "...");
    EXPECT_EQ(CFolderDialog::ShortenPath(p36).size(), 38);
}

// Every file dialog of the program names a file's kind by its name alone: a file whose name
// does not tell is not read for it (a kernel file that blocks on a read would stop the program).
TEST(FileDialogs, NameAFilesKindByItsNameAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notes = folder.filePath(QStringLiteral("notes"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    file.close();
    const QMimeDatabase types;
    const QString byName = types.mimeTypeForFile(notes, QMimeDatabase::MatchExtension).comment();
    ASSERT_NE(types.mimeTypeForFile(notes, QMimeDatabase::MatchContent).comment(), byName);

    QStringList kinds;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            kinds << picker->iconProvider()->type(QFileInfo(notes));
            picker->reject();
        }
    });
    poll.start();
    ui::QtHost host;
    ui::FileDialog request;
    request.directory = folder.path();
    host.openFile(request);
    host.openFiles(request);
    host.saveFile(request);
    host.pickFolder(QStringLiteral("folder"), folder.path(), {});
    EXPECT_EQ(kinds, QStringList({byName, byName, byName, byName}));
}

TEST(MemBitmap, CreateAnswersZeroForAPictureAndNonZeroWhenNoneCouldBeMade)
{
    QWidget window;
    window.resize(300, 200);
    CMemBitmap bitmap;
    ASSERT_EQ(bitmap.Create(&window, QRect(10, 20, 200, 100)), 0);
    EXPECT_EQ(bitmap.Image().size(), QSize(200, 100) * window.devicePixelRatioF());

    // What is drawn into it is what comes out on the target.
    bitmap.Image().fill(Qt::white);
    {
        QPainter p(&bitmap.Image());
        p.fillRect(QRect(0, 0, 10, 10), Qt::red);
    }
    QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        bitmap.CopyTo(p, QPoint(50, 60));
    }
    EXPECT_EQ(target.pixelColor(55, 65), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(100, 100), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(10, 10), QColor(Qt::black));

    // Without a window nothing is tried, and the answer stays 0.
    struct Case {
        QWidget* window;
        QRect rect;
        int result;
    } failures[] = {{nullptr, QRect(0, 0, 10, 10), 0},
                    {&window, QRect(), 1},
                    {&window, QRect(QPoint(10, 10), QPoint(5, 20)), 1}};
    for (const Case& c : failures) {
        ASSERT_EQ(bitmap.Create(&window, QRect(0, 0, 10, 10)), 0);
        EXPECT_EQ(bitmap.Create(c.window, c.rect), c.result);
        EXPECT_FALSE(bitmap.IsValid());
    }
}

} // namespace
