// A real window under Xvfb: a grid with a fixed column, check boxes and an open pick list,
// saved as a picture for a person to look at.
#include "GridWidgetSupport.h"

#include "VirtualGridWidget/GridImageList.h"

#include <UiKit/SysColor.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTest>

TEST(GridWidgetShot, FixedColumnCheckBoxesAndAnOpenPickList)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    // The picture is the purpose of this test, so a missing target directory is a failure here and
    // not a reason to skip.
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    const QString path = QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("grid_widget.png"));
    // A picture left by an earlier run would satisfy the QFile::exists check made after the screen
    // capture.
    QFile::remove(path);

    // QApplication keeps referring to argc and argv for as long as it lives, so neither may be a
    // temporary.
    static int argc = 1;
    static char name[] = "Controls_grid_xvfb";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const std::vector<std::string> modes = {"Off", "Threshold", "Float", "Fixed gain", "Auto"};
    FormulaOwner owner;
    // Texts are computed on each request and nothing is stored per row. The mode repeats every
    // five rows: row 7 gives 7 % 5 = 2, "Float". In the last column row 9 gives 40 + 9 % 7 = 42,
    // "42.0 dB".
    owner.text = [&](int col, int row) -> std::string {
        switch (col) {
        case 0: return std::to_string(row + 1);
        case 1: return "";
        case 2: return "Channel " + std::to_string(row + 1);
        case 3: return modes[static_cast<size_t>(row) % modes.size()];
        default: return std::to_string(40 + row % 7) + ".0 dB";
        }
    };
    // Rows 0, 3, 6 and so on answer 0 and the others 1, so both states are in the picture.
    owner.handlers[VGN_GETCHECKSTATE] = [](GridNotifyInfo& info) { info.CheckState = info.Row % 3 == 0 ? 0 : 1; };
    owner.handlers[VGN_GETEDITLIST] = [&](GridNotifyInfo& info) { info.EditList = modes; };

    QWidget window;
    window.setWindowTitle(QStringLiteral("Virtual grid"));
    window.setGeometry(0, 0, 640, 640);
    // The parent window deletes the grid. The owner is declared before the window and therefore
    // outlives both.
    auto* grid = new CVirtualGridWidget(GridMetrics{16, false}, &window);
    grid->setGeometry(10, 10, 620, 400);
    grid->SetOwner(&owner, 1001);
    grid->AddColumn("No.", 50, 2);
    grid->AddColumn("On", 40, 0);
    grid->AddColumn("Channel name", 140, 0);
    grid->AddColumn("Mode", 110, 0);
    grid->AddColumn("Threshold", 100, 1);
    grid->Columns()[1].CheckKind = 1;
    grid->Columns()[3].SetEditStyle(2);
    // Section captions are the owner's, set before the header follows the columns.
    const char* captions[] = {"No.", "On", "Channel name", "Mode", "Threshold"};
    CGridHeaderSections& sections = grid->Header().GetSections();
    // One index serves the sections, the captions and the columns, so the three must stay equal in
    // number and order when a column is added.
    for (int i = 0; i < sections.GetCount(); ++i) {
        sections[i].Caption = captions[i];
        sections[i].Alignment = grid->Columns()[i].Alignment;
    }
    grid->Header().SyncSectionsToColumns();
    grid->Fixed().SetCount(1);
    grid->SetCheckBoxes(1);
    grid->SetAllowEdit(1);
    grid->Rows().SetCount(64);

    // Below it, the other looks: raised header and fixed column, dotted lines, images, radio
    // buttons, greyed and blank check spaces.
    FormulaOwner styledOwner;
    styledOwner.text = [](int col, int row) -> std::string {
        if (col == 0)
            return "S" + std::to_string(row + 1);
        return col == 3 ? "a long text that ends with an ellipsis" : "row " + std::to_string(row + 1);
    };
    // The states cycle through 0, 1 and 2, so the six rows show each of them twice.
    styledOwner.handlers[VGN_GETCHECKSTATE] = [](GridNotifyInfo& info) { info.CheckState = info.Row % 3; };
    styledOwner.handlers[VGN_GETCHECKKIND] = [](GridNotifyInfo& info) {
        if (info.Col == 2 && info.Row == 3)
            info.CheckKind = 3;
    };
    styledOwner.handlers[VGN_GETCELLINFO] = [](GridNotifyInfo& info) {
        // The mask says what is being asked for; only image questions for column 1 are answered.
        // Row % 2 alternates between the two images added below, so there must be at least two.
        if (info.Mask == VGIF_IMAGE && info.Col == 1)
            info.ImageIndex = info.Row % 2;
    };
    CGridImageList images(16, 16);
    // The order decides the image index: red becomes 0 for the even rows and green 1 for the odd
    // ones. Each pixmap is filled with transparency first because a new QPixmap has undefined
    // content.
    for (QColor colour : {QColor(200, 40, 40), QColor(40, 140, 60)}) {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(2, 2, 12, 12);
        images.Add(image);
    }
    auto* styled = new CVirtualGridWidget(GridMetrics{16, false}, &window);
    styled->setGeometry(10, 420, 620, 200);
    styled->SetOwner(&styledOwner, 1002);
    styled->AddColumn("", 50, 0);
    styled->AddColumn("Image", 90, 0);
    styled->AddColumn("Radio", 90, 0);
    styled->AddColumn("Ellipsis", 150, 0);
    styled->Columns()[2].CheckKind = 2;
    styled->Columns()[3].CheckKind = 1;
    CGridHeaderSections& styledSections = styled->Header().GetSections();
    const char* styledCaptions[] = {"Set", "Image", "Radio", "A caption too long to fit"};
    for (int i = 0; i < styledSections.GetCount(); ++i)
        styledSections[i].Caption = styledCaptions[i];
    styled->Header().Flat = 0;
    styled->Header().SyncSectionsToColumns();
    styled->Fixed().Flat = 0;
    styled->Fixed().SetCount(1);
    styled->GridStyle = gsHorzLine | gsVertLine | gsDotLines;
    styled->ImageList = &images;
    styled->SetCheckBoxes(1);
    styled->Rows().SetCount(6);

    // A fatal assertion inside a helper only returns from the helper; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ShowWithGridFocus(window, *grid));

    grid->SetCursor(GridCell{3, 4}, 1, 1);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, ToQRect(grid->GetCellRect(GridCell{3, 4})).center());
    // The button is part of the condition because the next step clicks it, and a null button would
    // crash the test instead of failing it.
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->isVisible() && grid->Editor()->Button(); }));
    QTest::mouseClick(grid->Editor()->Button(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor()->List() && grid->Editor()->List()->isVisible(); }));
    EXPECT_EQ(grid->Editor()->List()->count(), static_cast<int>(modes.size()));
    // Keeps the event loop running for a moment, so that pending paints reach the screen before
    // another process reads it.
    QTest::qWait(300);

    // The whole screen, as a person sees it; the window's own picture when import fails.
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // The order matters: the exit status and code mean something only once the process has
    // finished. A program that cannot be started makes waitForFinished return false, which leads
    // to the window's own picture below.
    const bool imported = import.waitForFinished(20000) && import.exitStatus() == QProcess::NormalExit &&
                          import.exitCode() == 0 && QFile::exists(path);
    if (!imported) {
        ASSERT_TRUE(window.grab().save(path));
    }
    QImage shot(path);
    ASSERT_FALSE(shot.isNull());

    // Under the fixed column, below the last visible row's text, the fixed colour shows; the
    // picture is more than a blank window.
    const QPoint fixedCell = grid->viewport()->mapTo(&window, ToQRect(grid->GetCellRect(GridCell{0, 6})).topLeft() + QPoint(3, 3));
    const QPoint onScreen = window.mapToGlobal(fixedCell);
    // A capture of the root window is in screen coordinates, while a grab is in the window's own,
    // so the same spot has a different position in each.
    const QPoint inShot = imported ? onScreen : fixedCell;
    EXPECT_EQ(QColor(shot.pixel(inShot)), ui::sysQColor(ui::ColorBtnFace, grid->palette()));
    QSet<QRgb> colours;
    // Every third pixel in both directions is enough for counting colours: a 640 x 640 picture
    // gives 214 x 214 samples.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
}
