#pragma once
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "UiKit/Cmd.h"
#include "UiKit/Host.h"
#include "UiKit/RibbonCallback.h"

class QCheckBox;
class QFontMetrics;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;

// The element kinds of the ribbon. Every element is a widget that carries its command id
// (ui::commandId) and shows the state the router's update handlers give it; clicking it
// runs its command through the ribbon bar that holds it.
namespace ui {

class RibbonBar;

enum class RibbonKind {
    Button,
    CheckBox,
    ColorButton,
    Edit,
    ComboBox,
    Slider,
    ButtonGroup,
    Separator,
    Label,
    TableGallery,
    ListGallery,
};

// A large button's caption on two lines, broken at the blank nearest its middle, when it
// is wider than two large images; a caption without blanks stays on one line.
QString twoLineCaption(const QString& caption, const QFontMetrics& metrics);

class RibbonElement : public QWidget, public ICommandElement {
    Q_OBJECT
public:
    // text may carry a key tip after a line break: "Caption\nk".
    RibbonElement(RibbonKind kind, int id, const QString& text, QWidget* parent = nullptr);

    RibbonKind kind() const { return m_kind; }
    int id() const { return m_id; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QString keyTip() const { return m_keyTip; }
    void setKeyTip(const QString& keys) { m_keyTip = keys; }
    QString description() const { return m_description; }
    void setDescription(const QString& description);
    // The tool tip shows this text (the caption when empty) over the description.
    void setToolTipText(const QString& tip);
    QString toolTipText() const { return m_toolTipText; }

    int smallImage() const { return m_smallImage; }
    int largeImage() const { return m_largeImage; }
    void setImages(int smallImage, int largeImage);
    // Takes the images again from the bar (after the element moved into one).
    void reloadImages() { refreshImages(); }
    // Large elements take a whole column of their panel; small ones share it in rows of three.
    virtual bool isLarge() const { return false; }

    // The bar this element sits in (through its panel, group or popup), or null.
    RibbonBar* bar() const;

    void applyCmdUI(const CmdUI& state) override;

protected:
    // Runs this element's command through its bar; nothing while the element is detached.
    void fire();
    virtual void refreshText() {}
    virtual void refreshImages() {}
    virtual void applyCheck(int check);

private:
    void updateToolTip();

    RibbonKind m_kind;
    int m_id;
    QString m_text;
    QString m_keyTip;
    QString m_description;
    QString m_toolTipText;
    int m_smallImage = -1;
    int m_largeImage = -1;
};

class RibbonButton : public RibbonElement {
    Q_OBJECT
public:
    RibbonButton(int id, const QString& text, int smallImage = -1, int largeImage = -1, QWidget* parent = nullptr);

    bool isLarge() const override;
    // Forces the small look even with a large image (buttons in groups, the tab row).
    void setSmall(bool small);
    // A drop-down menu; its items run their ids through the bar's router. With
    // defaultCommand false the button only opens the menu. A right-aligned menu opens with
    // its right edge under the button's.
    void setMenu(const std::vector<MenuItem>& items, bool defaultCommand = false, bool rightAlign = false);
    QMenu* menu() const { return m_menu; }
    bool isChecked() const;
    void setChecked(bool checked);
    QToolButton* button() const { return m_button; }
    // A fixed square size (the application button).
    void setFixedButtonSize(int side);
    // An icon of its own (application button, tab row) instead of the bar's strips.
    void setCustomIcon(const QIcon& icon);

protected:
    void refreshText() override;
    void refreshImages() override;
    void applyCheck(int check) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillMenu(QMenu* menu, const std::vector<MenuItem>& items);

    QToolButton* m_button;
    QMenu* m_menu = nullptr;
    bool m_menuRightAligned = false;
    QIcon m_customIcon;
    int m_fixedSide = 0;
    bool m_small = false;
};

// A check box whose tick belongs to the program: a click runs the command, and the
// handler or the update handler sets the tick.
class RibbonCheckBox : public RibbonElement {
    Q_OBJECT
public:
    RibbonCheckBox(int id, const QString& text, QWidget* parent = nullptr);
    bool isChecked() const;
    void setChecked(bool checked);
    QCheckBox* box() const { return m_box; }

protected:
    void refreshText() override;
    void applyCheck(int check) override;

private:
    QCheckBox* m_box;
};

// A colour button with a drop-down of colours, an automatic colour and "more colours"
// through the host's colour question. Choosing a colour runs the command.
class RibbonColorButton : public RibbonElement {
    Q_OBJECT
public:
    RibbonColorButton(int id, const QString& text, int largeImage = -1, QWidget* parent = nullptr);

