#pragma once
// The grid's in-place editor: a one-line edit over the cell, with an ellipsis button or a
// drop-down pick list at its right edge depending on the cell's edit style.
#include "VirtualGrid/GridTypes.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

class CVirtualGridWidget;
class CGridEdit;

class CGridButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CGridButton(CGridEdit* editor);
    int Pressed = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CGridEdit* m_editor;
};

class CGridListBox : public QListWidget {
    Q_OBJECT
public:
    CGridListBox(CVirtualGridWidget* grid, QWidget* parent);
    // Every entry is this tall: the list's size follows from it.
    int ItemHeight() const;
    void AddEntry(const QString& text);

    // Where the editor shows the list, in grid client coordinates.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CVirtualGridWidget* m_grid;
};

class CGridEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CGridEdit(QWidget* parent);
    ~CGridEdit() override;

    void SetGrid(CVirtualGridWidget* grid) { m_grid = grid; }
    CVirtualGridWidget* Grid() const { return m_grid; }

    virtual bool IsCellEditable();
    virtual void CloseDropDown(bool accept);
    virtual void UpdateListBounds();
    virtual void UpdateList();
    virtual void UpdateStyle();
    virtual void ApplyListSelection(bool accept);
    virtual void UpdateContents();
    virtual void OnShowing() {}
    virtual void UpdateBounds(bool scrollCaret);
    virtual void CreateButton();
    virtual QWidget* GetDropDownList();
    void DropDown();
    void ShowEditor();
    void HideEditor();

    int Style = 0;
    int MultiLine = 0;
    int WordWrap = 0;
    int DropDownRows = 8;
    int DroppedDown = 0;
    int ButtonWidth;
    int Alignment = 0;
    CGridButton* Button() const { return m_button; }
    CGridListBox* List() const { return m_list; }

protected:
    // The editor takes every key, Tab included: it never moves the focus on.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Text that is not typed (a middle-click paste, a drop, an input method's text) meets the
    // rule of typed characters: a read-only cell takes none of it.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    GridCell Cell() const;
    // A read-only cell's editor takes no text, however it comes.
    bool TakesNoText();

    CVirtualGridWidget* m_grid = nullptr;
    QPointer<QWidget> m_activeList;
    QPointer<CGridButton> m_button;
    QPointer<CGridListBox> m_list;
};
