#pragma once
#include <gtest/gtest.h>

#include "RatingData.h"
#include "UiKit/Host.h"

// English texts, fresh rating data, and a host that records every message.
class GradmoorDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetGradmoorLanguage(0);
        LoadDefaultRatingData(RatingData());
        Gradmoor_State().TopMost = false;
    }
    void TearDown() override { LoadDefaultRatingData(RatingData()); }

    // Level 1 with one rule whose conditions test the given parameters.
    static void OneRule(std::initializer_list<std::pair<int, double>> conditions)
    {
        GradmoorDataFile& data = RatingData();
        data.StrengthLevelCount = 1;
        data.StrengthLevels[0].RuleCount = 1;
        StrengthRule& rule = data.StrengthLevels[0].Rules[0];
        rule.ConditionCount = 0;
        for (const auto& [id, threshold] : conditions) {
            rule.ParameterId[rule.ConditionCount] = id;
            rule.Threshold[rule.ConditionCount] = threshold;
            ++rule.ConditionCount;
        }
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
};
