/*
 * Declares platform devices and drivers on top of the generic device. The platform data helpers
 * store into the embedded device, so dev_get_drvdata returns the same pointer.
 */
#ifndef KSIM_LINUX_PLATFORM_DEVICE_H
#define KSIM_LINUX_PLATFORM_DEVICE_H

#include <linux/device.h>

KSIM_BEGIN

struct platform_device {
	const char *name;
	int id;
	/* Embedded by value, because to_platform_device finds the outer struct by subtracting this
	   member's offset. */
	struct device dev;
};

struct platform_driver {
	int (*probe)(struct platform_device *pdev);
	int (*remove)(struct platform_device *pdev);
	struct device_driver driver;
};

/* Valid only for a device that really sits inside a platform_device; nothing checks this. */
#define to_platform_device(d) container_of((d), struct platform_device, dev)

static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
	return dev_get_drvdata(&pdev->dev);
}
static inline void platform_set_drvdata(struct platform_device *pdev, void *data)
{
	dev_set_drvdata(&pdev->dev, data);
}

int platform_driver_register(struct platform_driver *drv);
void platform_driver_unregister(struct platform_driver *drv);

KSIM_END

#endif
