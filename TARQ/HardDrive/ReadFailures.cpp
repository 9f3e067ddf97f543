/*
 * Counts read failures in a row so that only the first of a stretch is reported, as a user message
 * the first time and a log line after that.
 */
#include "HardDrive/ReadFailures.h"

#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/UserMessage.h"

void ReadFailures::Failed(const std::string& cards)
{
    if (m_failures++ != 0)
        return;
    // Answered leaves m_told set; only Begin clears it.
    if (m_told) {
        KEM_LOG("采集卡 " + cards + " 读取数据失败");
        return;
    }
    m_told = true;
    // Logged as well; the program shows it without holding this thread up.
    ShowUserMessage(LoadResStringWith(kStrStoppedDelivering, cards));
}

void ReadFailures::Answered(const std::string& cards)
{
    if (m_failures == 0)
        return;
    KEM_LOG("采集卡 " + cards + " 恢复传送数据，其间读取失败 " + std::to_string(m_failures) + " 次");
    m_failures = 0;
}
