// Program entry, preparation of the process and of the USB serial gadget.
#include "fwrescue/recovery_main.h"

#include "common/formats/device_ids.h"
#include "common/kfwc_verify.h"
#include "fwrescue/recovery_port.h"
#include "fwrescue/recovery_session.h"
#include "fwrescue/recovery_version.h"
#include "platform/board/board_shell.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Prepares the process, builds the USB serial gadget with a shell script, then runs the update
// session once. Recovery_Main calls Recovery_Init before Recovery_Session because the session
// opens the tty that the script brings up and steers the LED thread started there. SIGINT reaches
// Recovery_OnSignal, which writes a line and clears this flag, readable through
// Recovery_IsRunning; a volatile sig_atomic_t may be written from a handler.
volatile sig_atomic_t s_Running = 1;

constexpr char kGadgetDir[] = "/sys/kernel/config/usb_gadget";
constexpr char kNvmem[] = "/sys/bus/nvmem/devices/stm32-romem0/nvmem";
constexpr char kTty[] = "/dev/ttyGS0";

// The fixed script: its only inputs are the three paths above and constants.
constexpr char kScript[] =
    "modprobe libcomposite && modprobe u_serial && modprobe usb_f_acm || exit 1\n"
    "serial=$(od -An -v -tx1 -j 20 -N 12 %s) || exit 1\n"
    "serial=$(printf %%s $serial)\n"
    "[ ${#serial} -eq 24 ] || exit 1\n"
    "G=%s/g1\n"
    "if [ -d \"$G\" ]; then\n"
    "  echo \"\" > \"$G/UDC\"\n"
    "  if [ -L \"$G/configs/c.1/acm.usb0\" ]; then rm \"$G/configs/c.1/acm.usb0\" || exit 1; fi\n"
    "  for d in configs/c.1/strings/0x409 configs/c.1 functions/acm.usb0 strings/0x409; do\n"
    "    if [ -d \"$G/$d\" ]; then rmdir \"$G/$d\" || exit 1; fi\n"
    "  done\n"
    "  rmdir \"$G\" || exit 1\n"
    "fi\n"
    "mkdir \"$G\" || exit 1\n"
    "echo 0x%04X > \"$G/idVendor\" && echo 0x%04X > \"$G/idProduct\" &&\n"
    "echo 0x0001 > \"$G/bcdDevice\" && echo 0x0200 > \"$G/bcdUSB\" || exit 1\n"
    "mkdir \"$G/strings/0x409\" || exit 1\n"
    "echo \"$serial\" > \"$G/strings/0x409/serialnumber\" &&\n"
    "echo \"VELK CORPORATION\" > \"$G/strings/0x409/manufacturer\" &&\n"
    "echo \"MARVIT\" > \"$G/strings/0x409/product\" || exit 1\n"
    "mkdir \"$G/functions/acm.usb0\" && mkdir \"$G/configs/c.1\" &&\n"
    "mkdir \"$G/configs/c.1/strings/0x409\" || exit 1\n"
    "echo \"Config 1: ACM\" > \"$G/configs/c.1/strings/0x409/configuration\" || exit 1\n"
    "ln -s \"$G/functions/acm.usb0\" \"$G/configs/c.1/\" || exit 1\n"
    "echo 48300000.usb > \"$G/UDC\" || exit 1\n"
    "stty -F %s raw -echo\n";

void s_OnSigint(int sig)
{
    Recovery_OnSignal(sig);
}
}  // namespace

// The script unbinds and removes an earlier g1 from the inside out before it builds a new one,
// because configfs does not remove a directory that is still populated. The serial number is 12
// bytes printed in hex, hence the test for 24 digits.
int Recovery_GadgetScript(char* out, unsigned size)
{
    char gadget[1100], nvmem[1100], tty[1100];
    if (BoardShell_Path(kGadgetDir, gadget, sizeof gadget) != 0 ||
        BoardShell_Path(kNvmem, nvmem, sizeof nvmem) != 0 || BoardShell_Path(kTty, tty, sizeof tty) != 0)
        return -1;
    // The arguments follow the order of the conversions in kScript; its %%s comes out as %s for
    // the shell's own printf.
    int n = std::snprintf(out, size, kScript, nvmem, gadget, UsbVendorId, UsbProductRecovery, tty);
    // snprintf returns the length without the terminator, so n equal to size already means a cut
    // script.
    return n > 0 && static_cast<unsigned>(n) < size ? 0 : -1;
}

void Recovery_Init(void)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    mlockall(MCL_CURRENT | MCL_FUTURE);
    // A write to a broken pipe then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = s_OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a wait on the link ends
    sigaction(SIGINT, &sa, nullptr);

    // Containers of any version are accepted (baseline 0).
    KfwcVerify_SetRollbackRule(KfwcRollbackRule::kZeroAccepts);

    // The lines come first: Recovery_PortSet, called by the LED thread, does nothing while the
    // LED's handle is null.
    Recovery_PortInit();
    Recovery_LedStart();

    static char script[8192];
    // A failure is only logged; the session still starts and goes on to open the tty.
    if (Recovery_GadgetScript(script, sizeof script) != 0 || BoardShell_Run(script) != 0)
        std::printf("Error: Failed to setup USB COM.\n");
}

void Recovery_OnSignal(int signal)
{
    if (signal != SIGINT)
        return;
    static const char kLine[] = "\n[Recovery] SIGINT\n";
    // write is async-signal-safe, printf is not; the size leaves out the terminator.
    ssize_t w = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    (void)w;
    s_Running = 0;
}

int Recovery_IsRunning(void)
{
    return s_Running;
}

int Recovery_Main(void)
{
    std::printf("[Recovery] Start\n");
    Recovery_PrintVersions();
    Recovery_Init();
    Recovery_Session();
    std::printf("[Recovery] Stop\n");
    return 0;
}
