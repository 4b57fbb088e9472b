// Standard device requests and the opening of a configuration's interfaces.
#include "panelfw/usb/usb_std.h"

#include "common/formats/le_bytes.h"
#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_desc.h"
#include "panelfw/usb/usb_dma.h"

#include <cstring>

namespace {

// Answers the standard control requests of endpoint 0. UsbStd_Request picks a handler by bRequest;
// a handler either builds its answer in the shared reply buffer and sends it with Reply, or
// changes device state and ends with Status. The chosen configuration descriptor, kept by pointer
// in s_State, decides which requests are accepted and which endpoints get opened. Descriptors come
// as null-terminated pointer lists for a given bus speed, and the helpers below search or join
// those lists.
UsbStdState s_State;
UsbStatusStage s_Status;

uint32_t Speed(void)
{
    uint32_t s = 0;
    UsbHw_GetSpeed(&s);
    return s;
}

bool Configured(void)
{
    return s_State.configuration != nullptr;
}

// The device-to-host data stage from the reply buffer, then the status read.
int32_t Reply(uint32_t length, uint32_t noZlp)
{
    // Sent with kUsbNoWait, the data stage may outlive this call, so the record whose address goes
    // to the callback has to be static, and it is cleared before each use.
    s_Status = UsbStatusStage{};
    const int32_t rc = UsbCore_Write(0x80, UsbStd_ReplyBuffer(), length, noZlp, kUsbNoWait, UsbCore_StatusAfterData,
                                     reinterpret_cast<uintptr_t>(&s_Status));
    // Pending is the normal answer of a write that does not wait. Passed on unchanged, it would be
    // non-zero and the core would stall an accepted request.
    return rc == kUsbPending ? kUsbOk : rc;
}

int32_t Status(UsbCoreCallback done = nullptr)
{
    return UsbCore_StatusStage(0x80, done, 0);
}

// The index-th entry of list whose type is a or b.
const uint8_t* Nth(const uint8_t* const* list, uint32_t index, uint8_t a, uint8_t b)
{
    // The index counts matching entries, not list positions: with types 2, 4, 5, 2, index 1 for
    // type 2 gives the fourth entry.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < kUsbMaxListEntries && list[i]; i++) {
        const uint8_t t = list[i][1];
        if (t == a || t == b) {
            if (seen++ == index)
                return list[i];
        }
    }
    return nullptr;
}

