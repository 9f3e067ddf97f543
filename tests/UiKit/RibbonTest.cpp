#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "KEMCommon/Language.h"
#include "RibbonDemo.h"
#include "UiKit/Host.h"
#include "UiKit/Profile.h"
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonKeyTips.h"
#include "UiKit/RibbonStyle.h"
#include "support/TextPixels.h"

namespace {

class LanguageScope {
public:
    explicit LanguageScope(int index) : m_index(g_LanguageIndex.load()) { g_LanguageIndex = index; }
    ~LanguageScope() { g_LanguageIndex = m_index; }

private:
    int m_index;
};

// Mouse events straight to a widget: popups need no window manager that way.
void mouse(QWidget* widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The rows of face between a badge and the lowest ink of the caption it stands under, read from
// the picture of box in anchor (the badges are not in that picture); the box's outer two rows
// and columns are its border.
int RowsUnderCaption(QWidget* anchor, const QRect& box, const QWidget* badge)
{
    const QRect at(anchor->mapFrom(badge->parentWidget(), badge->pos()), badge->size());
    const QRect columns(at.left(), box.top() + 2, at.width(), box.height() - 4);
    const tarq_test::Ink ink = tarq_test::ReadInk(anchor->grab().toImage(), columns & box.adjusted(2, 0, -2, 0));
    return ink.Box.isEmpty() ? at.top() - box.top() : at.top() - ink.Box.bottom() - 1;
}

// The demo frame with every id handled, each run recorded with the element that fired it.
class RibbonFixture : public ::testing::Test {
protected:
    RibbonFixture() : frame(router)
    {
        router.onRange(1, 65535, [this](int id) {
            ran.push_back(id);
            fired.push_back(frame.ribbon->firedElement());
        });
        frame.resize(1200, 700);
        frame.show();
    }

    ui::CommandRouter router;
    LanguageScope english{1};
    demo::DemoFrame frame;
    std::vector<int> ran;
    std::vector<ui::RibbonElement*> fired;
};

} // namespace

TEST_F(RibbonFixture, AClickedButtonRunsItsIdThroughTheRouter)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    auto* open = ribbon.find<ui::RibbonButton>(32783);
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open->button(), Qt::LeftButton);
    ASSERT_EQ(ran, std::vector<int>{32783});
    EXPECT_EQ(fired.front(), open);
    EXPECT_EQ(ribbon.firedElement(), nullptr);

    // A button in a group and the application button go the same way.
    ribbon.find<ui::RibbonButton>(33058)->button()->click();
    ribbon.applicationButton()->button()->click();
    EXPECT_EQ(ran, (std::vector<int>{32783, 33058, 33169}));
    // The application button keeps its own image when the strips change, and the
    // Windows 7 look makes it low.
    ui::RibbonButton* app = ribbon.applicationButton();
    ribbon.setImages(ribbon.smallImages(), ribbon.largeImages());
    EXPECT_FALSE(app->button()->icon().isNull());
    EXPECT_EQ(app->button()->maximumSize(), QSize(45, 45));
    ribbon.setWindows7Look(true);
    EXPECT_TRUE(ribbon.windows7Look());
    EXPECT_LT(app->button()->maximumHeight(), 45);
    ribbon.setWindows7Look(false);
    EXPECT_EQ(app->button()->minimumSize(), QSize(45, 45));

    // The style menu's items run their own ids; the menu-only button has none.
    auto* style = dynamic_cast<ui::RibbonButton*>(ribbon.tabElements().front());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(ui::commandId(style), 0);
    style->menu()->actions().at(2)->trigger();
    EXPECT_EQ(ran.back(), 258);
}

