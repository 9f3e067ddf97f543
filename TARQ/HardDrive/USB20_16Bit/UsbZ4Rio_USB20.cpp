/*
 * Moves commands, register values and sample data between the program and the USB 2.0 cards,
 * turning a card number and a pipe index into an open device and an endpoint address. Opening a
 * card makes two handles, asks the card for its number over the command and reply pipes and files
 * the handles under that number; transfers then find their device through these tables and return
 * -1 when there is none. The settings have their own lock and are copied out at each lookup, so a
 * changed endpoint applies from the next transfer on.
 */
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/UserMessage.h"

namespace UsbZ4Rio_USB20 {
namespace {

using std::chrono::milliseconds;

constexpr int kCards = 64;
constexpr uint8_t kCommandPipe = 0;
constexpr uint8_t kReplyPipe = 2;
constexpr uint8_t kDataPipe = 3;
constexpr uint8_t kPositionRegister = 120;
constexpr uint8_t kCardNumberRegister = 119;
// What this layer reports as its driver version.
constexpr _EZUSB_DRIVER_VERSION kDriverVersion{1, 0, 0};

std::mutex g_settingsLock;
Settings g_settings;
// Cards whose isochronous stream was started.
std::array<std::atomic<bool>, kUsbCardTableSize> g_isoStarted{};

bool ValidCard(int card)
{
    return card >= 0 && card < kCards;
}

// Gives the address as configured, direction bit included; the bulk functions set or clear that
// bit themselves. A pipe outside 0 to 7 gives -1.
int Endpoint(int pipe)
{
    if (pipe < 0 || pipe >= Settings::kPipes)
        return -1;
    return GetSettings().PipeEndpoints[pipe];
}

// Checks the range before touching the table, so callers may pass any number and need to test just
// for null. A non-null result also proves that card is a valid index for the other per-card
// arrays.
platform::usb::Device* Device(std::array<std::atomic<UsbHandle>, kUsbCardTableSize>& table, int card)
{
    if (card < 0 || card >= kUsbCardTableSize)
        return nullptr;
    const UsbHandle h = table[static_cast<size_t>(card)].load();
    return IsUsbHandleOpen(h) ? Usb30Io::DeviceOf(h) : nullptr;
}

UsbHandle OpenHandle(int deviceIndex)
{
    // One copy serves both ids, so they come from the same state of the settings.
    const Settings s = GetSettings();
    return Usb30Io::OpenMatchingDevice({s.VendorId, s.ProductId}, deviceIndex);
}

void CloseIfOpen(UsbHandle h)
{
    if (IsUsbHandleOpen(h))
        Usb30Io::CloseHandle(h);
}

// Opens both handles of a device index; false (and nothing left open) when either fails.
bool OpenPair(int deviceIndex, UsbHandle* sync, UsbHandle* async)
{
    *sync = OpenHandle(deviceIndex);
    *async = OpenHandle(deviceIndex);
    if (IsUsbHandleOpen(*sync) && IsUsbHandleOpen(*async))
        return true;
    CloseIfOpen(*sync);
    CloseIfOpen(*async);
    *sync = kInvalidUsbHandle;
    *async = kInvalidUsbHandle;
    return false;
}

void SendCommand(int card, uint8_t command, uint32_t length)
{
    // The bytes after the command stay zero. The length must not exceed 9, because BulkWrite
    // copies that many bytes out of this array.
    uint8_t request[9] = {command};
    BulkWrite(card, kCommandPipe, request, length);
}

void WriteCardNumber(int deviceIndex, uint8_t cardNo)
{
    // The register number sits in byte 2 and the card number in byte 6; the other bytes up to 34
    // are zero.
    uint8_t request[34] = {10, 1, kCardNumberRegister, 0, 0, 0, cardNo};
    BulkWrite(deviceIndex, kCommandPipe, request, sizeof request);
}

} // namespace

Settings GetSettings()
{
    std::lock_guard lock(g_settingsLock);
    return g_settings;
}

void SetSettings(const Settings& settings)
{
    std::lock_guard lock(g_settingsLock);
    g_settings = settings;
}

void LoadSettings()
{
    // Starts from the built-in defaults, not from the current settings, so loading also discards
    // what an earlier SetSettings stored.
    Settings s;
    auto number = [](const std::string& text, unsigned long limit, unsigned long* out) {
        try {
            size_t used = 0;
            // Base 0 accepts decimal, 0x hex and, with a leading 0, octal: "010" reads as 8.
            // Trailing text such as "12x" fails the length check, "-1" wraps to a value above the
            // limit, and text without a number throws and ends as false.
            const unsigned long v = std::stoul(text, &used, 0);
            if (used != text.size() || v > limit)
                return false;
            *out = v;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    unsigned long v = 0;
    if (number(IniCache::GetString("Usb20VendorId"), 0xFFFF, &v))
        s.VendorId = static_cast<uint16_t>(v);
    if (number(IniCache::GetString("Usb20ProductId"), 0xFFFF, &v))
        s.ProductId = static_cast<uint16_t>(v);
    std::stringstream list(IniCache::GetString("Usb20PipeEndpoints"));
    std::string item;
    // The endpoints are read into a second copy, so one bad item drops the whole list while the
    // ids already read into s survive.
    Settings read = s;
    int pipe = 0;
    bool ok = true;
    // A list shorter than eight items leaves the remaining pipes at their defaults; items after
    // the eighth are ignored.
    while (ok && std::getline(list, item, ',') && pipe < Settings::kPipes) {
        // Trims blanks, so "0x01, 0x81" is accepted. An item of nothing but blanks has no first
        // character and rejects the list.
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        ok = first != std::string::npos && number(item.substr(first, last - first + 1), 0xFF, &v);
        if (ok)
            read.PipeEndpoints[pipe++] = static_cast<uint8_t>(v);
    }
    SetSettings(ok ? read : s);
}

int32_t BulkWrite(int card, int pipe, const uint8_t* data, uint32_t length)
{
    platform::usb::Device* device = Device(g_UsbSyncHandles, card);
    const int endpoint = Endpoint(pipe);
    if (!device || endpoint < 0)
        return -1;
    // The backend takes a writable buffer for either direction.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
    std::memcpy(copy.get(), data, length);
    // Clearing bit 7 makes this an outgoing transfer whatever direction the settings give the
    // pipe.
    const int32_t n = device->BulkTransfer(static_cast<uint8_t>(endpoint & 0x7F), copy.get(), length,
                                           milliseconds(kTransferLimitMs));
    return n < 0 ? -1 : n;
}

int32_t BulkRead(int card, int pipe, uint8_t* data, uint32_t length)
{
    platform::usb::Device* device = Device(g_UsbSyncHandles, card);
    const int endpoint = Endpoint(pipe);
    if (!device || endpoint < 0)
        return -1;
    // Setting bit 7 makes this an incoming transfer, the counterpart of the mask in BulkWrite.
    const int32_t n = device->BulkTransfer(static_cast<uint8_t>(endpoint | 0x80), data, length,
                                           milliseconds(kTransferLimitMs));
    return n < 0 ? -1 : n;
}

uint8_t CardNumberOf(uint8_t base, uint32_t position)
{
    // A position word of all ones carries no slot, so the base number stands alone.
    if (position == 0xFFFFFFFFu)
        return base;
    const uint32_t kind = (position >> 4) & 0xF;
    const uint32_t slot = position & 0xF;
    // The slot is multiplied by 10 for kind 2 and by 15 for the others. With base 1, position 0x23
    // gives 1 + 10 * 3 = 31 and position 0x13 gives 1 + 15 * 3 = 46. The result wraps at 256.
    return static_cast<uint8_t>((base + (kind == 2 ? 10 : 15) * slot) & 0xFF);
}

// Works on the handle stored under the device index, so that entry must be filled before the call.
// The buffers start zeroed and the transfer results are not looked at: a card that sends nothing
// back gets number 0.
uint8_t QueryCardNumber(int deviceIndex)
{
    if (deviceIndex < 0 || deviceIndex >= kCards)
        return 0;
    const uint8_t baseRequest[2] = {9, 0};
    uint8_t reply[16] = {};
    BulkWrite(deviceIndex, kCommandPipe, baseRequest, sizeof baseRequest);
    BulkRead(deviceIndex, kReplyPipe, reply, sizeof reply);
    const uint8_t readRequest[11] = {13, 2, kPositionRegister};
    uint8_t word[4] = {};
    BulkWrite(deviceIndex, kCommandPipe, readRequest, sizeof readRequest);
    BulkRead(deviceIndex, kReplyPipe, word, sizeof word);
    // The reply is little-endian; putting it together byte by byte does not depend on the host's
    // byte order.
    const uint32_t position = uint32_t(word[0]) | (uint32_t(word[1]) << 8) | (uint32_t(word[2]) << 16) |
                              (uint32_t(word[3]) << 24);
    return CardNumberOf(reply[0], position);
}

long OpenUSBZ4R(QVX_PCIBOARD* board)
{
    if (!board || !ValidCard(board->DeviceIndex))
        return -1;
    const int index = board->DeviceIndex;
    UsbHandle sync = kInvalidUsbHandle;
    UsbHandle async = kInvalidUsbHandle;
    const bool opened = OpenPair(index, &sync, &async);
    // After a failed open both values are invalid handles, so the board record does not keep stale
    // ones.
    board->SyncHandle = sync;
    board->AsyncHandle = async;
    if (!opened)
        return -1;
    const size_t at = static_cast<size_t>(index);
    // The entry of the device index is borrowed, because the query and the write below find their
    // device through the table. What it held may belong to another card that has this index as its
    // number, so it is kept for restoring.
    const UsbHandle keptSync = g_UsbSyncHandles[at].exchange(sync);
    const UsbHandle keptAsync = g_UsbAsyncHandles[at].exchange(async);

    uint8_t cardNo = QueryCardNumber(index);
    // Numbers above 63 are clamped to 63, the last one the open and close functions accept.
    if (cardNo >= kCards)
        cardNo = kCards - 1;
    board->CardNo = cardNo;
    // Must come before the borrowed entry is restored, since it is addressed by device index and
    // not by card number.
    WriteCardNumber(index, cardNo);

    g_UsbSyncHandles[cardNo].store(sync);
    g_UsbAsyncHandles[cardNo].store(async);
    // With index 0 and card number 5, the new handles stay in entry 5 and entry 0 gets its former
    // ones back. When both numbers agree, the entry already holds the right handles.
    if (cardNo != index) {
        g_UsbSyncHandles[at].store(keptSync);
        g_UsbAsyncHandles[at].store(keptAsync);
    }
    // The device index kept here is what OpenUSBZ4R_ByCardNo later uses to open the same device
    // again.
    QVX_PCIBOARD& record = g_UsbBoards[cardNo];
    record.DeviceIndex = index;
    record.CardNo = cardNo;
    record.SyncHandle = sync;
    record.AsyncHandle = async;
    return 0;
}

long OpenUSBDev(short deviceIndex)
{
    if (!ValidCard(deviceIndex))
        return -1;
    UsbHandle sync = kInvalidUsbHandle;
    UsbHandle async = kInvalidUsbHandle;
    if (!OpenPair(deviceIndex, &sync, &async))
        return -1;
    // Files the handles under the device index itself; the card is not asked for its number.
    g_UsbSyncHandles[static_cast<size_t>(deviceIndex)].store(sync);
    g_UsbAsyncHandles[static_cast<size_t>(deviceIndex)].store(async);
    return 0;
}

long OpenUSBChassis(QVX_PCIBOARD* board)
{
    if (!board || !ValidCard(board->DeviceIndex))
        return -1;
    const int index = board->DeviceIndex;
    UsbHandle sync = kInvalidUsbHandle;
    UsbHandle async = kInvalidUsbHandle;
    const bool opened = OpenPair(index, &sync, &async);
    board->SyncHandle = sync;
    board->AsyncHandle = async;
    if (!opened)
        return -1;
    g_UsbSyncHandles[static_cast<size_t>(index)].store(sync);
    g_UsbAsyncHandles[static_cast<size_t>(index)].store(async);
    // The commands find their device through the table, so they have to follow the two stores
    // above.
    SendCommand(index, 11, 9);
    SendCommand(index, 12, 9);
    return 0;
}

long OpenUSBZ4R_ByCardNo(short card)
{
    if (!ValidCard(card))
        return -1;
    const size_t at = static_cast<size_t>(card);
    const int index = g_UsbBoards[at].DeviceIndex;
    // Opens what is missing and leaves an existing handle alone. If the synchronous handle opens
    // and the overlapped one then fails, the first stays in the table and the next call tries just
    // the second.
    if (g_UsbSyncHandles[at].load() == kInvalidUsbHandle) {
        const UsbHandle h = OpenHandle(index);
        g_UsbBoards[at].SyncHandle = h;
        if (!IsUsbHandleOpen(h))
            return -1;
        g_UsbSyncHandles[at].store(h);
    }
    if (g_UsbAsyncHandles[at].load() != kInvalidUsbHandle)
        return 0;
    const UsbHandle h = OpenHandle(index);
    g_UsbBoards[at].AsyncHandle = h;
    if (!IsUsbHandleOpen(h))
        return -1;
    g_UsbAsyncHandles[at].store(h);
    return 0;
}

long CloseUSBZ4R(short card)
{
    if (!ValidCard(card))
        return 0;
    const size_t at = static_cast<size_t>(card);
    for (auto* table : {&g_UsbSyncHandles, &g_UsbAsyncHandles}) {
        if ((*table)[at].load() == kInvalidUsbHandle)
            continue;
        // The entry is emptied before the handle is closed, so a lookup from then on does not find
        // a closed handle and a repeated close finds nothing to do.
        CloseIfOpen((*table)[at].exchange(kInvalidUsbHandle));
    }
    g_isoStarted[at].store(false);
    return 0;
}

long CloseUSBDev(short device)
{
    if (!ValidCard(device))
        return 0;
    const size_t at = static_cast<size_t>(device);
    for (auto* table : {&g_UsbSyncHandles, &g_UsbAsyncHandles}) {
        const UsbHandle h = (*table)[at].load();
        // An entry of 0 counts as empty here and stays 0.
        if (h == kInvalidUsbHandle || h == 0)
            continue;
        CloseIfOpen((*table)[at].exchange(kInvalidUsbHandle));
    }
    g_isoStarted[at].store(false);
    return 0;
}

// Here len is the index of the wanted byte, not a count: len 3 transfers four bytes and returns
// the fourth. At the limit of 63 the transfer fills the buffer exactly.
long USBRead(short card, short pipe, short len)
{
    if (len < 0 || len >= kRegisterBufferBytes)
        return -1;
    uint8_t buffer[kRegisterBufferBytes] = {};
    const int32_t n = BulkRead(card, pipe, buffer, static_cast<uint32_t>(len) + 1);
    return n < 0 ? -1 : buffer[len];
}

long USBWrite(short card, short pipe, short len, unsigned char value)
{
    if (len < 0 || len >= kRegisterBufferBytes)
        return -1;
    // The value goes out as the last of len + 1 bytes, after len zeros.
    uint8_t buffer[kRegisterBufferBytes] = {};
    buffer[len] = value;
    return BulkWrite(card, pipe, buffer, static_cast<uint32_t>(len) + 1) < 0 ? -1 : 0;
}

long USBReadEP_ASY(short card, short pipe, short len, unsigned char* buf, Overlapped* overlapped,
                   std::chrono::milliseconds limit)
{
    platform::usb::Device* device = Device(g_UsbAsyncHandles, card);
    const int endpoint = Endpoint(pipe);
    // The length is tested while still signed; a negative one would turn into a huge count in the
    // cast below.
    if (!device || endpoint < 0 || len <= 0 || !buf || !overlapped)
        return -1;
    // Submitted reads complete later through the overlapped request: reported as -1.
    device->SubmitBulkRead(static_cast<uint8_t>(endpoint | 0x80), buf, static_cast<uint32_t>(len), overlapped, limit);
    return -1;
}

int GetDriverVersion(short card, _EZUSB_DRIVER_VERSION* version)
{
    // The version is a constant of this layer; the device is looked up just to refuse cards that
    // are not open.
    if (!version || !Device(g_UsbSyncHandles, card))
        return 0;
    *version = kDriverVersion;
    return 1;
}

long USBReadEP(short card, short pipe, short len, unsigned char* buf)
{
    if (len < 0 || !buf)
        return -1;
    return BulkRead(card, pipe, buf, static_cast<uint32_t>(len));
}

long USBReadBulk(short card, short, short len, unsigned char* buf, Overlapped* overlapped)
{
    // The pipe argument is ignored in favour of the data pipe, and the empty limit means the read
    // waits without a time limit.
    return USBReadEP_ASY(card, kDataPipe, len, buf, overlapped, {});
}

void* GetUSBDevByID(short card)
{
    if (card < 0 || card >= kUsbCardTableSize)
        return nullptr;
    // Hands out the table entry as it is, so for a closed card the result is the invalid handle
    // value and not necessarily null.
    return reinterpret_cast<void*>(g_UsbAsyncHandles[static_cast<size_t>(card)].load());
}

long USBWriteEP(short card, short pipe, short len, unsigned char* buf)
{
    if (len < 0 || !buf)
        return -1;
    // Sends len + 1 bytes, so buf must hold one byte more than len says; USBReadEP takes len as a
    // plain count.
    return BulkWrite(card, pipe, buf, static_cast<uint32_t>(len) + 1);
}

long StartIsoStream(short card, short pipe)
{
    platform::usb::Device* device = Device(g_UsbSyncHandles, card);
    const int endpoint = Endpoint(pipe);
    // The reset comes before the direction check, so a writing endpoint is reset as well before -2
    // is returned.
    if (!device || endpoint < 0 || !device->ResetPipe(static_cast<uint8_t>(endpoint)))
        return -1;
    // Only a reading endpoint streams.
    if ((endpoint & 0x80) == 0)
        return -2;
    g_isoStarted[static_cast<size_t>(card)].store(true);
    return 0;
}

long IsoReadBuffer(short card, short pipe, short* count, unsigned char* buf)
{
    platform::usb::Device* device = Device(g_UsbSyncHandles, card);
    const int endpoint = Endpoint(pipe);
    // The device test has to stay in front: it keeps an out-of-range card from indexing the
    // started flags.
    if (!device || endpoint < 0 || !buf || !g_isoStarted[static_cast<size_t>(card)].load())
        return -1;
    // The caller's buffer must hold kIsoBufferBytes: 128 * (64 + 12) = 9728 bytes.
    uint32_t lengths[kIsoPackets] = {};
    const int32_t n = device->IsoRead(static_cast<uint8_t>(endpoint), buf, kIsoPacketBytes, kIsoPackets, lengths,
                                      milliseconds(kTransferLimitMs));
    if (n < 0)
        return -1;
    // Packet descriptors behind the packets: offset, length, status.
    uint8_t* d = buf + kIsoPackets * kIsoPacketBytes;
    // The descriptors begin at byte 8192. The one for packet 2 reads offset 128, the length
    // received, status 0.
    for (uint32_t i = 0; i < kIsoPackets; ++i, d += kIsoDescriptorBytes) {
        const uint32_t words[3] = {i * kIsoPacketBytes, lengths[i], 0};
        std::memcpy(d, words, sizeof words);
    }
    if (count)
        *count = static_cast<short>(n);
    return 0;
}

long StopIsoStream(short card)
{
    ShowUserMessage("StopIsoStream");
    if (!Device(g_UsbSyncHandles, card))
        return -1;
    // Stopping sends nothing to the device; it makes IsoReadBuffer refuse until the next
    // StartIsoStream.
    g_isoStarted[static_cast<size_t>(card)].store(false);
    return 0;
}

} // namespace UsbZ4Rio_USB20