    bool isLarge() const override { return largeImage() >= 0; }
    uint32_t color() const { return m_color; }
    void setColor(uint32_t colorRef);
    void enableAutomaticButton(const QString& label, uint32_t colorRef);
    void enableOtherButton(const QString& label, const QString& toolTip);
    // What a choice in the drop-down does: store the colour, then run the command.
    void chooseColor(uint32_t colorRef);
    // The "more colours" item: asks the host; a cancelled question changes nothing.
    void chooseOtherColor();
    QToolButton* button() const { return m_button; }

protected:
    void refreshText() override;
    void refreshImages() override;

private:
    void rebuildMenu();

    QToolButton* m_button;
    QMenu* m_menu;
    uint32_t m_color = 0;
    bool m_hasAutomatic = false;
    QString m_automaticLabel;
    uint32_t m_automaticColor = 0;
    bool m_hasOther = false;
    QString m_otherLabel;
    QString m_otherToolTip;
    std::array<uint32_t, 16> m_customColors{};
};

// A labelled edit. Enter runs the command. An optional callback hears of focus changes
// and left-button presses before the edit handles them.
class RibbonEdit : public RibbonElement {
    Q_OBJECT
public:
    RibbonEdit(int id, int width, const QString& label = {}, int smallImage = -1, QWidget* parent = nullptr);
    ~RibbonEdit() override;

    QString editText() const;
    void setEditText(const QString& text);
    // Invoked with (value, 0); replaces an earlier one. An empty function removes it.
    void setCallback(Callback callback, int64_t value);
    QLineEdit* edit() const { return m_edit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refreshText() override;

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    Callback m_callback;
    int64_t m_value = 0;
};

// A labelled combo box whose items carry 64-bit data. A choice by the user selects the
// item, runs the command, then calls the selection callback with (id, index).
class RibbonComboBox : public RibbonElement {
    Q_OBJECT
public:
    using SelectionCallback = std::function<void(int id, int index)>;

    RibbonComboBox(int id, bool hasEditBox, int width, const QString& label = {}, int smallImage = -1,
                   QWidget* parent = nullptr);

    int addItem(const QString& text, int64_t data = 0);
    int count() const;
    void removeAllItems();
    QString itemText(int index) const;
    int64_t itemData(int index) const;
    // -1 when nothing is selected.
    int curSel() const;
    // Programmatic: no command, no callback. An index out of range clears the selection.
    bool selectItem(int index);
    int findItemByData(int64_t data) const;
    // The text shown: the typed text of an edit box, else the selected item's text.
    QString editText() const;
    void setEditText(const QString& text);
    void setSelectionCallback(SelectionCallback callback) { m_callback = std::move(callback); }
    // What a choice by the user does.
    void onSelectItem(int index);
    QComboBox* combo() const { return m_combo; }

protected:
    void refreshText() override;

private:
    QLabel* m_label;
    QComboBox* m_combo;
    SelectionCallback m_callback;
    bool m_programmatic = false;
    int m_width = 77;
};

// A slider, optionally with zoom buttons; moving it runs the command.
class RibbonSlider : public RibbonElement {
    Q_OBJECT
public:
    RibbonSlider(int id, int width, QWidget* parent = nullptr);
    void setZoomButtons(bool on);
    void setRange(int lo, int hi);
    int pos() const;
    void setPos(int pos);
    QSlider* slider() const { return m_slider; }

private:
    QSlider* m_slider;
    QToolButton* m_zoomOut;
    QToolButton* m_zoomIn;
};

// Small elements in one row.
class RibbonButtonGroup : public RibbonElement {
    Q_OBJECT
public:
    explicit RibbonButtonGroup(QWidget* parent = nullptr);
    // Takes ownership.
    void add(RibbonElement* element);
    const std::vector<RibbonElement*>& elements() const { return m_elements; }

private:
    std::vector<RibbonElement*> m_elements;
};

class RibbonSeparator : public RibbonElement {
    Q_OBJECT
public:
    explicit RibbonSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class RibbonLabel : public RibbonElement {
    Q_OBJECT
public:
    explicit RibbonLabel(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

protected:
    void refreshText() override;

private:
    QLabel* m_label;
};

} // namespace ui