TEST_F(RibbonFixture, UpdatePassDisablesUnhandledIdsAndSetsMarks)
{
    ui::CommandRouter own;
    own.on(32783, [] {});
    own.onUpdateRange(233, 258, [](ui::CmdUI& ui) { ui.radio = ui.id == 251; });
    own.onRange(233, 258, [](int) {});
    own.noEffect(33091);
    own.onUpdate(33091, [](ui::CmdUI& ui) { ui.check = 0; });
    demo::DemoFrame other(own);
    ui::IdleUpdater idle(own);
    idle.addRoot(&other);
    idle.runOnce();

    EXPECT_TRUE(other.ribbon->findById(32783)->isEnabled());
    EXPECT_FALSE(other.ribbon->findById(32784)->isEnabled());
    EXPECT_FALSE(other.ribbon->findById(ui::RibbonTableButton::kCommandId)->isEnabled());
    // The menu-only style button stays usable; its items show the radio mark.
    auto* style = dynamic_cast<ui::RibbonButton*>(other.ribbon->tabElements().front());
    EXPECT_TRUE(style->isEnabled());
    EXPECT_FALSE(style->menu()->actions().at(0)->isChecked());
    EXPECT_TRUE(style->menu()->actions().at(1)->isChecked());
    // A check box shows the update handler's mark, not its own.
    EXPECT_FALSE(other.ribbon->find<ui::RibbonCheckBox>(33091)->isChecked());
}

TEST_F(RibbonFixture, TablePickerHoversAndSplitsByTheClickedCell)
{
    auto* picker = frame.ribbon->find<ui::RibbonTableButton>(ui::RibbonTableButton::kCommandId);
    ASSERT_NE(picker, nullptr);
    // Hovering counts only while the popup is shown.
    picker->highlightCell(5);
    EXPECT_EQ(ui::RibbonTableButton::rows(), 0);

    QTest::mouseClick(picker->button(), Qt::LeftButton);
    ASSERT_TRUE(picker->isPopupShown());
    EXPECT_EQ(ui::RibbonTableButton::groupName(), QStringLiteral("Insert Table"));

    QWidget* popup = picker->popup();
    const QPoint origin(4, 20);
    // The 23rd cell marks 3 rows of 3 cells.
    mouse(popup, QEvent::MouseMove, origin + ui::RibbonTableButton::cellRect(22).center());
    EXPECT_EQ(ui::RibbonTableButton::rows(), 3);
    EXPECT_EQ(ui::RibbonTableButton::columns(), 3);
    EXPECT_EQ(ui::RibbonTableButton::groupName(), QStringLiteral("3x3 Table"));
    EXPECT_TRUE(ui::RibbonTableButton::cellMarked(22, 3, 3));
    EXPECT_TRUE(ui::RibbonTableButton::cellMarked(0, 3, 3));
    EXPECT_FALSE(ui::RibbonTableButton::cellMarked(23, 3, 3));
    EXPECT_FALSE(ui::RibbonTableButton::cellMarked(30, 3, 3));
    // Leaving the cells restores the caption.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(popup, &leave);
    EXPECT_EQ(ui::RibbonTableButton::groupName(), QStringLiteral("Insert Table"));

    // Cell 34: row 4, column 5. "%dx%d Table" names columns first.
    const QPoint cell = origin + ui::RibbonTableButton::cellRect(34).center();
    mouse(popup, QEvent::MouseMove, cell);
    EXPECT_EQ(ui::RibbonTableButton::groupName(), QStringLiteral("5x4 Table"));
    mouse(popup, QEvent::MouseButtonPress, cell);
    mouse(popup, QEvent::MouseButtonRelease, cell);
    EXPECT_FALSE(picker->isPopupShown());
    EXPECT_EQ(ran, std::vector<int>{ui::RibbonTableButton::kCommandId});
    EXPECT_EQ(fired.back(), picker);
    EXPECT_EQ(ui::RibbonTableButton::rows(), 4);
    EXPECT_EQ(ui::RibbonTableButton::columns(), 5);

    // Opening again starts from nothing hovered.
    picker->openPopup();
    EXPECT_EQ(ui::RibbonTableButton::rows(), 0);
    EXPECT_EQ(ui::RibbonTableButton::columns(), 0);
    picker->closePopup();
    EXPECT_EQ(ui::RibbonTableButton::cellAt(QPoint(-1, 3)), -1);
    EXPECT_EQ(ui::RibbonTableButton::cellAt(QPoint(10 * 18, 3)), -1);
    EXPECT_EQ(ui::RibbonTableButton::cellAt(QPoint(3, 8 * 18)), -1);
}

