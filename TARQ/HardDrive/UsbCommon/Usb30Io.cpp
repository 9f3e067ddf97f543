/*
 * Carries card traffic over USB by mapping card numbers to handles and handles to open devices.
 * OpenCard finds out which card sits behind a device index and files its handle under the card
 * number; register traffic then looks the device up by that number. Commands and answers are
 * copied through pool blocks and retried up to a time limit, while bulk data reads are submitted
 * asynchronously into the caller's buffer. Settings and the device table have a mutex each, and
 * the handle tables are atomic.
 */
#include "HardDrive/UsbCommon/Usb30Io.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "KEMCommon/IniCache.h"

// Indexed by card number, except while OpenCard is identifying a device and borrows the slot of
// its device index. Opening a card stores the same handle in both tables.
std::array<std::atomic<UsbHandle>, kUsbCardTableSize> g_UsbAsyncHandles{};
std::array<std::atomic<UsbHandle>, kUsbCardTableSize> g_UsbSyncHandles{};
std::array<QVX_PCIBOARD, kUsbCardTableSize> g_UsbBoards{};

CardCommandPacket MakeReadCommand(uint8_t reg)
{
    return CardCommandPacket{'R', 0, reg, 0, {0, 0, 0, 0}};
}

// The value travels most significant byte first: 0x01020304 is sent as 01 02 03 04.
CardCommandPacket MakeWriteCommand(uint8_t reg, uint32_t value)
{
    return CardCommandPacket{'W',
                             0,
                             reg,
                             0,
                             {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}};
}

