/* Devices, device-managed resources and the device log. */
#ifndef KSIM_LINUX_DEVICE_H
#define KSIM_LINUX_DEVICE_H

#include <linux/compiler.h>
#include <linux/pm.h>

/* Declares the part of the kernel's device model that drivers build on: devices with a driver data
   pointer, allocations tied to a device, and a log. The dev_err, dev_warn and dev_dbg macros
   differ only in the level they pass to ksim_dev_printk. The rate-limited forms ask ___ratelimit
   first. */
KSIM_BEGIN

struct fwnode_handle;
struct of_device_id;
struct module;

struct device_driver {
	const char *name;
	struct module *owner;
	const struct of_device_id *of_match_table;
	const struct dev_pm_ops *pm;
};

struct device {
	const char *init_name;
	struct fwnode_handle *fwnode;
	const struct device_driver *driver;
	/* One untyped slot for the driver's own state; the accessors below only store and return the
	   pointer, without taking ownership. */
	void *driver_data;
	void *ksim; /* the harness's record of this device */
};

static inline const char *dev_name(const struct device *dev) { return dev->init_name; }
static inline void *dev_get_drvdata(const struct device *dev) { return dev->driver_data; }
static inline void dev_set_drvdata(struct device *dev, void *data) { dev->driver_data = data; }

/* As in the kernel, the memory is zeroed and belongs to the device, so the driver does not free
   it. */
void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp);
__printf(3, 4) char *devm_kasprintf(struct device *dev, gfp_t gfp, const char *fmt, ...);

/* the log: level 3 error, 4 warning, 7 debug */
__printf(3, 4) void ksim_dev_printk(int level, const struct device *dev, const char *fmt, ...);
/* The ## drops the comma before an empty argument list, so a plain message without arguments
   compiles. */
#define dev_err(dev, fmt, ...) ksim_dev_printk(3, dev, fmt, ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...) ksim_dev_printk(4, dev, fmt, ##__VA_ARGS__)
#define dev_dbg(dev, fmt, ...) ksim_dev_printk(7, dev, fmt, ##__VA_ARGS__)
/* In the kernel this returns err, so a probe can log and fail in one statement. */
__printf(3, 4) int dev_err_probe(const struct device *dev, int err, const char *fmt, ...);

struct ratelimit_state {
	int interval;
	int burst;
	int printed;
	int missed;
	unsigned long begin;
};
#define HZ 250
/* 5 * 250 = 1250 ticks, which is five seconds at this HZ. */
#define DEFAULT_RATELIMIT_INTERVAL (5 * HZ)
#define DEFAULT_RATELIMIT_BURST 10
/* Fields not named here start at zero. */
#define DEFINE_RATELIMIT_STATE(name, interval_init, burst_init) \
	struct ratelimit_state name = { .interval = interval_init, .burst = burst_init }
int ___ratelimit(struct ratelimit_state *rs, const char *func);
#define __ratelimit(state) ___ratelimit(state, __func__)

/* The static state sits inside the block, so each call site has its own allowance and a noisy one
   does not silence others. The do-while makes the macro a single statement, also under an if
   without braces. */
#define dev_level_ratelimited(dev_level, dev, fmt, ...)                  \
	do {                                                             \
		static DEFINE_RATELIMIT_STATE(_rs, DEFAULT_RATELIMIT_INTERVAL, \
					      DEFAULT_RATELIMIT_BURST);  \
		if (__ratelimit(&_rs))                                   \
			dev_level(dev, fmt, ##__VA_ARGS__);              \
	} while (0)
#define dev_err_ratelimited(dev, fmt, ...) \
	dev_level_ratelimited(dev_err, dev, fmt, ##__VA_ARGS__)
#define dev_warn_ratelimited(dev, fmt, ...) \
	dev_level_ratelimited(dev_warn, dev, fmt, ##__VA_ARGS__)

KSIM_END

#endif
