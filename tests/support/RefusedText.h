#pragma once
// What a dialog says when a field's text is no number, and one row of a table of such fields.
#include <QString>

#include "UiKit/Res.h"

namespace tarq_test {

inline QString NotAnInteger() { return ui::L("请输入整数。", "Please enter an integer."); }
inline QString NotANumber() { return ui::L("请输入一个数字。", "Please enter a number."); }

// The field, the text typed into it, and the message it is refused with.
struct RefusedText {
    int id;
    const char* text;
    QString said;
};

} // namespace tarq_test
