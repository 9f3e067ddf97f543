// The ribbon of the main frame, built in code: application button, the seven categories
// with their panels and elements in order, and the two buttons of the tab row.
#include "App/MainFrame.h"

#include <QStringList>

#include "App/RibbonIds.h"
#include "App/RibbonImages.h"
#include "KEMCommon/Language.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

using namespace ribbon_ids;

namespace {

// Builds the ribbon from numbered strings, command ids and image indexes. CreateRibbon installs
// the images first, then calls one method per category, and the order of those calls is the order
// of the tabs. Each method works through the small helpers below, which create an element and hand
// it to its panel. The buttons hold no behaviour of their own: the id given to each is what the
// frame's command router uses to find a handler and an enabled state.
QString S(unsigned id)
{
    return ui::str(id);
}

// The two image arguments are indexes for the small and the large strip; -1 stands for no image of
// that size. The panel receives the new button, and nothing here deletes it.
ui::RibbonButton* Button(ui::RibbonPanel* panel, int id, const QString& label, int small, int large)
{
    return panel->add(new ui::RibbonButton(id, label, small, large));
}

void Separator(ui::RibbonPanel* panel)
{
    panel->add(new ui::RibbonSeparator);
}

// Name and key tip travel in one string, split by a line break: key tip "f" gives the name, a line
// break and "f". A panel's key tip is set by a separate call instead.
ui::RibbonCategory* Category(ui::RibbonBar* ribbon, unsigned nameId, const char* keyTip)
{
    return ribbon->addCategory(S(nameId) + QLatin1Char('\n') + QLatin1String(keyTip));
}

ui::RibbonPanel* Panel(ui::RibbonCategory* category, unsigned nameId, int icon, const char* keyTip)
{
    ui::RibbonPanel* panel = category->addPanel(S(nameId), icon);
    panel->setKeyTip(QLatin1String(keyTip));
    return panel;
}

} // namespace

// Returns 1 when the ribbon is built and -1 when there is no ribbon or an image strip is missing.
// Both checks come before the first category, so a failure does not leave a half-built ribbon.
int CMainFrame::CreateRibbon()
{
    if (m_ribbon == nullptr)
        return -1;
    const QImage small = ribbon_images::Strip(16);
    const QImage large = ribbon_images::Strip(32);
    if (small.isNull() || large.isNull())
        return -1;
    m_ribbon->setImages(ui::IconStrip(small, 16), ui::IconStrip(large, 32));
    // Must come before the tab row is built, which asks commandIcon whether About already has an
    // icon.
    m_ribbon->setCommandIcons(ribbon_images::CommandIcons());

    SetupApplicationButton();
    AddFileCategory();
    AddSampleCategory();
    AddViewCategory();
    AddReplayCategory();
    AddViewToolCategory();
    AddAnalysisCategory();
    AddHelpCategory();

    // The tab row: the visual-style menu, then the About button.
    auto* style = new ui::RibbonButton(-1, S(441));
    style->setMenu({ui::MenuItem(kStyleOffice2007Blue, QStringLiteral("Office 2007 (Blue)(&B)")),
                    ui::MenuItem(kStyleOffice2007Black, QStringLiteral("Office 2007 (Black)(&L)")),
                    ui::MenuItem(kStyleOffice2007Silver, QStringLiteral("Office 2007 (Silver)(&S)")),
                    ui::MenuItem(kStyleOffice2007Aqua, QStringLiteral("Office 2007 (Aqua)(&A)")),
                    ui::MenuItem(kStyleWindows7, QStringLiteral("Windows 7(&D)"))},
                   false, true);
    style->setToolTipText(S(442));
    style->setSmall(true);
    m_ribbon->addTabElement(style);
    auto* about = new ui::RibbonButton(kCmdAppAbout, QString());
    // The button has no caption, so without a command icon it would show nothing; the tab row
    // image then takes its place.
    if (m_ribbon->commandIcon(kCmdAppAbout).isNull())
        about->setCustomIcon(ui::IconStrip(ribbon_images::TabRow(), 16).icon(0));
    about->setSmall(true);
    m_ribbon->addTabElement(about);
    return 1;
}