TEST_F(RibbonFixture, ListGalleryChoosesALocationViewByItem)
{
    auto* gallery = frame.ribbon->find<ui::RibbonListButton>(ui::RibbonListButton::kCommandId);
    ASSERT_NE(gallery, nullptr);
    gallery->setItemsPerRow(3);
    ASSERT_EQ(gallery->itemCount(), 7);
    EXPECT_EQ(gallery->images().count(), 7);
    EXPECT_EQ(gallery->groups(), QStringList{QStringLiteral("Built-In")});
    EXPECT_EQ(gallery->itemToolTip(6), QStringLiteral("Sphere Location Graph"));
    EXPECT_EQ(gallery->selectedItem(), -1);
    EXPECT_EQ(gallery->lastChosenItem(), -1);

    // The button itself runs the command with no choice made yet.
    QTest::mouseClick(gallery->button(), Qt::LeftButton);
    EXPECT_FALSE(gallery->isPopupShown());
    EXPECT_EQ(ran, std::vector<int>{ui::RibbonListButton::kCommandId});
    EXPECT_EQ(gallery->lastChosenItem(), -1);
    ran.clear();

    QTest::mouseClick(gallery->arrowButton(), Qt::LeftButton);
    ASSERT_TRUE(gallery->isPopupShown());
    // Measured on opening: images 36 high, the label under them.
    const QSize labels = gallery->labelSize();
    EXPECT_GT(labels.width(), 0);
    EXPECT_EQ(gallery->iconSize(), QSize(std::max(48, labels.width() + 6), 36 + labels.height() + 2));
    // Three to a row: item 4 sits in the middle of the second row.
    EXPECT_EQ(gallery->itemRect(4).top(), gallery->itemRect(1).bottom() + 1);
    EXPECT_EQ(gallery->itemRect(4).left(), gallery->itemRect(1).left());

    const QPoint at = gallery->itemRect(4).center();
    mouse(gallery->popup(), QEvent::MouseButtonPress, at);
    mouse(gallery->popup(), QEvent::MouseButtonRelease, at);
    EXPECT_FALSE(gallery->isPopupShown());
    EXPECT_EQ(gallery->selectedItem(), 4);
    EXPECT_EQ(gallery->lastChosenItem(), 4);
    EXPECT_EQ(ran, std::vector<int>{ui::RibbonListButton::kCommandId});
    EXPECT_EQ(fired.back(), gallery);

    // Marking the view's kind is no choice: no command, the last choice stays.
    gallery->selectItem(6);
    gallery->selectItem(9);
    EXPECT_EQ(gallery->selectedItem(), -1);
    EXPECT_EQ(gallery->lastChosenItem(), 4);
    EXPECT_EQ(ran.size(), 1u);

    // The cells widen to the longest label, so every label is whole under its image.
    gallery->setItemList({QStringLiteral("Cyl"), QStringLiteral("Tankbottom Location Graph With Endcaps")});
    EXPECT_EQ(gallery->images().count(), 14);
    EXPECT_EQ(gallery->groups().size(), 2);
    EXPECT_EQ(gallery->labelSize(), QSize(0, 0));
    gallery->measureLabels();
    for (int i = 0; i < gallery->itemCount(); ++i)
        EXPECT_EQ(gallery->displayedLabel(i), gallery->itemLabel(i)) << i;
    QTest::mouseClick(gallery->arrowButton(), Qt::LeftButton);
    ASSERT_TRUE(gallery->isPopupShown());
    EXPECT_GE(gallery->popup()->width(), gallery->itemRect(8).right() + 1);
    gallery->closePopup();
    // The second group starts a row of its own.
    EXPECT_EQ(gallery->itemRect(7).left(), gallery->itemRect(0).left());
    EXPECT_GT(gallery->itemRect(7).top(), gallery->itemRect(6).bottom());

    gallery->clear();
    EXPECT_EQ(gallery->itemCount(), 0);
    EXPECT_EQ(gallery->itemAt(QPoint(10, 30)), -1);
}

TEST_F(RibbonFixture, ComboRunsItsCommandThenTheSelectionCallback)
{
    auto* combo = frame.ribbon->find<ui::RibbonComboBox>(32857);
    ASSERT_NE(combo, nullptr);
    const int far = combo->addItem(QStringLiteral("Peak frequency"), int64_t{1} << 40);
    std::vector<std::pair<int, int>> calls;
    size_t commandsBefore = 0;
    combo->setSelectionCallback([&](int id, int index) {
        commandsBefore = ran.size();
        calls.emplace_back(id, index);
    });

    // Programmatic selection is silent.
    combo->selectItem(1);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(ran.empty());

    emit combo->combo()->activated(far);
    EXPECT_EQ(combo->curSel(), far);
    EXPECT_EQ(combo->itemData(far), int64_t{1} << 40);
    EXPECT_EQ(ran, std::vector<int>{32857});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front(), std::make_pair(32857, far));
    EXPECT_EQ(commandsBefore, 1u);
    EXPECT_EQ(combo->findItemByData(2), 1);
    EXPECT_EQ(combo->findItemByData(99), -1);

    EXPECT_FALSE(combo->selectItem(7));
    EXPECT_EQ(combo->curSel(), -1);
    EXPECT_EQ(combo->itemData(-1), 0);
    combo->removeAllItems();
    EXPECT_EQ(combo->count(), 0);
}

