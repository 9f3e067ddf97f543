/*
 * Draws sample images in code and assembles them into a frame whose ribbon and caption bar send
 * their commands through the caller's router. The constructor sets the font and palette, then
 * stacks ribbon, caption bar, tab area and status bar from top to bottom, keeping each in a public
 * member for the tests to reach. No handler is registered here, so the caller decides what a
 * command does. The tests also rely on the order of categories, panels and menu items, so a change
 * of order has to be made there too.
 */
#include "RibbonDemo.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "UiKit/Res.h"
#include "UiKit/RibbonStyle.h"

namespace demo {

// Image i starts at x = i * side and shows its own number, so a wrong index can be seen in a
// picture.
QImage imageStrip(int count, int side)
{
    QImage strip(count * side, side, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the rounded squares do not cover the corners and
    // margins.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    QFont font = painter.font();
    font.setPixelSize(side / 2);
    painter.setFont(font);
    for (int i = 0; i < count; ++i) {
        // The inset keeps the outline inside its own image: for side 16 and i = 1 the square
        // starts at x = 17 and its outline ends at 31, the last column of that image.
        const QRect cell(i * side + 1, 1, side - 2, side - 2);
        // The hue must stay below 360, so it wraps: image 10 gets 370 % 360 = 10.
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 140, 220));
        painter.setPen(QColor(60, 60, 60));
        painter.drawRoundedRect(cell, side / 6, side / 6);
        painter.drawText(cell, Qt::AlignCenter, QString::number(i));
    }
    return strip;
}