namespace Usb30Io {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kHeaderBytes = sizeof(Usb30TransferHeader);
// What a block can carry after its header; longer buffered transfers and vendor requests are
// refused.
constexpr uint32_t kBlockDataBytes = UsbMemPool::kBlockBytes - kHeaderBytes;

std::mutex g_settingsLock;
Settings g_settings;

// Open devices by handle. Handles are slot + 1, so they are never 0 or kInvalidUsbHandle.
constexpr size_t kHandleSlots = 256;
std::mutex g_handleLock;
// Guarded by g_handleLock. The table owns the devices, so emptying a slot ends the life of every
// raw pointer DeviceOf gave out for it.
std::array<std::unique_ptr<platform::usb::Device>, kHandleSlots> g_devices;

platform::usb::DeviceMatch Match()
{
    const Settings s = GetSettings();
    return {s.VendorId, s.ProductId};
}

// Null for a number outside the table or a handle that is not open. The pointer is not owned by
// the caller and holds only until the card is closed.
platform::usb::Device* CardDevice(int cardNo, bool async)
{
    if (cardNo < 0 || cardNo >= kUsbCardTableSize)
        return nullptr;
    const UsbHandle h = (async ? g_UsbAsyncHandles : g_UsbSyncHandles)[static_cast<size_t>(cardNo)].load();
    return IsUsbHandleOpen(h) ? DeviceOf(h) : nullptr;
}

Usb30TransferHeader* ClearBlock(uint8_t* block)
{
    // Clearing the whole block leaves unset header fields at 0 and no bytes of an earlier transfer
    // in the payload.
    std::memset(block, 0, UsbMemPool::kBlockBytes);
    return reinterpret_cast<Usb30TransferHeader*>(block);
}

// An endpoint-0 vendor request through a pool block: the bytes answered or the transfer's
// error; nothing when it could not be sent (no handle, no block).
std::optional<int32_t> VendorRequest(int cardNo, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                     uint32_t length, uint8_t* answer)
{
    platform::usb::Device* device = CardDevice(cardNo, true);
    if (!device || length > kBlockDataBytes)
        return std::nullopt;
    UsbPoolBlock block;
    if (!block)
        return std::nullopt;
    Usb30TransferHeader* header = ClearBlock(block.Get());
    // 0xC0 marks a device-to-host vendor request addressed to the device itself.
    header->RequestType = 0xC0;
    header->Request = request;
    header->Value = value;
    header->Index = index;
    header->Length = static_cast<uint16_t>(length);
    header->TimeoutSeconds = 1;
    header->BufferOffset = kHeaderBytes;
    header->BufferLength = length;
    uint8_t* payload = block.Get() + kHeaderBytes;
    if (data)
        std::memcpy(payload, data, length);
    const int32_t n = device->ControlTransfer(header->RequestType, request, value, index, payload,
                                              static_cast<uint16_t>(length), milliseconds(kControlGiveUpMs));
    // Only the bytes actually answered are copied, so the caller's buffer keeps its initial
    // content beyond them.
    if (n > 0 && answer)
        std::memcpy(answer, payload, static_cast<size_t>(n));
    return n;
}

// One buffered transfer attempt through a pool block.
int32_t BufferedAttempt(platform::usb::Device* device, uint8_t endpoint, const uint8_t* out, uint32_t length,
                        uint8_t* in)
{
    UsbPoolBlock block;
    if (!block)
        return platform::usb::kTransferFailed;
    Usb30TransferHeader* header = ClearBlock(block.Get());
    header->Endpoint = endpoint;
    header->BufferOffset = kHeaderBytes;
    header->BufferLength = length;
    uint8_t* payload = block.Get() + kHeaderBytes;
    if (out)
        std::memcpy(payload, out, length);
    const int32_t n = device->BulkTransfer(endpoint, payload, length, milliseconds(kBufferedAttemptMs));
    if (n == platform::usb::kTransferTimedOut) {
        // The pipe is aborted while the block is still held and before Buffered makes another
        // attempt on the same endpoint.
        device->AbortPipe(endpoint);
        return n;
    }
    if (n > 0 && in)
        std::memcpy(in, payload, static_cast<size_t>(n));
    return n;
}

int32_t Buffered(int16_t cardNo, uint8_t endpoint, const uint8_t* out, uint32_t length, uint8_t* in)
{
    if (cardNo < 0 || cardNo >= kUsbCardTableSize || length > kBlockDataBytes)
        return -1;
    // A slot marked kInvalidUsbHandle fails at once; any other slot without a usable device goes
    // through the retry loop until the time is up.
    if (g_UsbAsyncHandles[static_cast<size_t>(cardNo)].load() == kInvalidUsbHandle)
        return -1;
    const Clock::time_point start = Clock::now();
    for (;;) {
        // The device is looked up again on each pass, so a handle stored meanwhile is picked up. A
        // result of 0 bytes ends the loop as a success, which ReadCardNumber relies on. Each retry
        // sends the whole packet again.
        if (platform::usb::Device* device = CardDevice(cardNo, true)) {
            const int32_t n = BufferedAttempt(device, endpoint, out, length, in);
            if (n >= 0)
                return n;
        }
        // Checked after the attempt, so at least one is made, and the last one may run past the
        // limit.
        if (Clock::now() - start > milliseconds(kBufferedGiveUpMs))
            return -1;
    }
}

} // namespace

