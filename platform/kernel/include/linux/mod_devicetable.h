/*
 * Declares the entry that matches a device by its compatible string; by kernel convention an empty
 * entry ends a table.
 */
#ifndef KSIM_LINUX_MOD_DEVICETABLE_H
#define KSIM_LINUX_MOD_DEVICETABLE_H

struct of_device_id {
	char name[32];
	char type[32];
	char compatible[128];
	const void *data;
};

#endif