QImage galleryStrip()
{
    QImage strip(7 * 48, 36, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (int i = 0; i < 7; ++i) {
        // With i at most 6 the hue ends at 300 and needs no wrapping.
        painter.setPen(QPen(QColor::fromHsv(i * 50, 200, 180), 2));
        painter.drawRect(i * 48 + 6, 4, 36, 28);
        // The radius grows from 4 to 10, which tells the images apart; the largest circle spans y
        // 8 to 28, inside the frame around it.
        painter.drawEllipse(QPoint(i * 48 + 24, 18), 4 + i, 4 + i);
    }
    return strip;
}

namespace {

QImage alarmImage()
{
    QImage image(16, 16, QImage::Format_RGB32);
    // The same white goes to setImage as 0xFFFFFF together with this picture.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 160, 0));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
    // The triangle was filled without an outline; the pen has to come back before the mark, which
    // would otherwise not be drawn.
    painter.setPen(Qt::black);
    painter.drawLine(8, 5, 8, 10);
    painter.drawPoint(8, 12);
    return image;
}

void buildRibbon(ui::RibbonBar& ribbon)
{
    // Both strips hold images 0 to 100, and the largest index used below is 87. An element with a
    // higher index would need longer strips.
    ribbon.setImages(ui::IconStrip(imageStrip(101, 16), 16), ui::IconStrip(imageStrip(101, 32), 32));
    // This button gets a picture of its own and no index, so it does not depend on the strips.
    ribbon.setApplicationButton(33169, imageStrip(1, 26),
                                ui::L("当前支持是：K9T。", "The currently supported: K9T. "),
                                ui::L("支持设备：K9T、DRALM1。", "Supported devices are: K9T, DRALM1."));

    // The part before the line break becomes the name and the part after it the key tip: "File"
    // and "f" in English.
    ui::RibbonCategory* file = ribbon.addCategory(ui::L("文件", "File") + QStringLiteral("\nf"));
    ui::RibbonPanel* settings = file->addPanel(ui::L("配置文件", "Settings File"), 39);
    // Typing z alone keeps the tips that begin with it open, and f then completes this one.
    settings->setKeyTip(QStringLiteral("zf"));
    settings->add(new ui::RibbonButton(32783, ui::L("打开配置", "Open Settings"), 39, 39));
    settings->add(new ui::RibbonButton(32784, ui::L("保存配置", "Save Settings"), 40, 40));
    settings->add(new ui::RibbonSeparator);
    settings->add(new ui::RibbonButton(32785, ui::L("加载默认", "Load Default"), 38, 38));

    ui::RibbonCategory* sample = ribbon.addCategory(ui::L("硬件与采集", "Hardware And Sample") + QStringLiteral("\ns"));
    ui::RibbonPanel* acquisition = sample->addPanel(ui::L("采集", "Sample"), 80);
    acquisition->add(new ui::RibbonButton(32779, ui::L("采集设置", "Sample Settings"), 19, 19));
    acquisition->add(new ui::RibbonButton(32780, ui::L("采集", "Sample"), 32, 32));

    // Tests reach this category by position, as category(2), so it has to stay the third one
    // added.
    ui::RibbonCategory* view = ribbon.addCategory(ui::L("视图", "View") + QStringLiteral("\nv"));
    ui::RibbonPanel* operation = view->addPanel(ui::L("视图操作", "View Operation"), 33);
    operation->add(new ui::RibbonButton(32776, ui::L("新视图组", "New view group"), 33, 33));
    operation->add(new ui::RibbonButton(32777, ui::L("合并", "Merge"), 20, 20));
    // No id is passed here; tests find this element through the class's kCommandId, as they do the
    // list button below.
    operation->add(new ui::RibbonTableButton(ui::L("分割", "Split")));
    ui::RibbonPanel* types = view->addPanel(ui::L("视图类型", "View Type"), 86);
    types->add(new ui::RibbonButton(33038, ui::L("参数表", "Data Table"), 86, 86));
    types->add(new ui::RibbonButton(33039, ui::L("波形图", "Waveform Graph"), 87, 87));
    auto* locations = types->add(new ui::RibbonListButton(ui::L("定位图", "Location View")));
    // The picture holds seven images for the seven names in the list below, so a change to one
    // needs the same change to the other.
    locations->setImageSource(galleryStrip());
    locations->setItemList({ui::L("线性定位图", "Linear Location Graph"), ui::L("平面定位图", "Plannar Location Graph"),
                            ui::L("立方体定位图", "Cube Location Graph"), ui::L("罐底定位图", "Tankbottom Location Graph"),
                            ui::L("柱面定位图", "Cylinder Location Graph"), ui::L("柱体定位图", "Solid Cylinder Graph"),
                            ui::L("球面定位图", "Sphere Location Graph")});
    // Tests drop this panel with removePanelsFrom(2) and expect two to remain, so it has to stay
    // the third and last.
    ui::RibbonPanel* graph = view->addPanel(ui::L("相关图设置", "Correlation graph setup"), -1);
    auto* xAxis = graph->add(new ui::RibbonComboBox(32857, false, 77, ui::L("X轴", "X   axis")));
    // The number after the text is the item's data and not its position: "Channel" has data 2 but
    // sits at position 1, while selectItem takes a position.
    xAxis->addItem(ui::L("到达时间", "Arrival time"), 1);
    xAxis->addItem(ui::L("通道", "Channel"), 2);
    xAxis->selectItem(0);
    auto* step = graph->add(new ui::RibbonComboBox(33081, false, 65, ui::L("步 长", "Step Size")));
    step->addItem(QStringLiteral("100ms"), 2);
    step->selectItem(0);
    graph->add(new ui::RibbonLabel(QStringLiteral("CMFCRibbonLabelEx")));
    auto* minimum = graph->add(new ui::RibbonEdit(33087, 60, ui::L("X范围最小", "X Range Min")));
    minimum->setEditText(QStringLiteral("0.25"));
    auto* maximum = graph->add(new ui::RibbonEdit(33086, 60, ui::L("最大", "X Range Max")));
    maximum->setEditText(QStringLiteral("1000.0"));
    auto* automatic = graph->add(new ui::RibbonCheckBox(33091, ui::L("自动", "Auto")));
    automatic->setChecked(true);
    graph->add(new ui::RibbonSeparator);
    auto* color = graph->add(new ui::RibbonColorButton(33015, ui::L("系列色", "Series Color"), 34));
    color->setColor(0x0000FF);

    ui::RibbonCategory* analysis = ribbon.addCategory(ui::L("分析", "Analysis") + QStringLiteral("\na"));
    ui::RibbonPanel* navigate = analysis->addPanel(ui::L("操作", "Operation"), 52);
    auto* group = new ui::RibbonButtonGroup;
    // With nothing before the line break the button has a key tip but no caption.
    group->add(new ui::RibbonButton(33055, QStringLiteral("\nq"), 52, -1));
    group->add(new ui::RibbonButton(33056, QStringLiteral("\nm"), 65, -1));
    group->add(new ui::RibbonEdit(33057, 40));
    group->add(new ui::RibbonButton(33058, QStringLiteral("\nx"), 76, -1));
    navigate->add(group);
    auto* slider = navigate->add(new ui::RibbonSlider(33060, 100));
    slider->setZoomButtons(true);
    slider->setRange(0, 200);

    ui::RibbonCategory* help = ribbon.addCategory(ui::L("帮助", "Help") + QStringLiteral("\nh"));
    ui::RibbonPanel* helpPanel = help->addPanel(ui::L("帮助", "Help"), 16);
    helpPanel->add(new ui::RibbonButton(33097, ui::L("语言选择", "Language"), 10, 10));
    helpPanel->add(new ui::RibbonButton(32804, ui::L("关于", "About"), 17, 17));

    // The -1 means no command of its own: the button only opens its menu, and the items carry the
    // ids.
    auto* style = new ui::RibbonButton(-1, ui::L("样式", "Style"));
    // Tests pick these items by position, for example the third one for 258, so new entries belong
    // at the end.
    style->setMenu({ui::MenuItem(249, QStringLiteral("Office 2007 (Blue)(&B)")),
                    ui::MenuItem(251, QStringLiteral("Office 2007 (Black)(&L)")),
                    ui::MenuItem(258, QStringLiteral("Windows 7(&D)"))});
    style->setToolTipText(ui::L("修改样式", "Modify Visual Style"));
    // Added before the other tab element because tests take the style button from the front of the
    // list.
    ribbon.addTabElement(style);
    ribbon.addTabElement(new ui::RibbonButton(57664, QString(), 0, -1));

    ribbon.setActiveCategory(view);
}

QWidget* placeholder(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    // A label does not fill its background by default; without this the white set below would not
    // show.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

DemoFrame::DemoFrame(ui::CommandRouter& router, QWidget* parent) : QWidget(parent)
{
    setFont(ui::uiFont());
    // Child widgets inherit the font and palette of the frame unless they set their own.
    setPalette(ui::paletteOf(ui::visualStyle(ui::kStyleDefault)));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ribbon = new ui::RibbonBar(router, this);
    buildRibbon(*ribbon);
    layout->addWidget(ribbon);

    alarmBar = new ui::CaptionBar(router, 262, this);
    alarmBar->setButton(ui::L("关闭提示.", "Close"), 260);
    alarmBar->setText(ui::L("参数12触发报警！", "Alarm triggered by no. 12 Hit Data!"));
    alarmBar->setImage(alarmImage(), 0xFFFFFF);
    alarmBar->setImageToolTip(ui::L("重要事项", "Important"), ui::L("当前没有提示信息。", "There is no informational message for the user."));
    alarmBar->setTextColor(255);
    layout->addWidget(alarmBar);

    tabs = new ui::ViewGroupTabs(this);
    tabs->enableActiveTabCloseButton(true);
    tabs->enableInPlaceEdit(true);
    splitter = new ui::GridSplitter(2, 2);
    splitter->setPane(0, 0, placeholder(ui::L("参数表", "Data Table")));
    splitter->setPane(0, 1, placeholder(ui::L("波形图", "Waveform Graph")));
    splitter->setPane(1, 0, placeholder(ui::L("相关图", "Correlation Graph")));
    splitter->setPane(1, 1, placeholder(ui::L("平面定位图", "Plannar Location Graph")));
    // The hook returns true only for the pane it has framed itself, the one at row 0 and column 0.
    splitter->setFrameHook([](QPainter& painter, const QRect& rect, int row, int column) {
        if (row != 0 || column != 0)
            return false;
        // The selected view: two nested one-pixel frames in red.
        painter.setPen(QColor(255, 0, 0));
        // A one-pixel outline reaches one pixel past the given width and height, hence the -1: in
        // a pane 100 wide it runs from 0 to 99, and the second one from 1 to 98.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
        return true;
    });
    tabs->addTab(splitter, ui::L("新视图组", "New view group"));
    tabs->addTab(placeholder(QString()), ui::L("新视图组", "New view group") + QStringLiteral(" 2"));
    tabs->setActiveTab(0);
    // The stretch of 1 gives the spare height to the tab area; the bars around it are added
    // without stretch.
    layout->addWidget(tabs, 1);

    statusBar = new ui::StatusBar(this);
    statusBar->addPane(642, ui::L("采集卡/通道总数", "Cards/Channel Count") + QStringLiteral(": 2 / 16"));
    statusBar->addPane(641, ui::L("文件", "File Name") + QStringLiteral(": --"));
    statusBar->addPane(521, ui::L("撞击总数", "Hit Count") + QStringLiteral(": 1024"));
    statusBar->addPane(529, ui::L("参数滤波器", "Parameter Filter:") + QStringLiteral(":   ") +
                                ui::L("硬件 - 关闭,   全局 - 开启,", "hardware - Close,   Global - Open,"));
    layout->addWidget(statusBar);
}

} // namespace demo