// Tooltip and description are composed once, from the sample mode and language in force at this
// moment. Sample mode 1 names DRALM1, any other value K9T; language index 0 selects the Chinese
// text.
void CMainFrame::SetupApplicationButton()
{
    // The family word of the live driver kind is the same in both languages.
    const char* live = m_session.Settings().SampleMode == 1 ? "DRALM1" : "K9T";
    const bool zh = g_LanguageIndex.load() == 0;
    const QString tip = zh ? ui::fmt("当前支持是：%s。", live) : ui::fmt("The currently supported: %s. ", live);
    const QString description =
        zh ? ui::fmt("支持设备：%s、%s。不同设备，代表不同的数据来源。更改后需要重新启动才生效。", "K9T", "DRALM1")
           : ui::fmt("Supported devices are: %s, %s. Different devices represent different data sources. The changes "
                     "need to be restarted to take effect.",
                     "K9T", "DRALM1");
    m_ribbon->setApplicationButton(kCmdSwitchDevice, ribbon_images::ApplicationButton(), tip, description, 45);
}

void CMainFrame::AddFileCategory()
{
    ui::RibbonCategory* category = Category(m_ribbon, 447, "f");
    ui::RibbonPanel* settings = Panel(category, 448, 39, "zf");
    // The ids in this panel and the next must match the constants under which the router registers
    // the handlers: 32783, for example, is kCmdOpenSettings.
    Button(settings, 32783, S(449), 39, 39);
    Button(settings, 32784, S(450), 40, 40);
    Button(settings, 32786, S(452), 41, 41);
    Separator(settings);
    Button(settings, 32785, S(451), 38, 38);
    ui::RibbonPanel* data = Panel(category, 453, 2, "zd");
    Button(data, 32801, S(454), 2, 2);
    Button(data, 32799, S(455), 7, 7);
    Button(data, 33079, S(456), 11, 11);
}

void CMainFrame::AddSampleCategory()
{
    // ReplayProducedFile finds this tab by the text of string 460 in order to bring it to the
    // front, so the name here and kStrSampleCategory must change together.
    ui::RibbonCategory* category = Category(m_ribbon, 460, "s");
    ui::RibbonPanel* sample = Panel(category, 461, 80, "zs");
    Button(sample, 32779, S(463), 19, 19);
    Separator(sample);
    // Disabled while a driver runs, through OnUpdateEnableWhenIdle.
    Button(sample, 32780, S(461), 32, 32);
    Button(sample, 32782, S(466), 31, 31);
    Button(sample, 32781, S(467), 30, 30);
    ui::RibbonPanel* tag = Panel(category, 472, 24, "zt");
    Button(tag, 32816, S(473), 24, 24);
    Button(tag, 32798, S(474), 13, 13);
    ui::RibbonPanel* auxiliary = Panel(category, 475, 3, "za");
    // This button and the next are enabled only while the sample mode is 0, by
    // OnUpdateLocalHardwareOnly.
    Button(auxiliary, 32807, S(476), 3, 3);
    Button(auxiliary, 32815, S(623), -1, 1);
}

void CMainFrame::AddViewCategory()
{
    ui::RibbonCategory* category = Category(m_ribbon, kStrViewCategory, "v");
    ui::RibbonPanel* operation = Panel(category, 492, 33, "zs");
    Button(operation, 32776, S(127), 33, 33);
    Button(operation, 32777, S(493), 20, 20);
    operation->add(new ui::RibbonTableButton(S(130)));
    ui::RibbonPanel* type = Panel(category, 495, 86, "zt");
    Button(type, 33038, S(266), 86, 86);
    Button(type, 33039, S(267), 87, 87);
    Button(type, 33040, S(268), 88, 88);
    Button(type, 33041, S(497), 96, 96);
    Button(type, 33042, S(282), 99, 99);
    auto* gallery = type->add(new ui::RibbonListButton(S(498)));
    gallery->setImageSource(ribbon_images::LocationGallery());
    // The order of the strings is the order in the gallery, with 273 placed last. Seven items at
    // three per row make rows of three, three and one.
    gallery->setItemList({S(269), S(270), S(271), S(274), S(275), S(276), S(273)});
    gallery->setItemsPerRow(3);
    // No item is selected at the start.
    gallery->selectItem(-1);
    Button(type, 33051, S(499), 0, 0);
    Button(type, 33163, ui::L("强度活度分析", "Strength activity analysis"), -1, 49);
    Separator(type);
    // Here 33085 is both command id and string id. The replay category has a second button with
    // this id, and the one handler, OnGlobalParamFilter, serves both.
    Button(type, 33085, S(33085), -1, 1);
    Button(type, kCmdFullScreen, S(33093), 63, 63);
}

