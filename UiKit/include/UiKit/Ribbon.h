#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

#include "UiKit/Cmd.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

class QFrame;
class QHBoxLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// The ribbon bar: application button, category tabs with a row of extra elements on the
// right, and the panels of the active category. Commands of every element go through the
// one router the bar was made with.
namespace ui {

class RibbonCategory;
class RibbonKeyTips;

class RibbonPanel : public QWidget {
    Q_OBJECT
public:
    RibbonPanel(const QString& name, int collapsedIcon, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    int collapsedIcon() const { return m_icon; }
    QString keyTip() const { return m_keyTip; }
    void setKeyTip(const QString& keys) { m_keyTip = keys; }

    // Takes ownership. Large elements get a column of their own; small ones fill columns of
    // three rows; a separator closes the current column.
    RibbonElement* add(RibbonElement* element);
    template <typename T>
    T* add(T* element)
    {
        add(static_cast<RibbonElement*>(element));
        return element;
    }
    const std::vector<RibbonElement*>& elements() const { return m_elements; }
    // First element with the id, also inside button groups.
    RibbonElement* findById(int id) const;

    // A collapsed panel is one button with its icon and name; the button opens the
    // elements in a popup, and they come back when it closes.
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    int expandedWidth() const;
    int collapsedWidth() const;
    QToolButton* collapsedButton() const { return m_collapsedButton; }
    void openPopup();
    void closePopup();
    bool isPopupShown() const;
    QWidget* popup() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Popup;
    void takeBodyBack();

    QString m_name;
    int m_icon;
    QString m_keyTip;
    QVBoxLayout* m_outer;
    QWidget* m_body;
    QToolButton* m_collapsedButton;
    Popup* m_popup = nullptr;
    bool m_collapsed = false;
    int m_titleWidth = 0;
    QHBoxLayout* m_columns;
    QVBoxLayout* m_smallColumn = nullptr;
    int m_smallRows = 0;
    std::vector<RibbonElement*> m_elements;
};

class RibbonCategory : public QWidget {
    Q_OBJECT
public:
    // name may carry a key tip after a line break: "File\nf".
    RibbonCategory(const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QString keyTip() const { return m_keyTip; }

    RibbonPanel* addPanel(const QString& name, int collapsedIcon = -1);
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    RibbonPanel* panel(int index) const;
    // Deletes the panels from position on, so that a part of the category can be rebuilt.
    void removePanelsFrom(int position);
    RibbonElement* findById(int id) const;
    // Collapses panels from the last back until the rest fit the category's width, and
    // expands all that fit. Runs by itself when the category is shown, resized or laid out.
    void fitPanels();

protected:
    bool event(QEvent* event) override;

private:
    QString m_name;
    QString m_keyTip;
    QHBoxLayout* m_layout;
    bool m_fitting = false;
    std::vector<RibbonPanel*> m_panels;
};

class RibbonBar : public QWidget {
    Q_OBJECT
public:
    RibbonBar(CommandRouter& router, QWidget* parent = nullptr);
    ~RibbonBar() override;

    CommandRouter& router() const { return m_router; }

    // The image strips of the elements: 16-pixel small images, 32-pixel large ones.
    void setImages(const IconStrip& small, const IconStrip& large);
    const IconStrip& smallImages() const { return m_small; }
    const IconStrip& largeImages() const { return m_large; }
    // Pictures of their own for commands, in place of the strips' images for every element
    // with the id (16 and 32 pixels in one icon); a null icon for an id without one.
    void setCommandIcons(std::map<int, QIcon> icons);
    QIcon commandIcon(int id) const;

    // The application button: image, command, tool tip and description.
    RibbonButton* setApplicationButton(int id, const QImage& image, const QString& toolTip,
                                       const QString& description, int side = 45);
    RibbonButton* applicationButton() const { return m_appButton; }
    // The look of the "Windows 7" style: a low application button on the tab row.
    void setWindows7Look(bool on);
    bool windows7Look() const { return m_windows7Look; }
    // The height of the row that holds the tabs.
    int captionHeight() const;

    RibbonCategory* addCategory(const QString& name);
    int categoryCount() const { return static_cast<int>(m_categories.size()); }
    RibbonCategory* category(int index) const;
    int indexOf(const RibbonCategory* category) const;
    // Exact name match; -1 when no category has it.
    int findCategory(const QString& name) const;
    RibbonCategory* activeCategory() const;
    // A hidden category cannot be activated. False when it could not be.
    bool setActiveCategory(RibbonCategory* category);
    void showCategory(RibbonCategory* category, bool show);
    bool isCategoryVisible(const RibbonCategory* category) const;

    // Elements on the tab row, right of the tabs, in the order added. Takes ownership.
    RibbonElement* addTabElement(RibbonElement* element);
    const std::vector<RibbonElement*>& tabElements() const { return m_tabElements; }

    // First element with the id: the categories in order (only the visible ones when
    // visibleOnly), then the tab row and the application button.
    RibbonElement* findById(int id, bool visibleOnly = true) const;
    template <typename T>
    T* find(int id, bool visibleOnly = true) const
    {
        return dynamic_cast<T*>(findById(id, visibleOnly));
    }

    // Runs element's command and records it as the element that fired it while the
    // handler runs. False when nothing ran.
    bool execute(RibbonElement* element);
    // Runs a command that no element carries (menu items).
    bool execute(int id);
    // The element whose command is running, or null.
    RibbonElement* firedElement() const { return m_fired; }

    QTabBar* tabBar() const { return m_tabs; }
    // The letters that reach every category, panel and element from the keyboard.
    RibbonKeyTips* keyTips() const { return m_keyTips; }

signals:
    void activeCategoryChanged(int index);

private:
    void onTabChanged(int tabIndex);
    int tabIndexOf(const RibbonCategory* category) const;
    void refreshElementImages();

    CommandRouter& m_router;
    IconStrip m_small;
    IconStrip m_large;
    std::map<int, QIcon> m_commandIcons;
    RibbonButton* m_appButton = nullptr;
    int m_appSide = 45;
    bool m_windows7Look = false;
    QHBoxLayout* m_topRow;
    QHBoxLayout* m_tabRow;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    std::vector<RibbonCategory*> m_categories;
    std::vector<bool> m_visible;
    std::vector<RibbonElement*> m_tabElements;
    QPointer<RibbonElement> m_fired;
    RibbonKeyTips* m_keyTips;
};

} // namespace ui