// The position of d in list, or -1.
int32_t Position(const uint8_t* const* list, const uint8_t* d)
{
    // Compares addresses, not contents, so d must have come from this same list.
    for (uint32_t i = 0; i < kUsbMaxListEntries && list[i]; i++) {
        if (list[i] == d)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Joins the descriptors from first onwards, cutting the last one to fit. Entries of 9, 9 and 7
// bytes with length 20 give 9 + 9 + 2. If first is not in the list, nothing is copied and the
// result is 0.
uint32_t Concatenate(const uint8_t* const* list, const uint8_t* first, uint32_t length, uint8_t* out)
{
    const int32_t at = Position(list, first);
    uint32_t used = 0;
    for (int32_t i = at; i >= 0 && list[i] && used < length; i++) {
        uint32_t n = list[i][0];
        if (n > length - used)
            n = length - used;
        std::memcpy(out + used, list[i], n);
        used += n;
    }
    return used;
}

// Lets GetStatus report the power source before the host has selected a configuration.
const uint8_t* FirstConfiguration(uint32_t speed)
{
    const uint8_t* const* list = nullptr;
    if (UsbDesc_GetList(kUsbDescConfiguration, speed, &list) != 0 || !list)
        return nullptr;
    return Nth(list, 0, 2, 2);
}

int32_t GetStatus(const UsbSetup* s)
{
    uint8_t* r = UsbStd_ReplyBuffer();
    r[0] = r[1] = 0;
    switch (s->bmRequestType & 0x1F) {
    case 0: {
        const uint8_t* c = Configured() ? s_State.configuration : FirstConfiguration(Speed());
        // Bit 6 of bmAttributes (offset 7) means self-powered, and with no descriptor at all the
        // device reports itself self-powered. An attribute byte of 0xC0 with remote wakeup enabled
        // gives a reply of 3.
        const uint8_t self = c ? ((c[7] >> 6) & 1) : 1;
        r[0] = static_cast<uint8_t>(self | (s_State.remoteWakeup ? 2 : 0));
        break;
    }
    case 2: {
        const int32_t rc = UsbHw_EpIsStalled(s->wIndex & 0xFF);
        // kUsbStalled is the "yes" answer here, not a failure; other non-zero codes refuse the
        // request.
        if (rc != kUsbOk && rc != kUsbStalled)
            return kUsbNotSupported;
        r[0] = rc == kUsbStalled ? 1 : 0;
        break;
    }
    default:
        return kUsbNotSupported;
    }
    return Reply(s->wLength < 2 ? s->wLength : 2, 0);
}

void TestModeDone(uint32_t, int32_t, int32_t, uintptr_t)
{
    // The controller driver has no test modes; the selector is only kept.
}

// Serves both clear (set false) and set. The recipient in the low five bits of bmRequestType picks
// the case: 2 endpoint, 1 interface, 0 device.
int32_t Feature(const UsbSetup* s, bool set)
{
    switch (s->bmRequestType & 0x1F) {
    case 2:
        if (s->wValue != 0)
            return kUsbNotSupported;
        if (UsbHw_EpStall(s->wIndex & 0xFF, set ? 1 : 0) != kUsbOk)
            return kUsbNotSupported;
        return Status();
    case 1:
        if (!Configured() || s->wValue != 0)
            return kUsbNotSupported;
        s_State.functionSuspend = 0;
        return Status();
    case 0:
        if (!Configured())
            return kUsbNotSupported;
        if (s->wValue == 1) {
            s_State.remoteWakeup = set ? 1 : 0;
            return Status();
        }
        // Test mode can be set but not cleared, so a clear request for feature 2 falls through to
        // the refusal.
        if (s->wValue == 2 && set) {
            s_State.testSelector = s->wIndex;
            return Status(TestModeDone);
        }
        return kUsbNotSupported;
    default:
        return kUsbNotSupported;
    }
}

int32_t SetAddress(const UsbSetup* s)
{
    // USB device addresses have seven bits.
    if (s->wValue > 127)
        return kUsbNotSupported;
    s_State.address = s->wValue;
    UsbHw_SetAddress(s->wValue);
    return Status();
}

int32_t GetDescriptor(const UsbSetup* s)
{
    s_Status = UsbStatusStage{};
    const uint8_t type = static_cast<uint8_t>(s->wValue >> 8), index = static_cast<uint8_t>(s->wValue);
    const uint32_t speed = Speed();
    // Qualifier and other-speed requests ask how the device would look at the speed it is not
    // running at.
    const uint32_t other = speed == kUsbSpeedHigh ? kUsbSpeedFull : kUsbSpeedHigh;
    uint8_t* r = UsbStd_ReplyBuffer();
    const uint8_t* const* list = nullptr;
    uint32_t length = 0;
    int32_t rc;
    switch (type) {
    case kUsbDescDevice:
    case kUsbDescQualifier: {
        rc = UsbDesc_GetList(type, type == kUsbDescQualifier ? other : speed, &list);
        if (rc != 0)
            return rc;
        const uint8_t* d = Nth(list, index, 1, 6);
        if (!d)
            return kUsbNotSupported;
        std::memcpy(r, d, d[0]);
        length = d[0] < s->wLength ? d[0] : s->wLength;
        if (type == kUsbDescQualifier) {
            // A qualifier shares its first eight bytes after length and type with the device
            // descriptor, so the copy needs just a new header, the configuration count moved from
            // offset 17 to offset 8, and a zero reserved byte.
            r[0] = 10;
            r[1] = 6;
            r[8] = d[0] > 17 ? d[17] : 0;
            r[9] = 0;
            length = s->wLength < 10 ? s->wLength : 10;
        }
        break;
    }
    case kUsbDescConfiguration:
    case kUsbDescOtherSpeed:
    case kUsbDescBos: {
        rc = UsbDesc_GetList(type, type == kUsbDescOtherSpeed ? other : speed, &list);
        if (rc != 0)
            return rc;
        const uint8_t* d = type == kUsbDescBos ? Nth(list, index, 15, 15) : Nth(list, index, 2, 7);
        if (!d)
            return kUsbNotSupported;
        // wTotalLength covers the configuration and everything below it. It is cut to what the
        // host asked for, then to the 1024 bytes of the reply buffer; Concatenate may shorten it
        // again if the list ends early.
        const uint32_t total = LeBytes_Get16(d + 2);
        length = total < s->wLength ? total : s->wLength;
        if (length > 1024)
            length = 1024;
        length = Concatenate(list, d, length, r);
        // An other-speed configuration differs from a normal one in its type byte alone.
        if (type == kUsbDescOtherSpeed && length > 1)
            r[1] = 7;
        break;
    }
    case kUsbDescString: {
        rc = UsbDesc_GetList(type, speed, &list);
        if (rc != 0)
            return rc;
        const UsbStringRecord* const* strings = reinterpret_cast<const UsbStringRecord* const*>(list);
        const UsbStringRecord* e = nullptr;
        for (uint32_t i = 0; strings[i]; i++) {
            if (i == index) {
                e = strings[i];
                break;
            }
        }
        if (!e || !e->text || e->text[0] == 0)
            return kUsbNotSupported;
        length = e->bLength < s->wLength ? e->bLength : s->wLength;
        r[0] = e->bLength;
        r[1] = e->bDescriptorType;
        for (uint32_t i = 2; i < length; i++) {
            // String 0 is the language table and goes out as raw bytes. Other strings are widened
            // to UTF-16LE: offset 2 takes text[0], offset 3 is zero, offset 4 takes text[1].
            if (index == 0)
                r[i] = static_cast<uint8_t>(e->text[i - 2]);
            else
                r[i] = (i & 1) ? 0 : static_cast<uint8_t>(e->text[(i - 2) / 2]);
        }
        break;
    }
    default:
        return kUsbNotSupported;
    }
    // A reply as long as the request needs no zero-length packet, since the host knows it is
    // complete. A shorter one may end on a full packet, so the core is left free to add one.
    return Reply(length, s->wLength == length ? 1 : 0);
}

int32_t GetConfiguration(const UsbSetup* s)
{
    // Offset 5 is bConfigurationValue; 0 tells the host that nothing is configured.
    UsbStd_ReplyBuffer()[0] = Configured() ? s_State.configuration[5] : 0;
    return Reply(s->wLength < 1 ? s->wLength : 1, 0);
}

// Quiets the old configuration's endpoints before new ones are opened: NAK first, then flush,
// abort and unbind.
void TearDown(void)
{
    UsbHw_EpNak(-1);
    UsbHw_FlushFifo(-1);
    UsbCore_Abort(-1);
    UsbCore_UnbindEndpoint(-1);
}

// Opens the endpoints of (interface, alternate) of a configuration of the
// current speed's list: 0, or -30004.
int32_t OpenInterface(const uint8_t* configuration, uint32_t interface, uint32_t alternate)
{
    if (!configuration)
        return kUsbNotSupported;
    const uint8_t* const* list = nullptr;
    if (UsbDesc_GetList(kUsbDescConfiguration, Speed(), &list) != 0 || !list)
        return kUsbNotSupported;
    const int32_t at = Position(list, configuration);
    if (at < 0)
        return kUsbNotSupported;
    // The list can hold several configurations, so the search starts behind the wanted one and
    // ends at the next type 2 entry.
    for (uint32_t i = static_cast<uint32_t>(at) + 1; list[i]; i++) {
        const uint8_t* d = list[i];
        if (d[1] == 2)
            break;
        if (d[1] != 4 || d[2] != interface || d[3] != alternate)
            continue;
        uint32_t left = d[4];
        for (uint32_t j = i + 1; list[j] && left > 0; j++) {
            const uint8_t* e = list[j];
            if (e[1] == 4)
                break;
            // Class-specific descriptors may sit between an interface and its endpoints; they are
            // skipped and do not count against bNumEndpoints.
            if (e[1] != 5)
                continue;
            UsbEndpointDescriptor desc;
            // Copies just the standard fields, so a longer endpoint descriptor is cut and the raw
            // bytes need no alignment.
            std::memcpy(&desc, e, sizeof desc);
            const int32_t ep = desc.bEndpointAddress;
            UsbHw_EpOpen(&desc);
            UsbCore_BindEndpoint(ep);
            UsbCore_EndpointConfigured(ep, desc.bmAttributes, desc.wMaxPacketSize.Value());
            left--;
        }
        return kUsbOk;
    }
    return kUsbNotSupported;
}

int32_t SetConfiguration(const UsbSetup* s)
{
    if (Configured())
        TearDown();
    std::memset(s_State.alternate, 0, sizeof s_State.alternate);
    const uint8_t value = static_cast<uint8_t>(s->wValue);
    if (value == 0) {
        s_State.configuration = nullptr;
    } else {
        const uint8_t* const* list = nullptr;
        if (UsbDesc_GetList(kUsbDescConfiguration, Speed(), &list) == 0 && list) {
            for (uint32_t i = 0; list[i]; i++) {
                const uint8_t* d = list[i];
                // Matches bConfigurationValue, not the position in the list.
                if (d[1] != 2 || d[5] != value)
                    continue;
                s_State.configuration = d;
                uint32_t opened = 0;
                // Interface numbers may have gaps. With d[4] = 2 and interfaces 0 and 2, number 1
                // fails to open, number 2 brings the count to 2 and the loop ends.
                for (uint32_t n = 0; n < 6 && opened < d[4]; n++) {
                    if (OpenInterface(d, n, 0) == kUsbOk)
                        opened++;
                }
                break;
            }
        }
    }
    const int32_t rc = Status();
    // Groups hear of the change, including a return to 0, once the status stage has been accepted.
    if (rc == kUsbOk)
        UsbCore_NotifyGroups(kUsbHookConfigured, s->wValue);
    return rc;
}

int32_t GetInterface(const UsbSetup* s)
{
    // The limit is the size of the alternate array, five entries.
    if (!Configured() || s->wIndex >= 5)
        return kUsbNotSupported;
    UsbStd_ReplyBuffer()[0] = s_State.alternate[s->wIndex];
    return Reply(s->wLength < 1 ? s->wLength : 1, 0);
}

int32_t SetInterface(const UsbSetup* s)
{
    if (!Configured() || s->wIndex >= 5)
        return kUsbNotSupported;
    s_State.alternate[s->wIndex] = static_cast<uint8_t>(s->wValue);
    OpenInterface(s_State.configuration, s->wIndex, s->wValue & 0xFF);
    return Status();
}

}  // namespace

// One buffer in the DMA arena serves all replies, so its contents must stay untouched until the
// data stage has finished.
uint8_t* UsbStd_ReplyBuffer(void)
{
    return UsbDma_Arena()->reply;
}

const UsbStdState* UsbStd_State(void)
{
    return &s_State;
}

// Also forgets the address and the configuration pointer, so Configured() is false until the next
// SetConfiguration.
void UsbStd_Reset(void)
{
    s_State = UsbStdState{};
}

// Requests without a case, such as 7 and 12, are refused, which makes the core stall.
int32_t UsbStd_Request(const UsbSetup* s)
{
    switch (s->bRequest) {
    case 0:
        return GetStatus(s);
    case 1:
        return Feature(s, false);
    case 3:
        return Feature(s, true);
    case 5:
        return SetAddress(s);
    case 6:
        return GetDescriptor(s);
    case 8:
        return GetConfiguration(s);
    case 9:
        return SetConfiguration(s);
    case 10:
        return GetInterface(s);
    case 11:
        return SetInterface(s);
    default:
        return kUsbNotSupported;
    }
}