Settings GetSettings()
{
    // Returns a copy, so a caller works with one consistent set even if the settings are replaced
    // meanwhile.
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
    Settings s;
    // Yields the fallback, which is the built-in default, for a missing, unparsable or too large
    // entry. Base 0 lets the prefix choose the notation: "0x81" is 129 and "010" is 8.
    auto number = [](const char* key, unsigned long fallback, unsigned long max) {
        const std::string text = IniCache::GetString(key);
        if (text.empty())
            return fallback;
        try {
            const unsigned long v = std::stoul(text, nullptr, 0);
            return v <= max ? v : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    };
    s.VendorId = static_cast<uint16_t>(number("Usb30VendorId", s.VendorId, 0xFFFF));
    s.ProductId = static_cast<uint16_t>(number("Usb30ProductId", s.ProductId, 0xFFFF));
    s.CardCommandOut = static_cast<uint8_t>(number("Usb30CardCommandOut", s.CardCommandOut, 0xFF));
    s.CardAnswerIn = static_cast<uint8_t>(number("Usb30CardAnswerIn", s.CardAnswerIn, 0xFF));
    s.CardDataIn = static_cast<uint8_t>(number("Usb30CardDataIn", s.CardDataIn, 0xFF));
    s.ChassisCommandOut = static_cast<uint8_t>(number("Usb30ChassisCommandOut", s.ChassisCommandOut, 0xFF));
    s.ChassisAnswerIn = static_cast<uint8_t>(number("Usb30ChassisAnswerIn", s.ChassisAnswerIn, 0xFF));
    // Stored in one step at the end, so no reader sees a half-loaded set.
    SetSettings(s);
}

int CountDevices()
{
    return platform::usb::CurrentBackend()->CountDevices(Match());
}

UsbHandle OpenDevice(uint8_t deviceIndex)
{
    const int count = CountDevices();
    // Indexes count from 0, so two devices allow 0 and 1.
    if (count == 0 || deviceIndex > count - 1)
        return kInvalidUsbHandle;
    std::unique_ptr<platform::usb::Device> device = platform::usb::CurrentBackend()->OpenDevice(Match(), deviceIndex);
    if (!device)
        return kInvalidUsbHandle;
    // Taken only after the device has been opened, so a slow open does not hold up other lookups.
    // If no slot is free, the device is closed again when its pointer goes out of scope.
    std::lock_guard lock(g_handleLock);
    for (size_t i = 0; i < kHandleSlots; ++i) {
        if (!g_devices[i]) {
            g_devices[i] = std::move(device);
            return static_cast<UsbHandle>(i + 1);
        }
    }
    return kInvalidUsbHandle;
}

UsbHandle OpenMatchingDevice(const platform::usb::DeviceMatch& match, int deviceIndex)
{
    if (deviceIndex < 0)
        return kInvalidUsbHandle;
    // Takes the caller's match instead of the settings and does not count devices first; an index
    // without a device shows as a null result.
    std::unique_ptr<platform::usb::Device> device = platform::usb::CurrentBackend()->OpenDevice(match, deviceIndex);
    if (!device)
        return kInvalidUsbHandle;
    std::lock_guard lock(g_handleLock);
    for (size_t i = 0; i < kHandleSlots; ++i) {
        if (!g_devices[i]) {
            g_devices[i] = std::move(device);
            return static_cast<UsbHandle>(i + 1);
        }
    }
    return kInvalidUsbHandle;
}

void CloseHandle(UsbHandle handle)
{
    if (handle < 1 || handle > static_cast<UsbHandle>(kHandleSlots))
        return;
    std::unique_ptr<platform::usb::Device> device;
    {
        std::lock_guard lock(g_handleLock);
        // Leaves the slot empty for the next open, which may hand out the same number again. A
        // handle must therefore not be used after it is closed.
        device = std::move(g_devices[static_cast<size_t>(handle - 1)]);
    }
    // Destroyed outside the lock: it waits for its pending transfers.
}

platform::usb::Device* DeviceOf(UsbHandle handle)
{
    if (handle < 1 || handle > static_cast<UsbHandle>(kHandleSlots))
        return nullptr;
    // The lock covers the lookup only; the caller must see to it that the handle is not closed
    // while the pointer is in use.
    std::lock_guard lock(g_handleLock);
    return g_devices[static_cast<size_t>(handle - 1)].get();
}

uint8_t ReadCardNumber(uint16_t deviceIndex)
{
    // The endpoint calls below go through the handle table, so the device must already be filed
    // under its index.
    if (deviceIndex > kUsbChassisNo || !IsUsbHandleOpen(g_UsbAsyncHandles[deviceIndex].load()))
        return kUsbNoCardNo;
    const Settings s = GetSettings();
    const int16_t at = static_cast<int16_t>(deviceIndex);
    if (WriteEndpoint(at, MakeReadCommand(120), s.CardCommandOut) < 0)
        return kUsbNoCardNo;
    uint8_t answer[4] = {};
    const int32_t n = ReadEndpoint(at, 4, answer, s.CardAnswerIn);
    if (n < 0)
        return kUsbNoCardNo;
    // An empty answer is the mark of a chassis, which OpenCard then confirms; a failed transfer
    // gives kUsbNoCardNo instead.
    if (n == 0)
        return kUsbChassisNo;
    return answer[0];
}

int OpenCard(QVX_PCIBOARD* board)
{
    const int index = board->DeviceIndex;
    if (index < 0 || index >= kUsbCardTableSize)
        return -1;
    const UsbHandle handle = OpenDevice(static_cast<uint8_t>(index));
    board->SyncHandle = handle;
    board->AsyncHandle = handle;
    if (handle == kInvalidUsbHandle)
        return -1;
    const size_t at = static_cast<size_t>(index);
    // The slot of this index may already belong to another card, so its handles are kept and put
    // back after the identification.
    const UsbHandle keptAsync = g_UsbAsyncHandles[at].load();
    const UsbHandle keptSync = g_UsbSyncHandles[at].load();
    auto restore = [&] {
        g_UsbAsyncHandles[at].store(keptAsync);
        g_UsbSyncHandles[at].store(keptSync);
    };
    // Filed under the device index for now, because ReadCardNumber and the chassis probe reach the
    // device through the table.
    g_UsbAsyncHandles[at].store(handle);
    g_UsbSyncHandles[at].store(handle);

    const uint8_t cardNo = ReadCardNumber(static_cast<uint16_t>(index));
    board->CardNo = cardNo;
    if (cardNo == kUsbChassisNo) {
        const Settings s = GetSettings();
        uint8_t answer[8] = {};
        // A chassis must take the command on its own endpoints and answer with bit 0 of the second
        // byte set; otherwise the device is closed again.
        const bool chassis = WriteEndpoint(static_cast<int16_t>(index), MakeReadCommand(33), s.ChassisCommandOut) >= 0 &&
                             ReadEndpoint(static_cast<int16_t>(index), 8, answer, s.ChassisAnswerIn) >= 0 &&
                             (answer[1] & 1) != 0;
        if (!chassis) {
            restore();
            CloseHandle(handle);
            return -1;
        }
    } else if (cardNo > kUsbChassisNo) {
        restore();
        CloseHandle(handle);
        return -1;
    }
    g_UsbAsyncHandles[cardNo].store(handle);
    g_UsbSyncHandles[cardNo].store(handle);
    // If device 0 answers as card 3, slot 3 keeps the new handle and slot 0 gets its former one
    // back. When the numbers are equal, restoring would overwrite the handle just stored.
    if (cardNo != index)
        restore();
    QVX_PCIBOARD& record = g_UsbBoards[cardNo];
    record.DeviceIndex = index;
    record.SyncHandle = handle;
    record.AsyncHandle = handle;
    record.CardNo = cardNo;
    return 0;
}

int EnsureCardOpen(int16_t cardNo)
{
    if (cardNo < 0 || cardNo >= kUsbCardTableSize)
        return -1;
    const size_t at = static_cast<size_t>(cardNo);
    if (g_UsbAsyncHandles[at].load() != kInvalidUsbHandle && g_UsbSyncHandles[at].load() != kInvalidUsbHandle)
        return 0;
    QVX_PCIBOARD& record = g_UsbBoards[at];
    // Reopens by the device index in the card's board record, which OpenCard fills in; the card
    // number is not asked for again.
    const UsbHandle handle = OpenDevice(static_cast<uint8_t>(record.DeviceIndex & 0xFF));
    record.SyncHandle = handle;
    record.AsyncHandle = handle;
    if (!IsUsbHandleOpen(handle))
        return -1;
    g_UsbAsyncHandles[at].store(handle);
    g_UsbSyncHandles[at].store(handle);
    return 0;
}

void CloseCard(int16_t cardNo)
{
    if (cardNo < 0 || cardNo >= kUsbCardTableSize)
        return;
    const size_t at = static_cast<size_t>(cardNo);
    // The exchange hands each stored handle to one caller only, so two closes at the same time
    // cannot both take it. The slots read as invalid before the device is destroyed.
    const UsbHandle async = g_UsbAsyncHandles[at].exchange(kInvalidUsbHandle);
    const UsbHandle sync = g_UsbSyncHandles[at].exchange(kInvalidUsbHandle);
    if (IsUsbHandleOpen(async))
        CloseHandle(async);
    // Both slots normally hold the same handle, which must be closed once only.
    if (IsUsbHandleOpen(sync) && sync != async)
        CloseHandle(sync);
}

int GetBusSpeed(int16_t cardNo)
{
    platform::usb::Device* device = CardDevice(cardNo, false);
    if (!device)
        return 0;
    // Gives 3 for the two SuperSpeed classes, 2 for any other known speed, and 0 for an unknown
    // one or no device.
    switch (device->Speed()) {
    case platform::usb::LinkSpeed::Unknown:
        return 0;
    case platform::usb::LinkSpeed::Super:
    case platform::usb::LinkSpeed::SuperPlus:
        return 3;
    default:
        return 2;
    }
}

uint32_t QueryChannelCount(int cardNo)
{
    uint8_t answer[4] = {};
    const std::optional<int32_t> n = VendorRequest(cardNo, kVendorChannelQuery, 1, 0xF040, nullptr, 4, answer);
    // Only a card that does not answer in time has no channels; a query that failed
    // otherwise leaves the answer 0, which reads as four channels.
    if (!n || *n == platform::usb::kTransferTimedOut)
        return 0;
    uint32_t word = 0;
    std::memcpy(&word, answer, 4);
    if (word == 0x02A555AAu)
        return 2;
    if (word == 0x01A555AAu)
        return 1;
    return 4;
}

bool VendorCommand(int cardNo, uint8_t* data, uint32_t* length)
{
    // On entry the length is the number of bytes to send and on success the number the transfer
    // reported; a failure leaves it unchanged. Answer bytes are not copied back.
    const std::optional<int32_t> n = VendorRequest(cardNo, kVendorCommand, 0, 0, data, *length, nullptr);
    if (!n || *n < 0)
        return false;
    *length = static_cast<uint32_t>(*n);
    return true;
}

bool ResetPipe(int cardNo, uint8_t endpoint)
{
    platform::usb::Device* device = CardDevice(cardNo, false);
    return device && device->ResetPipe(endpoint);
}

bool AbortPipe(UsbHandle handle, uint8_t endpoint)
{
    platform::usb::Device* device = IsUsbHandleOpen(handle) ? DeviceOf(handle) : nullptr;
    return device && device->AbortPipe(endpoint);
}

int32_t WriteEndpoint(int16_t cardNo, const CardCommandPacket& packet, uint8_t endpoint)
{
    return Buffered(cardNo, endpoint, reinterpret_cast<const uint8_t*>(&packet), sizeof(packet), nullptr);
}

int32_t ReadEndpoint(int16_t cardNo, uint32_t length, uint8_t* buffer, uint8_t endpoint)
{
    return Buffered(cardNo, endpoint, nullptr, length, buffer);
}

uint8_t* BeginBulkRead(int16_t cardNo, uint32_t length, uint8_t* buffer, platform::usb::AsyncRead* read,
                       std::chrono::milliseconds limit)
{
    platform::usb::Device* device = CardDevice(cardNo, true);
    if (!device)
        return nullptr;
    uint8_t* block = UsbMemPool::Acquire();
    if (!block)
        return nullptr;
    Usb30TransferHeader* header = ClearBlock(block);
    header->Endpoint = GetSettings().CardDataIn;
    // Data goes straight into the caller's buffer and the block carries only the header, so buffer
    // and read object must outlive the transfer. The returned block is the caller's to release;
    // null means that no read is pending.
    if (device->SubmitBulkRead(header->Endpoint, buffer, length, read, limit) != 0) {
        UsbMemPool::Release(block);
        return nullptr;
    }
    return block;
}

void ResetTables()
{
    for (size_t i = 0; i < kUsbCardTableSize; ++i) {
        // 0 lies below the first valid handle, so lookups through the tables find no device from
        // here on.
        g_UsbAsyncHandles[i].store(0);
        g_UsbSyncHandles[i].store(0);
        g_UsbBoards[i] = QVX_PCIBOARD{};
    }
    // Declared outside the locked scope, so the devices are destroyed after the lock is released
    // and their wait for pending transfers does not block other handle lookups.
    std::array<std::unique_ptr<platform::usb::Device>, kHandleSlots> closing;
    {
        std::lock_guard lock(g_handleLock);
        closing.swap(g_devices);
    }
}

} // namespace Usb30Io