TEST_F(RibbonFixture, EditCallbackHearsFocusAndPressesBeforeTheEdit)
{
    auto* edit = frame.ribbon->find<ui::RibbonEdit>(33087);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->editText(), QStringLiteral("0.25"));
    std::vector<std::pair<int64_t, int64_t>> calls;
    QString textSeen;
    edit->setCallback(
        [&](int64_t value, int64_t other) {
            calls.emplace_back(value, other);
            textSeen = edit->editText();
            return int64_t{0};
        },
        77);

    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit->edit(), &in);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit->edit(), &out);
    mouse(edit->edit(), QEvent::MouseButtonPress, QPoint(3, 3));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair(int64_t{77}, int64_t{0}));

    // Enter runs the command with the typed text in place.
    edit->setEditText(QStringLiteral("12.5"));
    QTest::keyClick(edit->edit(), Qt::Key_Return);
    EXPECT_EQ(ran, std::vector<int>{33087});
    EXPECT_EQ(fired.back(), edit);

    // Without the callback nothing is called.
    edit->setCallback({}, 5);
    QApplication::sendEvent(edit->edit(), &in);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(RibbonFixture, CheckBoxAndColourButtonLeaveTheirStateToTheProgram)
{
    auto* box = frame.ribbon->find<ui::RibbonCheckBox>(33091);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked());
    // The click runs the command; the handler decides about the tick.
    QTest::mouseClick(box->box(), Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(ran, std::vector<int>{33091});
    EXPECT_EQ(fired.back(), box);

    auto* color = frame.ribbon->find<ui::RibbonColorButton>(33015);
    ASSERT_NE(color, nullptr);
    color->enableOtherButton(QStringLiteral("&More Colors..."), QStringLiteral("More Colors"));
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    script.answerColor(std::nullopt);
    color->chooseOtherColor();
    EXPECT_EQ(color->color(), 0x0000FFu);
    EXPECT_EQ(ran.size(), 1u);
    script.answerColor(0x00123456u);
    color->chooseOtherColor();
    EXPECT_EQ(color->color(), 0x00123456u);
    EXPECT_EQ(ran.back(), 33015);
    ASSERT_EQ(script.questions().size(), 2u);
    EXPECT_EQ(script.questions().back().color, 0x0000FFu);
}

