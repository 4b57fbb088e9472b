// OpenAMP on this computer: endpoint n is the pseudo-terminal that the board
// names /dev/ttyRPMSGn (platform/panel_link/panel_link). A host thread reads
// the terminals and cuts the stream into whole messages: what one read
// completes goes on as one buffer; a header claiming more than 480 bytes
// sends the held bytes on as they are and cutting starts again. Each buffer
// fills the mailbox's new-message channel (line 152); the poll hands the
// buffers to the virtual UARTs' callbacks. A transmit is one write. Each
// whole message either way is a line of the board's var/log/panel_link.log
// ("rx|tx CH CMD KIND LENGTH", rx once handed to the mailbox), so a run can
// wait for the peer's answers as events.
#include "platform/openamp/openamp.h"
#include "platform/openamp/openamp_cut.h"
#include "platform/openamp/openamp_host.h"

#include "common/formats/ipc_message.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_ipcc.h"
#include "platform/panel_board/panel_board.h"
#include "platform/panel_board/panel_cmd.h"
#include "platform/panel_board/panel_sim.h"
#include "platform/panel_link/panel_link.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

IPCC_HandleTypeDef hipcc;

namespace {

struct Delivery {
    uint32_t ch;
    std::vector<uint8_t> bytes;
};

PanelLink s_Link;
bool s_LinkOpen = false;
VIRT_UART_HandleTypeDef* s_Uart[kOpenAmpMaxEndpoints];
uint32_t s_UartCount = 0;
std::deque<Delivery> s_Ready;  // on the token only
bool s_Signalled = false;
bool s_FirstPoll = true;
int s_FailWrites = 0;
std::atomic<bool> s_Run{false};
std::thread s_Reader;
std::vector<uint8_t> s_Held[kOpenAmpMaxEndpoints];
std::atomic<uint64_t> s_Taken[kOpenAmpMaxEndpoints];
std::atomic<uint64_t> s_Given[kOpenAmpMaxEndpoints];

void OnMailbox(IPCC_HandleTypeDef* h, uint32_t ch, IPCC_CHANNELDirTypeDef dir)
{
    s_Signalled = true;
    HAL_IPCC_NotifyCPU(h, ch, dir);
}

struct Handover {
    Delivery d;
    size_t read;  // the bytes the read took off the terminal
};

// One line per whole message in bytes (a bad header: the bytes as they are).
void LogMessages(const char* way, uint32_t ch, const uint8_t* bytes, size_t size)
{
    size_t pos = 0;
    while (size - pos >= kIpcHeaderSize) {
        const uint8_t* m = bytes + pos;
        const uint32_t len = IpcMessage_ReadU32(m + 12);
        if (len > kIpcMaxPayload || pos + kIpcHeaderSize + len > size)
            break;
        PanelBoard_Log("panel_link", "%s %u %u %u %u", way, static_cast<unsigned>(ch),
                       static_cast<unsigned>(IpcMessage_ReadU32(m)), static_cast<unsigned>(IpcMessage_ReadU32(m + 4)),
                       static_cast<unsigned>(len));
        pos += kIpcHeaderSize + len;
    }
    if (pos < size)
        PanelBoard_Log("panel_link", "%s %u bytes %zu", way, static_cast<unsigned>(ch), size - pos);
}

void Deliver(void* p)
{
    Handover* h = static_cast<Handover*>(p);
    const uint32_t ch = h->d.ch;
    LogMessages("rx", ch, h->d.bytes.data(), h->d.bytes.size());
    s_Ready.push_back(std::move(h->d));
    BoardIpcc_Fill(kOpenAmpIpccNewMsg);
    s_Taken[ch].fetch_add(h->read);
}

// Cuts what is held on ch after a read of n bytes. Bytes that complete no
// message yet are counted at once.
void Cut(uint32_t ch, size_t read)
{
    std::vector<uint8_t>& held = s_Held[ch];
    bool all = false;
    const size_t n = OpenAmpCut_Next(held.data(), held.size(), &all);
    if (n == 0) {
        s_Taken[ch].fetch_add(read);
        SimKernel_Wake();
        return;
    }
    Handover h{Delivery{ch, std::vector<uint8_t>(held.begin(), held.begin() + static_cast<long>(n))}, read};
    held.erase(held.begin(), held.begin() + static_cast<long>(n));
    SimKernel_Call(Deliver, &h);
}

void ReadMain(void)
{
    while (s_Run.load()) {
        struct pollfd fds[kOpenAmpMaxEndpoints];
        for (uint32_t ch = 0; ch < kOpenAmpMaxEndpoints; ch++)
            fds[ch] = {s_Link.master[ch], POLLIN, 0};
        if (poll(fds, kOpenAmpMaxEndpoints, 50) <= 0)
            continue;
        for (uint32_t ch = 0; ch < kOpenAmpMaxEndpoints; ch++) {
            if (fds[ch].fd < 0 || !(fds[ch].revents & POLLIN))
                continue;
            uint8_t buf[4096];
            const ssize_t n = read(fds[ch].fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            s_Held[ch].insert(s_Held[ch].end(), buf, buf + n);
            Cut(ch, static_cast<size_t>(n));
        }
    }
}

int CmdFault(const std::vector<std::string>& args, std::string* a)
{
    if (args.size() != 3 || args[1] != "vuart") {
        *a = "usage: fault vuart N (the next N transmits fail)";
        return -1;
    }
    s_FailWrites = std::atoi(args[2].c_str());
    *a = args[2];
    return 0;
}

void Stop(void)
{
    if (s_Run.exchange(false) && s_Reader.joinable())
        s_Reader.join();
    if (s_LinkOpen)
        PanelLink_Close(&s_Link);
    s_LinkOpen = false;
    s_Ready.clear();
    s_Signalled = false;
    for (auto& h : s_Held)
        h.clear();
}

}  // namespace

int MX_OPENAMP_Init(int, void*)
{
    if (MAILBOX_Init() != 0)
        return -1;
    if (!s_LinkOpen) {
        if (PanelLink_Open(&s_Link, nullptr) != 0)
            return -1;
        for (uint32_t ch = 0; ch < kOpenAmpMaxEndpoints; ch++)
            fcntl(s_Link.master[ch], F_SETFL, fcntl(s_Link.master[ch], F_GETFL) | O_NONBLOCK);
        for (uint32_t ch = 0; ch < kOpenAmpMaxEndpoints; ch++) {
            s_Taken[ch].store(0);
            s_Given[ch].store(0);
        }
        s_LinkOpen = true;
        s_Run.store(true);
        s_Reader = std::thread(ReadMain);
        PanelSim_OnShutdown(Stop);
    }
    s_FirstPoll = true;
    s_UartCount = 0;
    PanelCmd_Register("fault", CmdFault, "fault vuart N");
    return 0;
}

void OPENAMP_DeInit(void)
{
    HAL_IPCC_DeActivateNotification(&hipcc, kOpenAmpIpccNewMsg, IPCC_CHANNEL_DIR_RX);
}

int MAILBOX_Init(void)
{
    if (HAL_IPCC_ActivateNotification(&hipcc, kOpenAmpIpccBufFreed, IPCC_CHANNEL_DIR_RX, OnMailbox) != HAL_OK ||
        HAL_IPCC_ActivateNotification(&hipcc, kOpenAmpIpccNewMsg, IPCC_CHANNEL_DIR_RX, OnMailbox) != HAL_OK)
        return -1;
    return 0;
}

int MAILBOX_Poll(void)
{
    SimKernel_Point();
    if (s_FirstPoll) {
        s_FirstPoll = false;  // Linux attaching: its name-service answer
        return 0;
    }
    if (!s_Signalled && s_Ready.empty())
        return -11;
    s_Signalled = false;
    while (!s_Ready.empty()) {
        Delivery d = std::move(s_Ready.front());
        s_Ready.pop_front();
        VIRT_UART_HandleTypeDef* u = d.ch < s_UartCount ? s_Uart[d.ch] : nullptr;
        if (u && u->ept.open && u->RxCpltCallback) {
            u->pRxBuffPtr = d.bytes.data();
            u->RxXferSize = static_cast<uint16_t>(d.bytes.size() > 0xFFFF ? 0xFFFF : d.bytes.size());
            u->RxCpltCallback(u);
        }
    }
    return 0;
}

void OPENAMP_check_for_message(void)
{
    MAILBOX_Poll();
}

int VIRT_UART_Init(VIRT_UART_HandleTypeDef* huart)
{
    if (!huart || s_UartCount >= kOpenAmpMaxEndpoints || !s_LinkOpen)
        return VIRT_UART_ERROR;
    std::snprintf(huart->ept.name, sizeof huart->ept.name, "rpmsg-tty");
    huart->ept.addr = kOpenAmpEndpointBase + s_UartCount;
    huart->ept.dest_addr = 0xFFFFFFFF;
    huart->ept.open = 1;
    s_Uart[s_UartCount++] = huart;
    return VIRT_UART_OK;
}

int VIRT_UART_DeInit(VIRT_UART_HandleTypeDef*)
{
    return VIRT_UART_OK;
}

int VIRT_UART_RegisterCallback(VIRT_UART_HandleTypeDef* huart, VIRT_UART_CallbackIDTypeDef, VirtUartCallback cb)
{
    if (!huart)
        return VIRT_UART_ERROR;
    huart->RxCpltCallback = cb;
    return VIRT_UART_OK;
}

int VIRT_UART_Transmit(VIRT_UART_HandleTypeDef* huart, const void* data, uint16_t size)
{
    SimKernel_Point();
    if (!huart || !huart->ept.open || !s_LinkOpen)
        return VIRT_UART_ERROR;
    if (s_FailWrites > 0) {
        s_FailWrites--;
        return VIRT_UART_ERROR;
    }
    const uint32_t ch = huart->ept.addr - kOpenAmpEndpointBase;
    const ssize_t n = write(s_Link.master[ch], data, size);
    if (n > 0)
        s_Given[ch].fetch_add(static_cast<uint64_t>(n));
    if (n == static_cast<ssize_t>(size))
        LogMessages("tx", ch, static_cast<const uint8_t*>(data), size);
    return n == static_cast<ssize_t>(size) ? VIRT_UART_OK : VIRT_UART_ERROR;
}

uint64_t OpenAmpHost_Taken(uint32_t ch)
{
    return ch < kOpenAmpMaxEndpoints ? s_Taken[ch].load() : 0;
}

uint64_t OpenAmpHost_Given(uint32_t ch)
{
    return ch < kOpenAmpMaxEndpoints ? s_Given[ch].load() : 0;
}

void OPENAMP_destroy_ept(rpmsg_endpoint* ept)
{
    if (!ept || !ept->open)
        return;
    ept->open = 0;
    PanelBoard_Log("panel_board", "endpoint 0x%x destroyed", static_cast<unsigned>(ept->addr));
}
