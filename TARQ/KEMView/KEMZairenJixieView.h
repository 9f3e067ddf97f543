#pragma once
#include "KEMView/KEMView.h"

// The load-test view: it keeps the view type (0..7) its layout gives it and shows only its
// background; the load-test display itself is not part of this program.
class CKEMZairenJixieView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMZairenJixieView";

    explicit CKEMZairenJixieView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMZairenJixieView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    int GetViewTypeId() const override { return m_viewType + 600; }
    // A "ZairenJixie" child sets the type from "ViewType" (0 when missing or outside 0..7);
    // without the child the type stays. Always 0.
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;

    int ViewType() const { return m_viewType; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_viewType = -1;
};
