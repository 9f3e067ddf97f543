#pragma once
#include <QString>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Event.h"
#include "Tools/MergeEngine.h"
#include "UiKit/Dialog.h"

class IAcquisitionSession;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The input list of the merge dialog: its text colours come from the owner, per cell.
class CMergeListCtrl : public QTreeWidget {
public:
    class TextColor {
    public:
        virtual ~TextColor() = default;
        virtual uint32_t operator()(int row, int column) = 0;   // COLORREF
    };

    explicit CMergeListCtrl(QWidget* parent = nullptr);
    // The list does not own the binding.
    void SetTextColor(TextColor* color) { m_color = color; }
    uint32_t OnGetCellTextColor(int row, int column);
    // Applies the colours to every cell.
    void RefreshColors();

private:
    TextColor* m_color = nullptr;
};

// The merge tool: joins recording files of one kind into one new file.
class CDialogMerge : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 628;

    CDialogMerge(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CDialogMerge() override;

    // The merged file to replay: non-empty only after a merge for replay finished.
    QString GetMergedFilePath() const { return m_mergedPath; }
    bool IsMerging() const { return m_running.load() != 0; }

    void AddFiles();
    void OnDeleteAll();
    void OnDeleteSelected();
    void OnReplayCheck();
    void OnStartMerge();
    void OnListRightClick(const QPoint& pos);

    static QString FormatFileSize(int64_t bytes);
    uint32_t GetStateTextColor(int row, int column);

    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class ListCtrlTextColor;
    class Observer;
    friend class Observer;

    QString T(const char* zh, const char* en) const;
    void UpdateOutputName();
    void Renumber();
    void SetState(int row, const QString& text, uint32_t color);
    QString RefusalText(tools::MergeRefusal refusal) const;
    void MergeWorker();
    // text: why the merge did not do what it was asked; note: what a completed merge met.
    void OnMergeFinished(const QString& text, const QString& note = QString());
    void EnableIdle(bool idle);

    bool m_chinese = false;
    QPushButton* m_add = nullptr;
    CMergeListCtrl* m_list = nullptr;
    QLineEdit* m_output = nullptr;
    QPushButton* m_start = nullptr;
    QCheckBox* m_replayBox = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<ListCtrlTextColor> m_colorBinding;

    std::atomic<int> m_running{0};
    std::atomic<int> m_cancel{0};
    int m_replay = 0;
    QString m_mergedPath;
    QString m_outputPath;
    std::vector<std::string> m_rows;   // the worker's copy of the list
    platform::Event m_workerDone{true, true};
};
