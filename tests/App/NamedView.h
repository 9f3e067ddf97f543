#pragma once
// A plain view under the name of a view kind, for frames whose commands only need the name.
#include <string>
#include <utility>

#include "KEMView/KEMView.h"

namespace app_test {

class NamedView : public CKEMView {
public:
    NamedView(IAcquisitionSession& session, QWidget* parent, std::string name)
        : CKEMView(session, parent), m_name(std::move(name))
    {
    }
    const char* GetRuntimeClassName() const override { return m_name.c_str(); }

private:
    std::string m_name;
};

} // namespace app_test
