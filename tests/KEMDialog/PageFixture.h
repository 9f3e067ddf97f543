/*
 * Gives page tests a known starting state and shortcuts into a page's grid. Before a test, the
 * fixture sets the shared configuration rows aside, puts 128 fresh ones in their place and
 * rebuilds the pick lists for language 0; afterwards it puts the old rows back. The grid helpers
 * read cells, type into them and click headers, while a scripted host answers the menus. Cards
 * placed on the test driver note each wave length before passing it on.
 */
#pragma once
// Pages on a test driver whose cards the test places, over a fresh set of configuration rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HardDrive/WLAN/HardWare_WLan.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/GridPage.h"
#include "UiKit/Host.h"
#include "VirtualGridWidget/VirtualGridWidget.h"
#include "support/FakeDrive.h"

namespace pages_test {

// A card that remembers every length it was given.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    void SetWaveLength(uint32_t samples) override
    {
        // Noted before the base class sees it, so the list holds what was asked for even if the
        // base adjusts the value.
        lengths.push_back(samples);
        Base::SetWaveLength(samples);
    }
    std::vector<uint32_t> lengths;
};

// Supplies the channel count itself, because Add builds cards without arguments.
class FourChannelCard : public Recording<CKEM_HardWare> {
public:
    FourChannelCard() : Recording<CKEM_HardWare>(4) {}
};
using WLanCard = Recording<CHardWare_WLan>;

class PageDrive : public tarq_test::FakeDrive {
public:
    explicit PageDrive(int32_t kind = CKEMDrive::kKindUsb30) : FakeDrive("CKEMDrive_USB30_16Bit", kind) {}
    CKEM_HardWare* GetCard(int cardNo) override { return cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr; }

    template <class Card>
    Card* Add(int cardNo)
    {
        auto card = std::make_unique<Card>();
        // Taken before the move, which leaves card empty; the returned pointer does not own the
        // card.
        Card* raw = card.get();
        SetCardSlot(cardNo, std::move(card));
        return raw;
    }
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedRows = g_SystemConfig.Rows;
        g_SystemConfig.Rows.assign(128, CChannelConfigGridRow{});
        // Each id equals its row index, so a test can use one number for both.
        for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i)
            g_SystemConfig.Rows[i].ChannelId = static_cast<int16_t>(i);
        g_LanguageIndex = 0;
        ResetPickLists();
        ReloadPickLists();
    }
    void TearDown() override { g_SystemConfig.Rows = m_savedRows; }

    // Indexes must be below 128, since the row access is unchecked.
    static void MarkExisting(std::initializer_list<int> indexes)
    {
        for (int i : indexes)
            g_SystemConfig.Rows[static_cast<size_t>(i)].Exsisted = 1;
    }

    static std::string Text(CKEMGridPage& page, int col, int row)
    {
        return page.Grid()->GetCellText(GridCell{col, row});
    }
    static void Type(CKEMGridPage& page, int col, int row, std::string text)
    {
        page.Grid()->SetEditText(GridCell{col, row}, text);
    }
    static std::vector<std::string> Column(CKEMGridPage& page, int col)
    {
        std::vector<std::string> texts;
        for (int r = 0; r < page.Grid()->Rows().GetCount(); ++r)
            texts.push_back(Text(page, col, r));
        return texts;
    }
    // The header section over a column, at whatever level it sits.
    static CGridHeaderSection* SectionOf(CKEMGridPage& page, int column)
    {
        CGridHeaderSections& top = page.Grid()->Header().GetSections();
        for (int i = 0; i < top.GetCount(); ++i) {
            CGridHeaderSection& s = top[i];
            if (s.IsLeaf() && s.GetColumnIndex() == column)
                return &s;
            // Goes one level down, into the children of each top section.
            for (int k = 0; k < s.GetSections().GetCount(); ++k) {
                if (s.GetSections()[k].GetColumnIndex() == column)
                    return &s.GetSections()[k];
            }
        }
        return nullptr;
    }
    // A header click answered with command (0: the menu was dismissed).
    void ClickHeader(CKEMGridPage& page, int column, int command)
    {
        // Queued first, because the menu is answered while HeaderClick runs.
        host.answerMenu(command);
        CGridHeaderSection* section = SectionOf(page, column);
        ASSERT_NE(section, nullptr);
        page.Grid()->HeaderClick(section);
    }

    ui::ScriptedHost host;
    // Declared after host, so it is destroyed first and never refers to a dead host.
    ui::ScopedHost scopedHost{host};

private:
    std::vector<CChannelConfigGridRow> m_savedRows;
};

} // namespace pages_test
