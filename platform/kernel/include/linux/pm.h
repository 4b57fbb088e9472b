/*
 * Declares the table of power management callbacks that a driver hangs on its device_driver.
 */
#ifndef KSIM_LINUX_PM_H
#define KSIM_LINUX_PM_H

struct device;

struct dev_pm_ops {
	int (*suspend)(struct device *dev);
	int (*resume)(struct device *dev);
	int (*freeze)(struct device *dev);
	int (*thaw)(struct device *dev);
	int (*poweroff)(struct device *dev);
	int (*restore)(struct device *dev);
	int (*runtime_suspend)(struct device *dev);
	int (*runtime_resume)(struct device *dev);
};

/* Two functions serve six callbacks: freeze and poweroff reuse suspend, thaw and restore reuse
   resume. The runtime pair stays null unless set separately. */
#define SET_SYSTEM_SLEEP_PM_OPS(suspend_fn, resume_fn) \
	.suspend = suspend_fn, .resume = resume_fn,     \
	.freeze = suspend_fn, .thaw = resume_fn,        \
	.poweroff = suspend_fn, .restore = resume_fn,

#endif