TEST_F(RibbonFixture, CategoriesPanelsAndLookups)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    ASSERT_EQ(ribbon.categoryCount(), 5);
    ui::RibbonCategory* file = ribbon.category(0);
    EXPECT_EQ(file->name(), QStringLiteral("File"));
    EXPECT_EQ(file->keyTip(), QStringLiteral("f"));
    EXPECT_EQ(file->panel(0)->keyTip(), QStringLiteral("zf"));
    EXPECT_EQ(ribbon.findCategory(QStringLiteral("View")), 2);
    EXPECT_EQ(ribbon.findCategory(QStringLiteral("view")), -1);
    EXPECT_EQ(ribbon.activeCategory(), ribbon.category(2));

    // Tool tips follow the caption unless set, over the description.
    auto* save = ribbon.find<ui::RibbonButton>(32784, false);
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save Settings"));
    save->setText(QStringLiteral("Save"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save"));
    save->setDescription(QStringLiteral("Writes the settings file."));
    save->setToolTipText(QStringLiteral("Save Settings"));
    save->setText(QStringLiteral("Save it"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save Settings\nWrites the settings file."));

    // Key tips ride after a line break; such a button has no caption.
    auto* first = ribbon.find<ui::RibbonButton>(33055);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(first->keyTip(), QStringLiteral("q"));

    // The same id in two categories: the first visible one is found.
    ui::RibbonCategory* replay = ribbon.addCategory(QStringLiteral("Data Replay\ns"));
    auto* inReplay = replay->addPanel(QStringLiteral("Replay"), 26)->add(new ui::RibbonButton(32783, QStringLiteral("Open")));
    EXPECT_NE(ribbon.findById(32783), inReplay);
    ribbon.showCategory(file, false);
    EXPECT_EQ(ribbon.findById(32783), inReplay);
    EXPECT_NE(ribbon.findById(32783, false), inReplay);
    EXPECT_FALSE(ribbon.setActiveCategory(file));
    ribbon.showCategory(file, true);
    EXPECT_TRUE(ribbon.setActiveCategory(file));
    EXPECT_EQ(ribbon.activeCategory(), file);

    // Rebuilding a category from a position keeps the panels before it.
    ui::RibbonCategory* view = ribbon.category(2);
    ASSERT_EQ(view->panelCount(), 3);
    view->removePanelsFrom(2);
    EXPECT_EQ(view->panelCount(), 2);
    EXPECT_EQ(ribbon.findById(32857), nullptr);
    view->addPanel(QStringLiteral("Waveform setup"))->add(new ui::RibbonCheckBox(32818, QStringLiteral("Single channel")));
    EXPECT_NE(ribbon.find<ui::RibbonCheckBox>(32818), nullptr);
    EXPECT_EQ(ribbon.find<ui::RibbonEdit>(32818), nullptr);
    EXPECT_EQ(view->panelCount(), 3);
}

TEST_F(RibbonFixture, AHandlerMayRebuildThePanelOfTheElementThatFiredIt)
{
    ui::CommandRouter own;
    demo::DemoFrame other(own);
    ui::RibbonCategory* view = other.ribbon->category(2);
    bool sawItself = false;
    own.on(33091, [&] {
        sawItself = other.ribbon->firedElement() == other.ribbon->findById(33091);
        view->removePanelsFrom(2);
    });
    other.ribbon->find<ui::RibbonCheckBox>(33091)->box()->click();
    EXPECT_TRUE(sawItself);
    EXPECT_EQ(other.ribbon->firedElement(), nullptr);
    EXPECT_EQ(view->panelCount(), 2);
}

TEST(RibbonStyle, StylesArePalettesAndTheChoiceIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    ui::Profile profile(QStringLiteral("RibbonStyleTest"));
    EXPECT_EQ(ui::storedVisualStyle(profile), 249);

    QWidget window;
    const ui::VisualStyle seven = ui::applyVisualStyle(ui::kStyleWindows7, &window, profile);
    EXPECT_TRUE(seven.windows7Look);
    EXPECT_EQ(window.palette().color(QPalette::Window), seven.frame);
    EXPECT_EQ(ui::storedVisualStyle(ui::Profile(QStringLiteral("RibbonStyleTest"))), 258);

    const ui::VisualStyle black = ui::applyVisualStyle(ui::kStyleOffice2007Black, &window, profile, 258);
    EXPECT_FALSE(black.windows7Look);
    EXPECT_EQ(ui::storedVisualStyle(profile), 251);
    // An id of the range without a look of its own keeps the Office 2007 colours set.
    const ui::VisualStyle other = ui::visualStyle(250, ui::kStyleOffice2007Black);
    EXPECT_EQ(other.frame, black.frame);
    EXPECT_FALSE(other.windows7Look);
    EXPECT_NE(ui::visualStyle(ui::kStylePlain).frame, black.frame);
    // A stored value outside the range gives the default.
    profile.writeInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), 7);
    EXPECT_EQ(ui::storedVisualStyle(profile), 249);
}

TEST(RibbonStyle, FontsResolveToDebianFamiliesThatDrawChinese)
{
    // Qt keeps substitutes in lower case.
    const auto has = [](const QFont& font, const char* family) {
        return font.families().contains(QString::fromLatin1(family), Qt::CaseInsensitive);
    };
    const QFont font = ui::uiFont(QStringLiteral("SimSun"), 9.0);
    EXPECT_EQ(font.families().front().toLower(), QStringLiteral("wenquanyi micro hei"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.0);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei"));
    const QFont dialog = ui::uiFont();
    EXPECT_EQ(dialog.families().front().toLower(), QStringLiteral("dejavu sans"));
    EXPECT_EQ(QFontInfo(dialog).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(has(dialog, "WenQuanYi Micro Hei"));
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(0x91C7)); // 采
    EXPECT_TRUE(has(ui::uiFont(QStringLiteral("Arial")), "Liberation Sans"));
}

// Panels that do not fit collapse from the last one back; a collapsed panel opens its
// elements in a popup, where they still run their commands, and takes them back.
TEST_F(RibbonFixture, PanelsCollapseToFitAndOpenInAPopup)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    ui::RibbonCategory* wide = ribbon.addCategory(QStringLiteral("Wide\nw"));
    for (int p = 0; p < 3; ++p) {
        ui::RibbonPanel* panel = wide->addPanel(QStringLiteral("Panel %1").arg(p), p);
        for (int b = 0; b < 12; ++b)
            panel->add(new ui::RibbonButton(40000 + p * 100 + b, QStringLiteral("Button %1").arg(b), b, b));
    }
    ASSERT_TRUE(ribbon.setActiveCategory(wide));
    const auto collapsed = [wide] {
        QString marks;
        int used = 0;
        for (int i = 0; i < wide->panelCount(); ++i) {
            marks += wide->panel(i)->isCollapsed() ? QLatin1Char('c') : QLatin1Char('e');
            used += wide->panel(i)->isCollapsed() ? wide->panel(i)->collapsedWidth() : wide->panel(i)->expandedWidth();
        }
        EXPECT_LE(used, wide->width());
        return marks;
    };
    int all = 0;
    for (int i = 0; i < 3; ++i)
        all += wide->panel(i)->expandedWidth();
    frame.resize(all + 60, 700);
    QApplication::processEvents();
    EXPECT_EQ(collapsed(), "eee");

    // Room for the first panel and two collapsed ones only.
    frame.resize(wide->panel(0)->expandedWidth() + 2 * wide->panel(2)->collapsedWidth() + 60, 700);
    QApplication::processEvents();
    EXPECT_EQ(collapsed(), "ecc");

    ui::RibbonPanel* last = wide->panel(2);
    ui::RibbonElement* element = last->elements().front();
    EXPECT_FALSE(element->isVisible());
    last->collapsedButton()->click();
    ASSERT_TRUE(last->isPopupShown());
    EXPECT_TRUE(element->isVisible());

    EXPECT_EQ(ribbon.findById(element->id()), element);
    auto* button = dynamic_cast<ui::RibbonButton*>(element);
    ASSERT_NE(button, nullptr);
    button->button()->click();
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), element->id());
    last->closePopup();
    EXPECT_FALSE(element->isVisible());
    EXPECT_TRUE(last->isAncestorOf(element));

    frame.resize(all + 60, 700);
    QApplication::processEvents();
    EXPECT_EQ(collapsed(), "eee");
    EXPECT_TRUE(element->isVisible());
}

