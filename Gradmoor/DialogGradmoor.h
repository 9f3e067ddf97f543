#pragma once
#include "DialogGradmoorPages.h"
#include "UiKit/Dialog.h"

class QTabWidget;

// The rating settings: strength and activity pages, the statistics time. The pages edit
// the rating data in place; whoever runs the dialog keeps or undoes the edits.
class CDialogGradmoor : public ui::Dialog {
public:
    enum Id {
        kTemplateId = 1007,
        IdTabPlace = 1000,
        IdAdd = 1001,
        IdHint = 1002,
        IdStatisticsTime = 1009,
        IdStatisticsLabel = 1010,
        IdTabs = 1500,
    };

    explicit CDialogGradmoor(QWidget* parent = nullptr);

    void OnChangeActiveTab(int tab);
    void OnAddLevel();
    int64_t OnPageChanged(int64_t code, int64_t page);

    QTabWidget* Tabs() const { return m_tabs; }
    CDialogGradmoorStrength* StrengthPage() const { return m_strength; }
    CDialogGradmoorActivity* ActivityPage() const { return m_activity; }

protected:
    bool validate() override;

private:
    void UpdateLevelHint();

    CCallback<CDialogGradmoor> m_pageCallback;
    QTabWidget* m_tabs = nullptr;
    CDialogGradmoorStrength* m_strength = nullptr;
    CDialogGradmoorActivity* m_activity = nullptr;
};

// Runs the settings dialog over the rating data: accepted settings are saved in the data
// file (1); otherwise, and when the save fails (told to the user), the data is put back (0).
uint32_t RunRatingSettings();
