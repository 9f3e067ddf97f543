#pragma once
// The base of the settings sheets: a navigation bar of icons on the left, the pages on the
// right, OK, Cancel and (on most sheets) a Help button that the sheets turn into "Refresh".
// A page is created the first time it becomes active; OK lets the active page check its
// fields before any page writes, and then every created page writes.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CKEMDrive;
class CKEMGridPage;
class QListWidget;
class QPushButton;
class QStackedWidget;

class CKEMPropertySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kHelpId = 9;
    static constexpr int kNavigationId = 100;
    static constexpr int kCmdHelp = 57670;
    static constexpr int kNavigationWidth = 100;
    static constexpr int kIconSize = 32;
    static constexpr int kIconCount = 9;
    static constexpr unsigned kStrRefresh = 223;

    ~CKEMPropertySheet() override;

    // What the sheet needs of a page; pages of every kind are adapted by AddPage.
    struct Page {
        QWidget* widget = nullptr;
        QString title;
        std::function<void()> create;
        std::function<bool()> created;
        std::function<bool()> setActive;
        std::function<bool()> killActive;
        std::function<void()> ok;
    };

    // Adds a page in tab order. The title is the page's caption unless one is given.
    template <class P>
    void AddPage(P& page, const QString& title = {});

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetActiveIndex() const { return m_active; }
    QWidget* GetActivePage() const;
    QWidget* PageWidget(int index) const;
    QString PageTitle(int index) const;
    bool IsPageCreated(int index) const;
    // Makes a page active (created on first activation); false when the active page refuses
    // to be left.
    bool SetActivePage(int index);
    bool SetActivePage(const QWidget* page);

    QPushButton* Button(int id) const;
    QListWidget* Navigation() const { return m_navigation; }

    // The platform's part of the first showing; the sheets add theirs. Runs once.
    virtual bool OnInitDialog();
    // Runs the sheet through the modal host; IdOk when it was ended with OK.
    int DoModal();

    // The Help button.
    virtual void OnRefresh() {}
    // The OK button: the standard processing unless a sheet asks first.
    virtual void OnOK();
    // The active page checks its fields; when it refuses the sheet stays on it and nothing is
    // written. Otherwise every created page writes and the sheet ends with OK. True when ended.
    bool StandardOK();
    // The active page's check of its fields; false keeps the sheet on it.
    bool CheckActivePage();
    // Every created page's OK processing in tab order, then the sheet ends with OK.
    void WriteCreatedPagesAndClose();
    // What runs on the UI thread once any sheet's pages have written the settings on OK:
    // the program hands the change on to what shows from them. Empty: nothing.
    static void SetSettingsWrittenHandler(std::function<void()> handler) { s_settingsWritten = std::move(handler); }

    // The driver the grid pages edit: the one given, else the manager's current driver.
    static CKEMDrive* CurrentDriver(CKEMDrive* given, std::shared_ptr<CKEMDrive>* keep);

    void accept() override;
    void reject() override;

protected:
    CKEMPropertySheet(unsigned captionId, bool helpButton, QWidget* parent);
    // Activation while the sheet opens: nothing has been edited yet, so the page being left
    // is not asked to check its fields.
    void ActivateOnOpening(const QWidget* page);
    // Activation after the active page has passed its check for this OK: asking it again
    // would repeat its questions and could keep the sheet on it.
    void ActivateAfterCheck(int index) { Activate(index, false); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    // True while the sheet must not close (a page is busy).
    virtual bool IsBusy() const { return false; }
    void closeEvent(QCloseEvent* event) override;

private:
    void AddPageEntry(Page page);
    void OnNavigation(int row);
    bool Activate(int index, bool checkLeaving);

    std::vector<Page> m_pages;
    QListWidget* m_navigation = nullptr;
    QStackedWidget* m_stack = nullptr;
    int m_active = -1;
    bool m_initialised = false;
    bool m_closingWithOk = false;
    static inline std::function<void()> s_settingsWritten;
};

// What the sheets do with their buttons and grid pages on opening and on Refresh.
void RelabelHelp(CKEMPropertySheet& sheet);
void FocusOk(CKEMPropertySheet& sheet);
void EnableRefresh(CKEMPropertySheet& sheet, bool enable);
// A page's grid is reloaded only once its window exists.
void ReloadIfShown(CKEMGridPage& page);
// The device-configuration results after which a sheet reloads its grids.
bool IsDeviceConfigCode(int code);

// A page's caption: its window title, else the caption of its dialog template.
QString SheetPageCaption(QWidget* page);

// A click on the tab list asks open for the page clicked; the list itself marks nothing, so a
// page that refuses to be left stays the one marked.
void OpenPagesOnClick(QListWidget* list, std::function<void(int)> open);

template <class P>
void CKEMPropertySheet::AddPage(P& page, const QString& title)
{
    Page entry;
    entry.widget = &page;
    entry.title = title;
    if constexpr (requires { page.Caption(); }) {
        if (entry.title.isEmpty())
            entry.title = page.Caption();
    }
    if (entry.title.isEmpty())
        entry.title = SheetPageCaption(&page);
    entry.create = [&page] {
        if constexpr (requires { page.Create(); })
            page.Create();
    };
    entry.created = [&page] {
        if constexpr (requires { page.IsCreated(); })
            return static_cast<bool>(page.IsCreated());
        else
            return true;
    };
    entry.setActive = [&page] {
        if constexpr (requires { page.OnSetActive(); })
            return static_cast<bool>(page.OnSetActive());
        else
            return true;
    };
    entry.killActive = [&page] {
        if constexpr (requires { page.OnKillActive(); })
            return static_cast<bool>(page.OnKillActive());
        else
            return true;
    };
    entry.ok = [&page] {
        if constexpr (requires { page.OnOK(); })
            page.OnOK();
    };
    AddPageEntry(std::move(entry));
}