// The popup of a collapsed panel near the screen's right edge would run past it: it moves
// left onto the screen.
TEST_F(RibbonFixture, APopupAtTheRightEdgeStaysOnTheScreen)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    ui::RibbonCategory* wide = ribbon.addCategory(QStringLiteral("Edge\ne"));
    for (int p = 0; p < 2; ++p) {
        ui::RibbonPanel* panel = wide->addPanel(QStringLiteral("Panel %1").arg(p), p);
        for (int b = 0; b < 8; ++b)
            panel->add(new ui::RibbonButton(41000 + p * 100 + b, QStringLiteral("Button %1").arg(b), b, b));
    }
    ASSERT_TRUE(ribbon.setActiveCategory(wide));
    // Room for the first panel and the second collapsed, the window reaching past the screen's
    // right edge.
    const QRect screen = frame.screen()->availableGeometry();
    frame.resize(wide->panel(0)->expandedWidth() + wide->panel(1)->collapsedWidth() + 60, 500);
    frame.move(screen.right() - 200, screen.top());
    QApplication::processEvents();
    ui::RibbonPanel* last = wide->panel(1);
    ASSERT_FALSE(wide->panel(0)->isCollapsed());
    ASSERT_TRUE(last->isCollapsed());
    last->collapsedButton()->click();
    ASSERT_TRUE(last->isPopupShown());
    ASSERT_LT(last->popup()->width(), screen.width());
    ASSERT_GT(last->collapsedButton()->mapToGlobal(QPoint(0, 0)).x() + last->popup()->width(), screen.right());
    EXPECT_LE(last->popup()->geometry().right(), screen.right());
    EXPECT_GE(last->popup()->geometry().left(), screen.left());
    last->closePopup();
}

