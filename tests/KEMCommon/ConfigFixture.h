/*
 * Gives settings tests an empty folder, named to the program through TARQ_HOME, with helpers for
 * raw files, and a view host that keeps the layout in memory. The variable belongs to the whole
 * process, so tests using it must not run at the same time in one process.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "KEMCommon/SystemConfig.h"
#include "Platform/TextEncoding.h"

// A settings folder of its own per test, as the program folder.
class ConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running side by side apart; leftovers under the same
        // name are removed first.
        dir = std::filesystem::temp_directory_path() /
              ("tarq_cfg_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("TARQ_HOME", dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TARQ_HOME");
        std::filesystem::remove_all(dir);
    }

    std::string Path(const char* name) const { return (dir / name).string(); }

    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Writes UTF-8 text as a code page 936 file.
    static void WriteCp936(const std::string& path, const std::string& utf8)
    {
        std::string gbk;
        // Text that cannot be converted fails the test here and leaves the file unwritten.
        ASSERT_TRUE(platform::Utf8ToCp936(utf8, gbk));
        std::ofstream(path, std::ios::binary) << gbk;
    }

    std::filesystem::path dir;
};

// The main window's view groups, kept as the element they were loaded from.
class FakeViewHost : public IViewLayoutHost {
public:
    int LoadLayout(TiXmlElement* viewGroup) override
    {
        if (viewGroup == nullptr)
            return 0;
        // A deep copy, so it stays valid after the caller's document is gone.
        saved = std::make_unique<TiXmlElement>(*viewGroup);
        ++loads;
        return 1;
    }
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        if (viewGroup == nullptr)
            return 0;
        // Clear() drops the children but not the attributes; those are overwritten by name below.
        viewGroup->Clear();
        if (saved) {
            for (const TiXmlAttribute* a = saved->FirstAttribute(); a != nullptr; a = a->Next())
                viewGroup->SetAttribute(a->Name(), a->Value());
            // InsertEndChild adds a copy, so saved can be written out again.
            for (const TiXmlNode* c = saved->FirstChild(); c != nullptr; c = c->NextSibling())
                viewGroup->InsertEndChild(*c);
        } else {
            // Nothing was loaded yet: the layout is written as one with no groups.
            viewGroup->SetAttribute("ViewGroupCount", "0");
        }
        return 1;
    }
    std::unique_ptr<TiXmlElement> saved;
    int loads = 0;
};
