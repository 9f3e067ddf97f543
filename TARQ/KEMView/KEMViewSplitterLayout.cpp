// The splitter's part of the saved layout: "KEMSplitter" with its grid and one "KEMView"
// or nested "KEMSplitter" per pane.
#include <tinyxml.h>

#include <algorithm>
#include <string>

#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Dispatch.h"

namespace {

int IntAttribute(const TiXmlElement* element, const char* name, int missing)
{
    int value = missing;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : missing;
}

} // namespace

int CKEMViewSplitter::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    // The panes are widgets; a document built on another thread gets the element empty.
    if (!ui::isUiThread())
        return 0;
    element->SetAttribute("RowCount", m_rows);
    element->SetAttribute("ColCount", m_columns);
    for (CKEMView* child : m_children) {
        const bool nested = std::string(child->GetRuntimeClassName()) == kClassName;
        TiXmlElement* item = element->LinkEndChild(new TiXmlElement(nested ? "KEMSplitter" : "KEMView"))->ToElement();
        item->SetAttribute("RowIndex", child->Row());
        item->SetAttribute("ColIndex", child->Column());
        const QSize size = ChildSize(child);
        item->SetAttribute("Width", size.width());
        item->SetAttribute("Height", size.height());
        item->SetAttribute("ClassName", child->GetRuntimeClassName());
        child->SaveSettings(item);
    }
    return 1;
}

void CKEMViewSplitter::SetPaneIdeal(int row, int column, const TiXmlElement* item)
{
    if (m_window.isNull())
        return;
    m_window->setColumnIdeal(column, std::max(IntAttribute(item, "Width", 0), 0));
    m_window->setRowIdeal(row, std::max(IntAttribute(item, "Height", 0), 0));
    RecalcLayout();
}

int CKEMViewSplitter::LoadSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    int rows = IntAttribute(element, "RowCount", 0);
    int columns = IntAttribute(element, "ColCount", 0);
    if (rows < 1 || columns < 1 || rows > kMaxGrid || columns > kMaxGrid)
        return 0;
    if (IsTop() && (rows != 1 || columns != 1)) {
        if (m_children.empty())
            return 0;
        if (!Create(rows, columns, m_window.isNull() ? size() : m_window->size()))
            return 0;
    }
    // A nested splitter got its grid from the element its parent split the pane with.

    for (TiXmlElement* item = element->FirstChildElement("KEMView"); item != nullptr;
         item = item->NextSiblingElement("KEMView")) {
        const int row = IntAttribute(item, "RowIndex", 0);
        const int column = IntAttribute(item, "ColIndex", 0);
        if (row < 0 || column < 0)
            return 0;
        if (row >= rows || column >= columns)
            continue; // the hidden pane of a 1 x 1 grid, or a pane the grid no longer has
        const char* className = item->Attribute("ClassName");
        const std::string name = className != nullptr ? className : "";
        if (!IsViewClass(name))
            return 0;
        if (!ReplacePane(row, column, name))
            continue;
        SetPaneIdeal(row, column, item);
        if (CKEMView* view = ChildAt(row, column))
            view->LoadSettings(item);
    }
    RecalcLayout();
    if (rows == 1 && columns == 1)
        ToggleMaximise(ChildAt(0, 0), true, false);

    for (TiXmlElement* item = element->FirstChildElement("KEMSplitter"); item != nullptr;
         item = item->NextSiblingElement("KEMSplitter")) {
        const int row = IntAttribute(item, "RowIndex", 0);
        const int column = IntAttribute(item, "ColIndex", 0);
        if (row < 0 || column < 0)
            return 0;
        rows = IntAttribute(item, "RowCount", rows);
        columns = IntAttribute(item, "ColCount", columns);
        if (rows < 1 || columns < 1 || rows > kMaxGrid || columns > kMaxGrid)
            return 0;
        CKEMView* pane = ChildAt(row, column);
        if (pane == nullptr || !SplitPane(pane, rows, columns))
            return 0;
        // The nested grid's pane gets its saved size as a view's pane does: the grid was
        // built for whatever room there was when the layout was read.
        SetPaneIdeal(row, column, item);
        auto* nested = dynamic_cast<CKEMViewSplitter*>(ChildAt(row, column));
        if (nested == nullptr)
            return 0;
        nested->SetGroup(m_group);
        nested->LoadSettings(item);
    }
    return 1;
}