TEST_F(RibbonFixture, GroupButtonsCarryTheBarsImages)
{
    auto* first = frame.ribbon->find<ui::RibbonButton>(33055, false);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->button()->icon().isNull());
}

TEST_F(RibbonFixture, ComboGrowsForItsChosenItemAndShrinksWhenEmptied)
{
    ui::RibbonComboBox combo(5, false, 40, QStringLiteral("Mode"));
    const QString item = QStringLiteral("A rather long item text");
    combo.addItem(QStringLiteral("A"));
    combo.addItem(item);
    EXPECT_EQ(combo.combo()->width(), 40);
    combo.selectItem(1);
    EXPECT_GT(combo.combo()->width(), combo.combo()->fontMetrics().horizontalAdvance(item));
    combo.removeAllItems();
    EXPECT_EQ(combo.combo()->width(), 40);
}

TEST(RibbonCaption, LongLargeCaptionsBreakAtTheBlankNearestTheMiddle)
{
    const QFontMetrics metrics(QApplication::font());
    const std::pair<const char*, const char*> cases[] = {
        {"Merge", "Merge"},
        {"Strength activity analysis", "Strength activity\nanalysis"},
        {"Global Parameter Filter", "Global\nParameter Filter"},
        {"传感器自动测试传感器自动测试", "传感器自动测试传感器自动测试"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ui::twoLineCaption(QString::fromUtf8(in), metrics), QString::fromUtf8(out)) << in;
}

TEST(RibbonKeyTipMatch, TypedLettersFindTheTipWithoutCase)
{
    const QStringList tips{"f", "s", "zf", "zd", "s"};
    const struct {
        const char* typed;
        int exact;
        std::vector<int> open;
    } cases[] = {
        {"", -1, {}},
        {"F", 0, {}},
        {"s", 1, {}}, // the first of two equal tips
        {"z", -1, {2, 3}},
        {"zD", 3, {}},
        {"q", -1, {}},
        {"fz", -1, {}},
    };
    for (const auto& c : cases) {
        const ui::KeyTipMatch match = ui::matchKeyTips(tips, QString::fromLatin1(c.typed));
        EXPECT_EQ(match.Exact, c.exact) << c.typed;
        EXPECT_EQ(match.Open, c.open) << c.typed;
    }
}

// Alt alone shows the categories' letters under their tabs; a letter opens its category
// and shows the letters in it; an element's letter runs it; Escape steps back.
TEST_F(RibbonFixture, KeyTipsWalkFromTheTabsToACommand)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    ui::RibbonKeyTips* tips = ribbon.keyTips();
    QTest::keyClick(&frame, Qt::Key_Alt);
    ASSERT_EQ(tips->level(), ui::RibbonKeyTips::Level::Categories);
    EXPECT_EQ(tips->shownTips(), (QStringList{"F", "S", "V", "A", "H"}));
    const std::vector<QWidget*> labels = tips->shownLabels();
    ASSERT_EQ(labels.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const QRect tab = ribbon.tabBar()->tabRect(i);
        const QPoint under = ribbon.tabBar()->mapTo(&frame, QPoint(tab.center().x(), tab.bottom()));
        EXPECT_LE(std::abs(labels[static_cast<size_t>(i)]->geometry().center().x() - under.x()), 1) << i;
        // Room between the tab's name and its letter, and the letter still over the tab's edge.
        EXPECT_GE(RowsUnderCaption(ribbon.tabBar(), tab, labels[static_cast<size_t>(i)]), 2) << i;
        EXPECT_LE(labels[static_cast<size_t>(i)]->geometry().top(), under.y()) << i;
    }

    // A letter that begins no tip changes nothing.
    QTest::keyClick(&frame, Qt::Key_Q);
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Categories);
    QTest::keyClick(&frame, Qt::Key_A);
    EXPECT_EQ(ribbon.activeCategory()->name(), "Analysis");
    ASSERT_EQ(tips->level(), ui::RibbonKeyTips::Level::Category);
    EXPECT_EQ(tips->shownTips(), (QStringList{"Q", "M", "X"}));
    // Each under its element, though the category was laid out only now.
    const int elements[] = {33055, 33056, 33058};
    for (size_t i = 0; i < 3; ++i) {
        const QWidget* element = ribbon.findById(elements[i]);
        const QRect box(element->mapTo(&frame, QPoint(0, 0)), element->size());
        const QPoint middle = tips->shownLabels()[i]->geometry().center();
        EXPECT_TRUE(middle.x() >= box.left() && middle.x() <= box.right()) << elements[i];
        QWidget* anchor = ribbon.findById(elements[i]);
        EXPECT_GE(RowsUnderCaption(anchor, anchor->rect(), tips->shownLabels()[i]), 2) << elements[i];
    }
    QTest::keyClick(&frame, Qt::Key_Escape);
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Categories);
    QTest::keyClick(&frame, Qt::Key_A);
    QTest::keyClick(&frame, Qt::Key_M);
    EXPECT_EQ(ran, std::vector<int>{33056});
    EXPECT_EQ(fired.back(), ribbon.findById(33056));
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Off);
    EXPECT_TRUE(tips->shownTips().isEmpty());

    // F10 too; Escape leaves from the tabs, a click from anywhere.
    QTest::keyClick(&frame, Qt::Key_F10);
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Categories);
    QTest::keyClick(&frame, Qt::Key_Escape);
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Off);
    QTest::keyClick(&frame, Qt::Key_Alt);
    mouse(&frame, QEvent::MouseButtonPress, QPoint(5, 300));
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Off);

    // Alt used with another key is no call for the tips.
    QTest::keyPress(&frame, Qt::Key_Alt);
    QTest::keyClick(&frame, Qt::Key_S, Qt::AltModifier);
    QTest::keyRelease(&frame, Qt::Key_Alt);
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Off);
    EXPECT_EQ(ran.size(), 1u);
}

