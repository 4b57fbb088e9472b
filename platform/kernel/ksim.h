/* Control side of the kernel harness: what a test uses to drive a driver
 * built against include/linux and to look at what it did. */
#ifndef KSIM_H
#define KSIM_H

#include <linux/compiler.h>

KSIM_BEGIN

struct platform_device;
struct power_supply;
struct power_supply_desc;

/* Forgets every device, table, recorder and injected failure; the clock goes
 * back to 0 and the workqueues to step mode. */
void ksim_reset(void);
/* Empty when nothing is left behind: device-managed resources, workqueues,
 * channels, supplies, ports, fwnode references, armed timers, faults. */
const char *ksim_leak_report(void);
/* Misuse the harness caught (queue on a destroyed workqueue, a timer or
 * work item freed while armed, a report to an unregistered port...). */
int ksim_faults(void);
const char *ksim_fault_text(void);

/* The module, as if loaded and unloaded. */
int ksim_module_load(void);
void ksim_module_unload(void);

/* Virtual clock. Advancing fires every due timer in order; after each one
 * the queued work runs (step mode) or the workers go idle (threads mode)
 * unless a caller is held at the gate. */
s64 ksim_now_ns(void);
void ksim_advance_ms(s64 ms);
void ksim_advance_ns(s64 ns);
int ksim_timers_armed(void);
/* The n-th timer initialised (0, 1, ...) fires on this processor. */
void ksim_timer_cpu(int init_index, int cpu);

/* Workqueues. */
enum { KSIM_WQ_STEP, KSIM_WQ_THREADS };
#define KSIM_CPUS 2
void ksim_wq_mode(int mode);
/* Threads mode: workers start no new item while paused. */
void ksim_wq_pause(bool paused);
int ksim_wq_live(void);
int ksim_wq_busy(void);           /* items queued or running */
int ksim_wq_waiters(void);        /* callers inside cancel_work_sync or a flush */
void ksim_wq_wait_idle(void);
void ksim_wq_last(const char **name, unsigned int *flags, int *max_active);

/* Devices. */
struct platform_device *ksim_pdev_new(const char *name, const char *compatible,
				      bool connector);
int ksim_pdev_bind(struct platform_device *pdev);
void ksim_pdev_unbind(struct platform_device *pdev);
bool ksim_pdev_bound(struct platform_device *pdev);
enum { KSIM_PM_SUSPEND, KSIM_PM_RESUME, KSIM_PM_FREEZE, KSIM_PM_THAW,
       KSIM_PM_POWEROFF, KSIM_PM_RESTORE };
int ksim_pdev_pm(struct platform_device *pdev, int op);
void ksim_pdev_free(struct platform_device *pdev);
const char *ksim_deferred_reason(struct platform_device *pdev);
int ksim_devres_count(struct platform_device *pdev);
int ksim_fwnode_refs(struct platform_device *pdev);

/* Failures to inject, each for the next call of its kind. */
enum { KSIM_FAIL_KZALLOC, KSIM_FAIL_KASPRINTF, KSIM_FAIL_PSY_REGISTER,
       KSIM_FAIL_WQ_ALLOC, KSIM_FAIL_FW_CAP, KSIM_FAIL_PORT_REGISTER,
       KSIM_FAIL_KINDS };
void ksim_fail(int kind, int err);

/* IIO channels: a table of samples per channel; a read returns the row
 * whose time is the latest at or before the clock, millivolts or an error.
 * A channel not named is missing; ksim_iio_get_error makes its lookup fail. */
void ksim_iio_channel(const char *name);
void ksim_iio_get_error(const char *name, int err);
void ksim_iio_at(const char *name, s64 at_ms, int mv);
void ksim_iio_error_at(const char *name, s64 at_ms, int err);
int ksim_iio_reads(const char *name);
/* The gate holds the (skip + 1)-th next caller at one place until opened:
 * a read of the channel named (its value is taken when the read goes on, so
 * a test can change it meanwhile), or "power_supply_changed". */
void ksim_gate(const char *where, int skip);
void ksim_gate_wait_held(void);
void ksim_gate_open(void);

/* power_supply class. */
struct power_supply *ksim_psy_find(const char *name);
const struct power_supply_desc *ksim_psy_desc(struct power_supply *psy);
int ksim_psy_get(struct power_supply *psy, int prop, int *val);
int ksim_psy_changed(struct power_supply *psy);
int ksim_psy_live(void);

/* typec class. */
int ksim_typec_ports(void);
int ksim_typec_opmode_calls(void);
int ksim_typec_opmode(void);        /* last mode set, -1 before any */
s64 ksim_typec_opmode_at_ns(void);  /* when it was set */
struct fwnode_handle *ksim_typec_port_fwnode(void);
struct fwnode_handle *ksim_pdev_connector(struct platform_device *pdev);

/* Device log. */
void ksim_log_debug(bool on);
int ksim_log_lines(void);
const char *ksim_log_line(int i);   /* "<level> <device>: <text>" */
int ksim_log_count(int level, const char *text);

KSIM_END

#endif
