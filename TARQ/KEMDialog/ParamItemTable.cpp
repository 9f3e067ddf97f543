/*
 * Shows one row per hit parameter, with a check box for its selection and, in rows 11 to 22,
 * editable alias, factor, offset and unit. A constructor sets m_config, then OnInitDialog builds
 * the table from it; from there on user input flows back into m_config. Check boxes return through
 * OnListKillFocus, cell texts through one shared line edit that OnListDblClk lays over a cell and
 * OnEditKillFocus stores and hides. validate takes in an edit still open and reads the boxes once
 * more, so Config() is then up to date.
 */
#include "KEMDialog/ParamItemTable.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMDialog/OptionPage.h"
#include "UiKit/Res.h"

namespace {

constexpr int kColumns = 5;
constexpr unsigned kColumnCaptions[kColumns] = {407, 410, 411, 412, 413};
constexpr int kColumnWidths[kColumns] = {204, 100, 80, 80, 80};

// Keeps the first max UTF-16 units of the text; a shorter text comes back unchanged.
QString Cut(const QString& text, size_t max)
{
    return text.left(static_cast<int>(max));
}

} // namespace

CKEMParamItemSet::CKEMParamItemSet() : ui::Dialog(kTemplateId)
{
    OnInitDialog();
}

CKEMParamItemSet::CKEMParamItemSet(const ParamViewConfig* config, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_config(config != nullptr ? *config : DefaultRecord())
{
    OnInitDialog();
}

ParamViewConfig CKEMParamItemSet::DefaultRecord()
{
    ParamViewConfig r;
    for (int i = 0; i < ParamViewConfig::kColumnCount; ++i)
        r.IsCheck[i] = i <= 8 ? 1 : 0;
    for (int i = kFirstExItem; i <= kLastExItem; ++i) {
        // The external arrays start at 0 while the items start at 11: item 11 uses slot 0 and item
        // 22 uses slot 11. The table code below applies the same shift.
        const int k = i - kFirstExItem;
        r.ParamAlias[k] = g_ParamDescriptors[static_cast<size_t>(i)].name.substr(0, ParamViewConfig::kMaxText);
        r.ParamFactor[k] = 1.0f;
        r.ParamOffset[k] = 0.0f;
        r.ParamUnit[k].assign(1, 'V');
    }
    r.ShowAll = 0;
    r.LineSum = 50;
    return r;
}

void CKEMParamItemSet::OnInitDialog()
{
    setWindowTitle(ui::L("参数表", "Data Table"));
    m_list = new QTableWidget(kItemCount, kColumns, this);
    ui::setControlId(m_list, kIdList);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setStyleSheet(QStringLiteral("QTableWidget { color: blue; }"));
    QStringList captions;
    for (int c = 0; c < kColumns; ++c) {
        captions << ui::str(kColumnCaptions[c]);
        m_list->setColumnWidth(c, kColumnWidths[c]);
    }
    m_list->setHorizontalHeaderLabels(captions);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    // Each cell gets its item here, because the other methods use the result of item(row, column)
    // without testing it for null.
    for (int row = 0; row < kItemCount; ++row) {
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_list->setItem(row, c, item);
        }
        QTableWidgetItem* name = m_list->item(row, 0);
        name->setText(QString::fromStdString(g_ParamDescriptors[static_cast<size_t>(row)].name));
        // Rows 23 and 24 get neither the checkable flag nor a check state, so no box is drawn for
        // them.
        if (!IsFixedItem(row)) {
            name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
            name->setCheckState(m_config.IsCheck[row] != 0 ? Qt::Checked : Qt::Unchecked);
        }
        if (row >= kFirstExItem && row <= kLastExItem) {
            const int k = row - kFirstExItem;
            m_list->item(row, 1)->setText(QString::fromStdString(m_config.ParamAlias[k]));
            m_list->item(row, 2)->setText(ui::fmt("%.4f", static_cast<double>(m_config.ParamFactor[k])));
            m_list->item(row, 3)->setText(ui::fmt("%.4f", static_cast<double>(m_config.ParamOffset[k])));
            m_list->item(row, 4)->setText(QString::fromStdString(m_config.ParamUnit[k]));
        }
    }
    // Connected after the rows are filled: setCheckState would otherwise run OnListKillFocus while
    // later rows still have no items, and it would overwrite IsCheck before those rows had read
    // it.
    connect(m_list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Check boxes live in column 0; text that OnEditKillFocus puts into columns 1 to 4 raises
        // the same signal and is ignored.
        if (item->column() == 0)
            OnListKillFocus();
    });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &CKEMParamItemSet::OnListDblClk);
    connect(m_list, &QTableWidget::cellClicked, this, [this] { HideFixedItemChecks(); });
    // Both are watched because mouse events of a table arrive at its viewport, while focus changes
    // arrive at the table itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    m_edit = new QLineEdit(this);
    ui::setControlId(m_edit, kIdInPlaceEdit);
    m_edit->hide();
    connect(m_edit, &QLineEdit::editingFinished, this, &CKEMParamItemSet::OnEditKillFocus);

    // Paging is not offered in this dialog; the controls keep the record's values.
    auto* paging = new QGroupBox(ui::L("每页行数", "Rows Per Page"), this);
    m_showAll = new QCheckBox(ui::L("全部显示", "Show all"), paging);
    ui::setControlId(m_showAll, kIdShowAll);
    m_rowsPerPage = new QLineEdit(paging);
    ui::setControlId(m_rowsPerPage, kIdRowsPerPage);
    auto* pagingLayout = new QHBoxLayout(paging);
    pagingLayout->addWidget(m_showAll);
    pagingLayout->addWidget(m_rowsPerPage);
    paging->hide();
    m_showAll->setChecked(m_config.ShowAll != 0);
    m_rowsPerPage->setText(QString::number(m_config.LineSum));
    m_rowsPerPage->setEnabled(m_config.ShowAll == 0);
    connect(m_showAll, &QCheckBox::clicked, this, &CKEMParamItemSet::OnShowAll);
    connect(m_rowsPerPage, &QLineEdit::editingFinished, this, &CKEMParamItemSet::OnRowsPerPageKillFocus);

    const auto [ok, cancel] = ui::makeOkCancelButtons(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(paging);
    layout->addLayout(buttons);
    resize(600, 560);
}