// A collapsed panel's two letters open its popup; Escape closes it and shows the
// category's letters again.
TEST_F(RibbonFixture, KeyTipsOpenACollapsedPanel)
{
    ui::RibbonBar& ribbon = *frame.ribbon;
    ui::RibbonCategory* wide = ribbon.addCategory(QStringLiteral("Wide\nw"));
    for (int p = 0; p < 3; ++p) {
        ui::RibbonPanel* panel = wide->addPanel(QStringLiteral("Panel %1").arg(p), p);
        panel->setKeyTip(QStringLiteral("z%1").arg(QChar('a' + p)));
        for (int b = 0; b < 12; ++b)
            panel->add(new ui::RibbonButton(40000 + p * 100 + b, QStringLiteral("Button %1").arg(b), b, b));
    }
    ASSERT_TRUE(ribbon.setActiveCategory(wide));
    frame.resize(wide->panel(0)->expandedWidth() + 2 * wide->panel(2)->collapsedWidth() + 60, 700);
    QApplication::processEvents();
    ASSERT_TRUE(wide->panel(2)->isCollapsed());
    ASSERT_FALSE(wide->panel(0)->isCollapsed());

    ui::RibbonKeyTips* tips = ribbon.keyTips();
    QTest::keyClick(&frame, Qt::Key_Alt);
    QTest::keyClick(&frame, Qt::Key_W);
    EXPECT_EQ(tips->shownTips(), (QStringList{"ZB", "ZC"}));
    for (int p = 1; p < 3; ++p) {
        QWidget* button = wide->panel(p)->collapsedButton();
        EXPECT_GE(RowsUnderCaption(button, button->rect(), tips->shownLabels()[static_cast<size_t>(p - 1)]), 2) << p;
    }
    QTest::keyClick(&frame, Qt::Key_Z);
    EXPECT_EQ(tips->shownTips(), (QStringList{"ZB", "ZC"}));
    QTest::keyClick(&frame, Qt::Key_C);
    EXPECT_TRUE(wide->panel(2)->isPopupShown());
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Popup);
    QTest::keyClick(wide->panel(2)->popup(), Qt::Key_Escape);
    EXPECT_FALSE(wide->panel(2)->isPopupShown());
    EXPECT_EQ(tips->level(), ui::RibbonKeyTips::Level::Category);
    EXPECT_EQ(tips->shownTips(), (QStringList{"ZB", "ZC"}));
    EXPECT_TRUE(ran.empty());
}
