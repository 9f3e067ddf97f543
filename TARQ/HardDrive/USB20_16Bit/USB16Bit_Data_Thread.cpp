/*
 * Supplies the card-specific steps for the serving thread it derives from: sending a read on the
 * data pipe with the card's own request object, and parsing what came back.
 */
#include "HardDrive/USB20_16Bit/USB16Bit_Data_Thread.h"

#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"

CUSB16Bit_Data_Thread::CUSB16Bit_Data_Thread() : CUsbServingThread(kWait)
{
    KEM_LOG("CUSB16Bit_Data_Thread");
}

CUSB16Bit_Data_Thread::~CUSB16Bit_Data_Thread()
{
    StopServing();
    KEM_LOG("~CUSB16Bit_Data_Thread");
}

uint8_t CUSB16Bit_Data_Thread::DataEndpoint() const
{
    // Forces the direction bit, so 0x06 and 0x86 in the settings both give 0x86.
    return UsbZ4Rio_USB20::GetSettings().PipeEndpoints[kDataPipe] | 0x80;
}

void CUSB16Bit_Data_Thread::IssueRead(CHardWare_USB16Bit* card, uint32_t length, std::chrono::milliseconds limit)
{
    card->Read.SetNotify(&m_completed);
    // The 30720 bytes of a read still fit a short, which ends at 32767.
    UsbZ4Rio_USB20::USBReadEP_ASY(static_cast<short>(card->CardNo), kDataPipe, static_cast<short>(length),
                                  card->ReceiveBuffer(), &card->Read, limit);
}

void CUSB16Bit_Data_Thread::Serve(CHardWare_USB16Bit* card, int32_t bytes)
{
    // The signed comparison also drops negative counts, which would otherwise become huge lengths.
    if (bytes >= static_cast<int32_t>(kMinTransfer))
        card->ParseData(nullptr, static_cast<uint32_t>(bytes));
}

int RegisterUSB16Bit_Data_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CUSB16Bit_Data_Thread::kClassName))
        return 1;
    return registry.Register<CUSB16Bit_Data_Thread, CMy_WorkThread>(CUSB16Bit_Data_Thread::kClassName,
                                                                    "CMy_WorkThread");
}
