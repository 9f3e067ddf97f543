// Writes "resettings.aec", the settings "Load Default" brings back: the settings of a fresh
// program folder, with one view group holding a hit list above a waveform view.
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KEMCommon/SystemConfig.h"

namespace {

class DefaultLayout : public IViewLayoutHost {
public:
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        viewGroup->SetAttribute("ViewGroupCount", 1);
        auto* item = new TiXmlElement("ViewGroupItem");
        viewGroup->LinkEndChild(item);
        // The default group's name, which loading turns into the language of the run.
        item->SetAttribute("GroupName", "新视图组");
        auto* splitter = new TiXmlElement("KEMSplitter");
        item->LinkEndChild(splitter);
        splitter->SetAttribute("RowCount", 2);
        splitter->SetAttribute("ColCount", 1);
        AddView(splitter, 0, "CKEMParamView");
        AddView(splitter, 1, "CKEMWaveView");
        return 1;
    }

private:
    static void AddView(TiXmlElement* splitter, int row, const char* className)
    {
        auto* view = new TiXmlElement("KEMView");
        splitter->LinkEndChild(view);
        view->SetAttribute("RowIndex", row);
        view->SetAttribute("ColIndex", 0);
        view->SetAttribute("Width", 1000);
        view->SetAttribute("Height", 300);
        view->SetAttribute("ClassName", className);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resettings.aec>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    // The default recording folder is the one beside the program the file ships with.
    ::setenv("TARQ_HOME", out.parent_path().c_str(), 1);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    DefaultLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    // A missing file loads as an empty document, which applies as the defaults.
    if (g_SystemConfig.LoadFile(out.string()) != 1 || g_SystemConfig.Apply(0) != 1)
        return 1;
    return g_SystemConfig.Save() == 1 ? 0 : 1;
}
