#pragma once
// The smallest polling view: it fetches new hits on its polling thread, sums them under
// its own lock, and hands the total to the UI thread, where it paints it. Every data view
// follows this shape.
#include <QPainter>

#include <tinyxml.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "KEMView/KEMView.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Dispatch.h"

class CHitCountView : public CKEMView {
public:
    static constexpr const char* kClassName = "CHitCountView";

    CHitCountView(IAcquisitionSession& session, QWidget* parent = nullptr) : CKEMView(session, parent)
    {
        SetPollInterval(10);
    }
    // The polling thread may be inside Poll: stop it while this object is whole.
    ~CHitCountView() override { StopPolling(); }

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }

    void Poll() override
    {
        if (!PollSleep())
            return;
        ++polls;
        if (!FetchNewHits(m_batch))
            return;
        {
            std::lock_guard lock(m_countLock);
            m_counted += m_batch.size();
        }
        // Widgets only on the UI thread; the call is dropped once the view is gone.
        ui::post(this, [this] {
            ++shownUpdates;
            update();
        });
    }

    void Reset(int code) override
    {
        if (code == 1) {
            std::lock_guard lock(m_countLock);
            m_counted = 0;
        }
    }

    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;

    size_t Counted() const
    {
        std::lock_guard lock(m_countLock);
        return m_counted;
    }

    std::atomic<int> polls{0};
    int shownUpdates = 0; // UI thread
    int label = 0;        // stored in the layout as "Label"

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 60, 90));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(Counted()));
    }

private:
    std::vector<HitRecord> m_batch; // polling thread only
    mutable std::mutex m_countLock;
    size_t m_counted = 0;
};

inline int CHitCountView::LoadSettings(TiXmlElement* element)
{
    return element->QueryIntAttribute("Label", &label) == TIXML_SUCCESS ? 1 : 0;
}

inline int CHitCountView::SaveSettings(TiXmlElement* element)
{
    element->SetAttribute("Label", label);
    return 1;
}

inline void RegisterTestViews()
{
    RegisterBaseViewClasses();
    RegisterViewClass<CHitCountView>(CHitCountView::kClassName, CKEMView::kClassName);
}
