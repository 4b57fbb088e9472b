/*
 * Declares how a driver publishes a power supply. It registers a description holding its property
 * list and callbacks, together with a configuration carrying its private data; values are then
 * asked for through get_property. The driver calls power_supply_changed when they have moved.
 */
#ifndef KSIM_LINUX_POWER_SUPPLY_H
#define KSIM_LINUX_POWER_SUPPLY_H

#include <linux/device.h>

KSIM_BEGIN

enum power_supply_type {
	POWER_SUPPLY_TYPE_UNKNOWN = 0,
	POWER_SUPPLY_TYPE_BATTERY,
	POWER_SUPPLY_TYPE_UPS,
	POWER_SUPPLY_TYPE_MAINS,
	POWER_SUPPLY_TYPE_USB,
};

enum power_supply_usb_type {
	POWER_SUPPLY_USB_TYPE_UNKNOWN = 0,
	POWER_SUPPLY_USB_TYPE_SDP,
	POWER_SUPPLY_USB_TYPE_DCP,
	POWER_SUPPLY_USB_TYPE_CDP,
	POWER_SUPPLY_USB_TYPE_ACA,
	POWER_SUPPLY_USB_TYPE_C,
	POWER_SUPPLY_USB_TYPE_PD,
};

enum power_supply_property {
	POWER_SUPPLY_PROP_STATUS = 0,
	POWER_SUPPLY_PROP_PRESENT,
	POWER_SUPPLY_PROP_ONLINE,
	POWER_SUPPLY_PROP_VOLTAGE_NOW,
	POWER_SUPPLY_PROP_CURRENT_MAX,
	POWER_SUPPLY_PROP_CURRENT_NOW,
	POWER_SUPPLY_PROP_TEMP,
};

/* The property decides which member is in use. By kernel convention voltages are in microvolts and
   currents in microamps, so 5 V is 5000000; temperatures are in tenths of a degree Celsius. */
union power_supply_propval {
	int intval;
	const char *strval;
};

struct power_supply;

struct power_supply_config {
	struct fwnode_handle *fwnode;
	/* Handed back by power_supply_get_drvdata, which is how the callbacks reach the driver's
	   state. */
	void *drv_data;
};

struct power_supply_desc {
	const char *name;
	enum power_supply_type type;
	const enum power_supply_usb_type *usb_types;
	size_t num_usb_types;
	const enum power_supply_property *properties;
	size_t num_properties;
	int (*get_property)(struct power_supply *psy, enum power_supply_property psp,
			    union power_supply_propval *val);
	int (*set_property)(struct power_supply *psy, enum power_supply_property psp,
			    const union power_supply_propval *val);
};

/* In the kernel the description is kept by pointer, so it must live as long as the supply. Failure
   is an error pointer. */
struct power_supply *devm_power_supply_register(struct device *parent,
						const struct power_supply_desc *desc,
						const struct power_supply_config *cfg);
void *power_supply_get_drvdata(struct power_supply *psy);
/* Store the new values before this call, since it may lead to them being read. */
void power_supply_changed(struct power_supply *psy);

KSIM_END

#endif
