#pragma once
// ST's OpenAMP glue as the panel firmware calls it: the remote-processor
// set-up over the mailbox, the virtual UARTs of the "rpmsg-tty" service
// (endpoints 0x400 + n in creation order) and the mailbox poll. On this
// computer endpoint n is a pseudo-terminal that the board names
// /dev/ttyRPMSGn; in the m33 images the calls succeed.
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

#define RPMSG_REMOTE 1
#define VIRT_UART_OK 0
#define VIRT_UART_ERROR 1
constexpr uint32_t kOpenAmpEndpointBase = 0x400;
constexpr uint32_t kOpenAmpMaxEndpoints = 5;
constexpr uint32_t kOpenAmpIpccNewMsg = 1;     // mailbox channel: a buffer from Linux
constexpr uint32_t kOpenAmpIpccBufFreed = 0;   // mailbox channel: Linux freed a buffer

typedef enum { VIRT_UART_RXCPLT_CB_ID = 0 } VIRT_UART_CallbackIDTypeDef;

struct rpmsg_endpoint {
    char name[32];
    uint32_t addr;
    uint32_t dest_addr;
    int open;
};

struct VIRT_UART_HandleTypeDef;
typedef void (*VirtUartCallback)(VIRT_UART_HandleTypeDef* huart);

struct VIRT_UART_HandleTypeDef {
    rpmsg_endpoint ept;
    uint8_t* pRxBuffPtr;
    uint16_t RxXferSize;
    VirtUartCallback RxCpltCallback;
};

// The mailbox handle the glue works on (its Instance is set by the firmware).
extern IPCC_HandleTypeDef hipcc;

// Remote-processor start: the shared memory STM32_SHM (0x81400000, 1 MiB)
// and the resource table at 0x81000000. 0 or -1.
int MX_OPENAMP_Init(int role, void* nsBindCallback);
void OPENAMP_DeInit(void);
int MAILBOX_Init(void);
// Lets OpenAMP process what the mailbox signalled; the virtual UARTs'
// receive callbacks run inside. 0 when a notification was processed, else -11.
int MAILBOX_Poll(void);
void OPENAMP_check_for_message(void);
int VIRT_UART_Init(VIRT_UART_HandleTypeDef* huart);
int VIRT_UART_DeInit(VIRT_UART_HandleTypeDef* huart);
int VIRT_UART_RegisterCallback(VIRT_UART_HandleTypeDef* huart, VIRT_UART_CallbackIDTypeDef id, VirtUartCallback cb);
// One buffer to the endpoint's peer.
int VIRT_UART_Transmit(VIRT_UART_HandleTypeDef* huart, const void* data, uint16_t size);
void OPENAMP_destroy_ept(rpmsg_endpoint* ept);
