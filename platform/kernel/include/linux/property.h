/*
 * Declares access to firmware nodes, which are reference counted: a node from
 * device_get_named_child_node or fwnode_handle_get is given back with fwnode_handle_put.
 */
#ifndef KSIM_LINUX_PROPERTY_H
#define KSIM_LINUX_PROPERTY_H

#include <linux/device.h>

KSIM_BEGIN

struct fwnode_handle;

struct fwnode_handle *device_get_named_child_node(const struct device *dev,
						  const char *childname);
struct fwnode_handle *fwnode_handle_get(struct fwnode_handle *fwnode);
void fwnode_handle_put(struct fwnode_handle *fwnode);

KSIM_END

#endif
