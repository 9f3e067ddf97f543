#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QWidget;

// Key tips: Alt (pressed and let go alone) or F10 shows a letter on every category tab; its
// letter opens the category and shows the letters of its collapsed panels and of the
// elements that carry one; a panel's letters open its popup, an element's run its command
// (an edit gets the focus instead). Escape steps back one level; any other key or a click
// leaves.
namespace ui {

class RibbonBar;
class RibbonCategory;
class RibbonElement;
class RibbonPanel;

// Matching typed letters against the tips on show, without case: the tip typed in full, and
// the tips the letters begin.
struct KeyTipMatch {
    int Exact = -1;
    std::vector<int> Open;
};
KeyTipMatch matchKeyTips(const QStringList& tips, const QString& typed);

class RibbonKeyTips : public QObject {
    Q_OBJECT
public:
    enum class Level { Off, Categories, Category, Popup };

    explicit RibbonKeyTips(RibbonBar* bar);
    ~RibbonKeyTips() override;

    Level level() const { return m_level; }
    // The tips on show, in upper case, in the order of the targets.
    QStringList shownTips() const;
    // Where each shown tip stands, in the bar's window.
    std::vector<QWidget*> shownLabels() const;

    void start();
    void leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Target {
        QString Keys;
        QPointer<QWidget> Anchor;
        RibbonCategory* Category = nullptr;
        RibbonPanel* Panel = nullptr;
        RibbonElement* Element = nullptr;
        int Tab = -1;
    };

    void showCategories();
    void showCategory(RibbonCategory* category);
    void showPopup(RibbonPanel* panel);
    void addElements(QWidget* holder);
    void show(Level level);
    void placeLabels();
    void clearLabels();
    void typeKey(const QString& letter);
    void act(const Target& target);
    void stepBack();

    RibbonBar* m_bar;
    Level m_level = Level::Off;
    std::vector<Target> m_targets;
    std::vector<QLabel*> m_labels;
    QString m_typed;
    QPointer<RibbonPanel> m_popupPanel;
    RibbonCategory* m_category = nullptr;
    bool m_altAlone = false;
};

} // namespace ui
