/*
 * Declares how a driver announces a USB Type-C port. It fills a capability, partly from the
 * firmware node, registers the port under its device, reports the power mode as it changes, and
 * unregisters the port at the end.
 */
#ifndef KSIM_LINUX_USB_TYPEC_H
#define KSIM_LINUX_USB_TYPEC_H

#include <linux/device.h>

KSIM_BEGIN

enum typec_port_type { TYPEC_PORT_SRC, TYPEC_PORT_SNK, TYPEC_PORT_DRP };
enum typec_port_data { TYPEC_PORT_DFP, TYPEC_PORT_UFP, TYPEC_PORT_DRD };

enum typec_pwr_opmode {
	TYPEC_PWR_MODE_USB,
	TYPEC_PWR_MODE_1_5A,
	TYPEC_PWR_MODE_3_0A,
	TYPEC_PWR_MODE_PD,
};

struct typec_operations;
struct typec_port;

struct typec_capability {
	enum typec_port_type type;
	enum typec_port_data data;
	/* Binary-coded decimal, so release 1.2 is 0x0120. */
	u16 revision;
	int prefer_role;
	struct fwnode_handle *fwnode;
	void *driver_data;
	const struct typec_operations *ops;
};

/* Fills cap from the firmware node, so it belongs before typec_register_port. */
int typec_get_fw_cap(struct typec_capability *cap, struct fwnode_handle *fwnode);
struct typec_port *typec_register_port(struct device *parent,
				       const struct typec_capability *cap);
/* The port is not device-managed, so the driver has to undo its registration itself. */
void typec_unregister_port(struct typec_port *port);
void typec_set_pwr_opmode(struct typec_port *port, enum typec_pwr_opmode mode);

KSIM_END

#endif