// Rebuilds the selection from every row instead of following single changes. A row without a box
// counts as 0, so the fixed rows come out as 0 even if the record passed in had them set.
void CKEMParamItemSet::OnListKillFocus()
{
    for (int row = 0; row < kItemCount; ++row) {
        const QTableWidgetItem* name = m_list->item(row, 0);
        const bool box = !IsFixedItem(row) && (name->flags() & Qt::ItemIsUserCheckable) != 0;
        m_config.IsCheck[row] = box && name->checkState() == Qt::Checked ? 1 : 0;
    }
}

void CKEMParamItemSet::HideFixedItemChecks()
{
    bool changed = false;
    for (int row : kFixedItems) {
        QTableWidgetItem* name = m_list->item(row, 0);
        if (name->data(Qt::CheckStateRole).isValid() && name->checkState() != Qt::Checked) {
            // setFlags and setData each raise itemChanged, which would run OnListKillFocus in the
            // middle of this loop.
            const QSignalBlocker block(m_list);
            name->setFlags(name->flags() & ~Qt::ItemIsUserCheckable);
            name->setData(Qt::CheckStateRole, QVariant());
            changed = true;
        }
    }
    if (changed)
        m_list->viewport()->update();
}

void CKEMParamItemSet::OnListDblClk(int row, int column)
{
    HideFixedItemChecks();
    // Names in column 0 and all rows outside 11 to 22 are read-only; a double click there opens
    // nothing.
    if (row < kFirstExItem || row > kLastExItem || column < 1 || column >= kColumns)
        return;
    QTableWidgetItem* cell = m_list->item(row, column);
    QRect rect = m_list->visualItemRect(cell);
    // visualItemRect answers in viewport coordinates, but the line edit is a child of the dialog,
    // so the corner is mapped before the rectangle is used.
    rect.moveTopLeft(m_list->viewport()->mapTo(this, rect.topLeft()));
    m_editRow = row;
    m_editColumn = column;
    m_edit->setGeometry(rect);
    m_edit->setText(cell->text());
    m_edit->show();
    m_edit->raise();
    m_edit->setFocus();
    m_edit->selectAll();
}

void CKEMParamItemSet::OnEditKillFocus()
{
    const int row = m_editRow;
    const int column = m_editColumn;
    // Row and column are -1 while no cell is being edited, so a late or repeated editingFinished
    // ends here.
    if (row < kFirstExItem || row > kLastExItem || column < 1 || column >= kColumns)
        return;
    // Must come before the hide below: hiding a focused line edit takes its focus away, which can
    // raise editingFinished again, and that second call then finds -1 and returns.
    m_editRow = m_editColumn = -1;
    const QString text = Cut(m_edit->text(), kMaxEditText);
    const int k = row - kFirstExItem;
    switch (column) {
    case 1:
        m_config.ParamAlias[k] = text.toStdString();
        break;
    case 2:
    case 3:
        // A text that is no number keeps the stored value; the cell shows what was typed.
        if (const std::optional<double> value = ui::scanNumber(text.toStdString()))
            (column == 2 ? m_config.ParamFactor[k] : m_config.ParamOffset[k]) = static_cast<float>(*value);
        break;
    default:
        m_config.ParamUnit[k] = text.toStdString();
        break;
    }
    m_list->item(row, column)->setText(text);
    m_edit->hide();
}

void CKEMParamItemSet::OnShowAll()
{
    m_config.ShowAll = m_showAll->isChecked() ? 1 : 0;
    m_rowsPerPage->setEnabled(m_config.ShowAll == 0);
}

void CKEMParamItemSet::OnRowsPerPageKillFocus()
{
    m_config.LineSum = static_cast<uint32_t>(ui::parseLenientInt(m_rowsPerPage->text().toStdString()));
}

bool CKEMParamItemSet::validate()
{
    // The dialog can be confirmed while the line edit is still open; m_editRow is 0 or more just
    // in that case, and the typed text is stored first.
    if (m_editRow >= 0)
        OnEditKillFocus();
    OnListKillFocus();
    return true;
}

// Only observes: each event still goes to the base class, so the list handles its clicks and focus
// as usual.
bool CKEMParamItemSet::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        HideFixedItemChecks();
        break;
    case QEvent::FocusOut:
        if (watched == m_list)
            OnListKillFocus();
        break;
    default:
        break;
    }
    return ui::Dialog::eventFilter(watched, event);
}