void CMainFrame::AddReplayCategory()
{
    // The same key string as Hardware And Sample.
    ui::RibbonCategory* category = Category(m_ribbon, 636, "s");
    ui::RibbonPanel* replay = Panel(category, 468, 26, "zp");
    Button(replay, 32788, S(469), 26, 26);
    Button(replay, 33085, S(33085), -1, 1);
    Separator(replay);
    Button(replay, 32789, S(468), 25, 25);
    // OnPauseReplay and OnStopReplay look this button up by its id to change the caption. It
    // starts with string 466, the one OnStopReplay puts back.
    Button(replay, 32791, S(466), 28, 28);
    Button(replay, 32792, S(467), 29, 29);
    Button(replay, 33072, S(471), 100, 100);
}

void CMainFrame::AddViewToolCategory()
{
    // Every button of this category has only a small image.
    ui::RibbonCategory* category = Category(m_ribbon, 583, "c");
    ui::RibbonPanel* common = Panel(category, 582, 2, "zc");
    // In this category each command id is also the id of its caption string. The ids must stay
    // within 563 to 581, the range routed to OnViewToolbarCommand, which passes the view the
    // distance from 563: 567 arrives as 4. Only 564 is handled apart, to save a picture.
    Button(common, 563, S(563), 2, -1);
    Button(common, 564, S(564), 41, -1);
    ui::RibbonPanel* table = Panel(category, 266, 65, "zh");
    Button(table, 565, S(565), 52, -1);
    Button(table, 566, S(566), 85, -1);
    ui::RibbonPanel* wave = Panel(category, 267, 6, "zw");
    Button(wave, 567, S(567), 6, -1);
    Button(wave, 568, S(568), 7, -1);
    // Buttons may be moved freely, as 571 standing before 569 shows; the id alone decides what the
    // view is told.
    Button(wave, 571, S(571), 57, -1);
    Separator(wave);
    Button(wave, 569, S(569), 58, -1);
    Button(wave, 570, S(570), 23, -1);
    Button(wave, 572, S(572), 56, -1);
    Separator(wave);
    Button(wave, 573, S(573), 52, -1);
    Button(wave, 574, S(574), 85, -1);
}

void CMainFrame::AddAnalysisCategory()
{
    ui::RibbonCategory* category = Category(m_ribbon, 520, "a");
    ui::RibbonPanel* operation = Panel(category, 501, 52, "zs");
    auto* group = operation->add(new ui::RibbonButtonGroup);
    // No captions: what follows the line break is the key tip.
    const struct {
        int id;
        const char* text;
        int image;
    } navigation[] = {{33055, "\nq", 52}, {33056, "\nm", 65}, {33058, "\nx", 76}, {33059, "\nv", 85}};
    for (const auto& item : navigation) {
        // Puts the number edit in front of 33058, so the row reads 33055, 33056, edit, 33058,
        // 33059. OnWaveNavigate subtracts 33055 from the id, so these buttons arrive as 0, 1, 3
        // and 4, and changing an id changes the direction.
        if (item.id == 33058) {
            auto* number = new ui::RibbonEdit(kEditWaveNumber, 40);
            number->setKeyTip(QStringLiteral("w"));
            group->add(number);
        }
        auto* button = new ui::RibbonButton(item.id, QString::fromLatin1(item.text), item.image, -1);
        button->setSmall(true);
        group->add(button);
    }
    // OnWaveNavigate finds the slider by this id and sets its position after each move; the id
    // lies just past the navigation range, which ends at 33059.
    auto* slider = operation->add(new ui::RibbonSlider(33060, 100));
    slider->setZoomButtons(true);
    slider->setRange(0, 200);
    slider->setPos(0);
    ui::RibbonPanel* wave = Panel(category, 502, 96, "zw");
    // This button and the next two stay disabled until the class of their analysis dialog is
    // registered.
    Button(wave, 33013, S(278), 96, 96);
    Button(wave, 33014, S(279), 97, 97);
    Button(wave, 32797, S(281), 98, 98);
    Button(wave, 33078, S(470), 48, 48);
    Button(wave, 33096, ui::L("强度活度分析", "Strength activity analysis"), -1, 49);
    ui::RibbonPanel* location = Panel(category, 477, 59, "zl");
    // Again command id and string id are the same number, 504.
    Button(location, 504, S(504), 59, 59);
}

void CMainFrame::AddHelpCategory()
{
    ui::RibbonCategory* category = Category(m_ribbon, 510, "h");
    ui::RibbonPanel* help = Panel(category, 510, 16, "zh");
    // The ids are qualified because this file opens only the ribbon_ids namespace.
    Button(help, frame_ids::kCmdLanguage, ui::L("语言选择", "Language"), 10, 10);
    Button(help, frame_ids::kCmdAbout, S(514), 17, 17);
}
